#pragma once
// Binary operators of the Bin operation and their general evaluation on any two
// values, without running script and without raising script errors.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::binops {

using value_repr::Value;

class BinOp {
 public:
  enum Code : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    Rem,
    Pow,
    Lt,
    Gt,
    Le,
    Ge,
    LooseEq,
    LooseNe,
    StrictEq,
    StrictNe,
    BitAnd,
    BitOr,
    BitXor,
    Shl,
    Shr,
    UShr,
  };
  // The byte that stands for "no operator" where an operator is optional.
  static constexpr std::uint8_t NONE = 20;

  constexpr BinOp(Code c) : code_(c) {}
  constexpr Code code() const { return code_; }
  friend constexpr bool operator==(BinOp a, BinOp b) { return a.code_ == b.code_; }

  // Exact match of the operator text ("+", ">>>", ...); nothing for any other text.
  static std::optional<BinOp> from_str(std::string_view text);
  std::string_view text() const;
  std::string_view name() const;  // "Add", "UShr", ...

 private:
  Code code_;
};
static_assert(sizeof(BinOp) == 1);

// Evaluates left op right; consumes both operands.
Value apply_bin(BinOp op, Value left, Value right);
// Loose equality (==).
bool loose_eq(const Value& left, const Value& right);

// The 32-bit conversions of the bitwise operators.
std::uint32_t to_uint32(double x);
std::int32_t to_int32(double x);

}  // namespace core_js::binops
