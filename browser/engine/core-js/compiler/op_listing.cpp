// The op listing: one op a line, operands in the order of the op format; texts
// quoted, numbers in their shortest form, an absent optional as "-".
#include "core_base/debug_text.h"
#include "core_js/compiler/compiler.h"
#include "core_js/regex/regex.h"

namespace core_js::vm {

namespace {

std::string quoted(std::string_view s) { return core_base::debug_quoted(s); }

// Joins the items with commas inside square brackets; an empty vector gives "[]", so a list
// operand is shown even when it holds nothing.
template <typename T, typename F>
std::string list_text(const std::vector<T>& items, F&& item_text) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += item_text(items[i]);
  }
  return out + "]";
}

// Takes one optional, so it serves for a callee and, handed to list_text, for the keys of an
// object literal.
std::string optional_text(const std::optional<RcStr>& s) { return s ? quoted(*s) : std::string("-"); }

std::string slot_text(const ObjSlot& s) {
  switch (s.kind) {
    case ObjSlot::Kind::Named:
      return "Named(" + quoted(s.key) + ")";
    case ObjSlot::Kind::Computed:
      return "Computed";
    case ObjSlot::Kind::Spread:
      return "Spread";
  }
  // Each case above returns, so only a kind without a case of its own comes here.
  return "?";
}

std::string function_text(const FnDef& def) {
  // A function f with parameters a and b whose body starts at op 12 reads "f", entry=12, ["a",
  // "b"].
  return quoted(def.name) + ", entry=" + std::to_string(def.entry) + ", " +
         list_text(def.params.frozen(), [](const std::string& p) { return quoted(p); });
}

// The operands of an op, without parentheses; empty for an op without operands.
std::string operands(const Op& op) {
  switch (op.code()) {
    case OpCode::PushNum:
      return fmt_number(op.number());
    case OpCode::PushBigInt: {
      std::string out;
      value_repr::append_bigint_text(out, op.bigint());
      return out;
    }
    case OpCode::PushRegex: {
      const regex::Regex& re = op.regex().frozen();
      return "/" + re.source + "/" + re.flags;
    }
    case OpCode::PushStr:
    case OpCode::Declare:
    case OpCode::DeclareLet:
    case OpCode::GetMember:
    case OpCode::SetMember:
    case OpCode::DeleteMember:
      return quoted(op.str());
    case OpCode::PushBool:
      return op.flag() ? "true" : "false";
    case OpCode::Load:
    case OpCode::LoadOrUndefined:
    case OpCode::Store:
      return quoted(op.str()) + ", " + std::to_string(op.slot().get());
    case OpCode::Bin:
      return quoted(op.binop().text());
    case OpCode::ToNum:
      // A step of -1 reads "numeric, -1"; the plain form returns an empty text, which
      // op_listing_text shows without parentheses.
      return op.is_numeric_update() ? "numeric, " + std::to_string(op.numeric_step()) : std::string();
    case OpCode::JumpIfFalse:
    case OpCode::JumpIfNotNullish:
    case OpCode::Jump:
    case OpCode::PushHandler:
    case OpCode::PushFinally:
    case OpCode::MakeArray:
    case OpCode::DirectEval:
      return std::to_string(op.count());
    // A count of zero gives no text, so the op prints as its bare name and only the other forms
    // show a number.
    case OpCode::GetIterator:
    case OpCode::IterNextSend:
    case OpCode::Yield:
      // yield*'s forms (compile_yield).
      return op.count() != 0 ? std::to_string(op.count()) : std::string();
    case OpCode::MakeFunction:
      return function_text(op.fn_def().frozen());
    case OpCode::Call:
    case OpCode::CallMethod:
    case OpCode::New:
      return std::to_string(op.count()) + ", " + optional_text(op.callee());
    case OpCode::MakeArraySpread:
      return list_text(op.spread_flags(), [](bool f) { return std::string(f ? "true" : "false"); });
    case OpCode::MakeObject:
      return list_text(op.keys(), optional_text);
    case OpCode::MakeObjectSpread:
      return list_text(op.slots(), slot_text);
    // An op that has operands but no case above would be listed by its name alone, so a new op
    // with operands needs a case.
    default:
      return {};
  }
}

}  // namespace

std::string op_listing_text(const Op& op) {
  std::string out(op_name(op.code()));
  std::string args = operands(op);
  if (!args.empty()) out += "(" + args + ")";
  return out;
}

std::string op_listing(std::span<const Op> ops) {
  std::string out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Indexes count from 0 at the start of the span given, even if it is cut from a longer list.
    out += std::to_string(i);
    out += ' ';
    out += op_listing_text(ops[i]);
    out += '\n';
  }
  return out;
}

}  // namespace core_js::vm
