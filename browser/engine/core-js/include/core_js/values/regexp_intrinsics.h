#pragma once
// The RegExp methods that run script beyond the symbol methods: test (which
// calls the receiver's exec), the flags getter (which reads each flag member
// through its getter) and the next of the iterators matchAll gives. They are
// intrinsics numbered after the Hof enumeration (as the typed-array views' own
// methods are marked ids beside it): the interpreter runs them with the RegExp
// symbol methods (interp/hof_regexp.cpp).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_js/values/vm.h"

namespace core_js::vm {

enum class RegExpIntrinsic : std::uint8_t {
  Test = static_cast<std::uint8_t>(Hof::None) + 1,
  Flags,
  StringIteratorNext,
};

inline Value regexp_intrinsic(RegExpIntrinsic id) { return Value::intrinsic(static_cast<std::uint8_t>(id)); }

// The RegExp intrinsic an id names, if it names one.
inline constexpr std::optional<RegExpIntrinsic> as_regexp_intrinsic(std::uint8_t id) {
  if (id < static_cast<std::uint8_t>(RegExpIntrinsic::Test) ||
      id > static_cast<std::uint8_t>(RegExpIntrinsic::StringIteratorNext))
    return std::nullopt;
  return static_cast<RegExpIntrinsic>(id);
}

// The function name and length of each, as node reports them.
inline constexpr std::string_view regexp_intrinsic_name(RegExpIntrinsic id) {
  switch (id) {
    case RegExpIntrinsic::Test: return "test";
    case RegExpIntrinsic::Flags: return "get flags";
    case RegExpIntrinsic::StringIteratorNext: return "next";
  }
  return "";
}
inline constexpr std::uint8_t regexp_intrinsic_length(RegExpIntrinsic id) { return id == RegExpIntrinsic::Test ? 1 : 0; }

}  // namespace core_js::vm
