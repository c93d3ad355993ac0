// The general path of binary operators (ECMAScript 13.15.3 ApplyStringOrNumeric-
// BinaryOperator, 7.2.13 IsLooselyEqual), without user code and without errors.
#include "core_js/values/binops.h"

#include <cmath>
#include <limits>

#include "core_js/front/text_units.h"
#include "core_js/values/bigint.h"
#include "core_js/values/vm.h"

namespace core_js::binops {

using value_access::ValueKind;
using value_repr::RcStr;

namespace {

struct OpText {
  std::string_view text;
  std::string_view name;
};
constexpr OpText OPS[] = {
    {"+", "Add"},      {"-", "Sub"},       {"*", "Mul"},        {"/", "Div"},       {"%", "Rem"},
    {"**", "Pow"},     {"<", "Lt"},        {">", "Gt"},         {"<=", "Le"},       {">=", "Ge"},
    {"==", "LooseEq"}, {"!=", "LooseNe"},  {"===", "StrictEq"}, {"!==", "StrictNe"}, {"&", "BitAnd"},
    {"|", "BitOr"},    {"^", "BitXor"},    {"<<", "Shl"},       {">>", "Shr"},      {">>>", "UShr"},
};

// Strings compare by their UTF-16 code units.
int compare_bytes(std::string_view a, std::string_view b) { return text_units::compare(a, b); }

bool uses_primitive(BinOp op) {
  switch (op.code()) {
    case BinOp::Add:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge:
      return true;
    default:
      return false;
  }
}

// The order of a BigInt and another primitive (ECMAScript 7.2.13 IsLessThan):
// a text is read as a BigInt, anything else as a number, compared exactly.
// Nothing when the order is undefined: NaN, or a text that is no integer.
std::optional<int> bigint_order_with(const Value& big, const Value& other) {
  if (other.is_bigint()) return bigint::compare(big, other);
  if (other.is_str()) {
    auto parsed = bigint::parse(other.str().view());
    if (!parsed || !*parsed) return std::nullopt;
    return bigint::compare(big, **parsed);
  }
  return bigint::compare_number(big, other.to_number());
}

std::optional<int> bigint_order(const Value& l, const Value& r) {
  if (l.is_bigint()) return bigint_order_with(l, r);
  auto c = bigint_order_with(r, l);
  if (c) *c = -*c;
  return c;
}

bool order_holds(BinOp op, int c) {
  switch (op.code()) {
    case BinOp::Lt:
      return c < 0;
    case BinOp::Gt:
      return c > 0;
    case BinOp::Le:
      return c <= 0;
    default:
      return c >= 0;
  }
}

Value relational(BinOp op, const Value& l, const Value& r) {
  if (l.is_bigint() || r.is_bigint()) {
    const auto c = bigint_order(l, r);
    return Value::boolean(c && order_holds(op, *c));
  }
  if (l.is_str() && r.is_str()) {
    int c = compare_bytes(l.str().view(), r.str().view());
    switch (op.code()) {
      case BinOp::Lt:
        return Value::boolean(c < 0);
      case BinOp::Gt:
        return Value::boolean(c > 0);
      case BinOp::Le:
        return Value::boolean(c <= 0);
      default:
        return Value::boolean(c >= 0);
    }
  }
  double a = l.to_number(), b = r.to_number();
  switch (op.code()) {
    case BinOp::Lt:
      return Value::boolean(a < b);
    case BinOp::Gt:
      return Value::boolean(a > b);
    case BinOp::Le:
      return Value::boolean(a <= b);
    default:
      return Value::boolean(a >= b);
  }
}

Value add(const Value& l, const Value& r) {
  bool ls = l.is_str(), rs = r.is_str();
  if (ls && rs) {
    if (l.str().empty()) return r;
    return Value::string(RcStr::concat(l.str(), r.str().view()));
  }
  if (!ls && !rs) return Value::number(l.to_number() + r.to_number());
  std::string other;  // the text of the side that is not a string
  (ls ? r : l).display(other);
  return Value::string(ls ? RcStr::concat(l.str(), other) : RcStr(other, r.str().view()));
}

}  // namespace

std::optional<BinOp> BinOp::from_str(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (std::size_t i = 0; i < std::size(OPS); ++i) {
    if (OPS[i].text == text) return BinOp(static_cast<Code>(i));
  }
  return std::nullopt;
}

std::string_view BinOp::text() const { return OPS[code_].text; }
std::string_view BinOp::name() const { return OPS[code_].name; }

std::uint32_t to_uint32(double x) {
  if (!std::isfinite(x) || x == 0) return 0;
  double t = std::trunc(x);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<std::uint32_t>(m);
}

std::int32_t to_int32(double x) { return static_cast<std::int32_t>(to_uint32(x)); }

Value apply_bin(BinOp op, Value left, Value right) {
  if (uses_primitive(op)) {
    // Numbers and strings, the common operands, are their own primitives.
    if (!left.is_number() && !left.is_str()) left = std::move(left).to_primitive();
    if (!right.is_number() && !right.is_str()) right = std::move(right).to_primitive();
  }
  // Two BigInts: the operators computing a BigInt compute it in any size. An
  // operation that would throw (a zero divisor, a negative exponent, a result
  // past bigint::MAX_BITS) gives 0 here; the interpreter raises its RangeError
  // before it gets here.
  if (left.is_bigint() && right.is_bigint() && bigint::is_arithmetic(op)) {
    auto v = bigint::arithmetic(op, left, right);
    return v ? std::move(*v) : Value::bigint(0);
  }
  switch (op.code()) {
    case BinOp::Add:
      return add(left, right);
    case BinOp::Sub:
      return Value::number(left.to_number() - right.to_number());
    case BinOp::Mul:
      return Value::number(left.to_number() * right.to_number());
    case BinOp::Div:
      return Value::number(left.to_number() / right.to_number());
    case BinOp::Rem:
      return Value::number(std::fmod(left.to_number(), right.to_number()));
    case BinOp::Pow:
      return Value::number(std::pow(left.to_number(), right.to_number()));
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge:
      return relational(op, left, right);
    case BinOp::LooseEq:
      return Value::boolean(loose_eq(left, right));
    case BinOp::LooseNe:
      return Value::boolean(!loose_eq(left, right));
    case BinOp::StrictEq:
      return Value::boolean(left.strict_equals(right));
    case BinOp::StrictNe:
      return Value::boolean(!left.strict_equals(right));
    case BinOp::BitAnd:
      return Value::number(to_int32(left.to_number()) & to_int32(right.to_number()));
    case BinOp::BitOr:
      return Value::number(to_int32(left.to_number()) | to_int32(right.to_number()));
    case BinOp::BitXor:
      return Value::number(to_int32(left.to_number()) ^ to_int32(right.to_number()));
    case BinOp::Shl: {
      std::uint32_t n = to_uint32(right.to_number()) & 31u;
      return Value::number(static_cast<std::int32_t>(to_uint32(left.to_number()) << n));
    }
    case BinOp::Shr: {
      std::uint32_t n = to_uint32(right.to_number()) & 31u;
      return Value::number(to_int32(left.to_number()) >> n);
    }
    case BinOp::UShr: {
      std::uint32_t n = to_uint32(right.to_number()) & 31u;
      return Value::number(to_uint32(left.to_number()) >> n);
    }
  }
  return Value();
}

bool loose_eq(const Value& left, const Value& right) {
  Value a = left, b = right;
  // Each round replaces one side's object by its __primitive__; a chain of
  // wrappers that never ends (a cycle) gives false.
  for (int hop = 0; hop < vm::MAX_CONVERSION_HOPS; ++hop) {
    if (a.is_nullish() || b.is_nullish()) return a.is_nullish() && b.is_nullish();
    ValueKind ka = a.kind(), kb = b.kind();
    if (ka == kb) return a.strict_equals(b);
    bool oa = ka == ValueKind::Object, ob = kb == ValueKind::Object;
    if (oa != ob) {
      Value& obj = oa ? a : b;
      std::optional<Value> prim;
      {
        auto l = obj.props().borrow();
        for (const auto& p : *l) {
          if (p.first == std::string_view("__primitive__")) {
            prim = p.second;
            break;
          }
        }
      }
      if (prim) {
        obj = std::move(*prim);
        continue;
      }
    }
    if (ka == ValueKind::BigInt || kb == ValueKind::BigInt) return bigint_order(a, b) == 0;
    return a.to_number() == b.to_number();
  }
  return false;
}

}  // namespace core_js::binops
