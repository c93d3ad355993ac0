#pragma once
// The kind of a script value as the language and the engine see it: numbers,
// the immediates and the fourteen heap kinds folded into eighteen kinds.
#include <cstdint>
#include <string_view>

namespace core_js::value_access {

enum class ValueKind : std::uint8_t {
  Number,
  BigInt,
  Symbol,
  Regex,
  Str,
  Bool,
  Null,
  Undefined,
  Function,
  Native,
  Intrinsic,
  Array,
  Object,
  Dom,
  DomStyle,
  DomClassList,
  DomDataset,
  CanvasCtx,
};

// "Number", "DomClassList", ...
std::string_view kind_name(ValueKind kind);

}  // namespace core_js::value_access
