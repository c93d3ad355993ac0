// The stack check: an abstract run of an op list over value-stack heights only.
// Every op must be reached with one height, never pop below zero, and every jump
// target and function entry must lie in the list (its end included).
#include <cstdint>
#include <vector>

#include "core_js/compiler/compiler.h"

namespace core_js::vm {

namespace {

// How many values an op pops and pushes.
struct Effect {
  // An op that reads a value and leaves one in its place has it in both numbers, as Store does
  // with {1, 1}.
  std::size_t pops;
  std::size_t pushes;
};

// For MakeObject a named key costs one value and an absent key two, as the key then comes from the
// stack as well: the keys a, absent, b take 1 + 2 + 1 = 4. In the spread form only a Computed slot
// takes two.
std::size_t object_pops(const Op& op) {
  std::size_t n = 0;
  if (op.code() == OpCode::MakeObject) {
    for (const auto& key : op.keys()) n += key ? 1 : 2;
  } else {
    for (const ObjSlot& s : op.slots()) n += s.kind == ObjSlot::Kind::Computed ? 2 : 1;
  }
  return n;
}

// The table must agree with what each op really does to the stack; a wrong entry makes the check
// refuse good code or pass bad code.
Effect effect_of(const Op& op) {
  switch (op.code()) {
    case OpCode::PushNum:
    case OpCode::PushBigInt:
    case OpCode::PushRegex:
    case OpCode::PushStr:
    case OpCode::PushBool:
    case OpCode::PushNull:
    case OpCode::PushUndef:
    case OpCode::Load:
    case OpCode::LoadOrUndefined:
    case OpCode::PushCompletion:
    case OpCode::MakeFunction:
      return {0, 1};
    case OpCode::Store:
    case OpCode::Neg:
    case OpCode::Not:
    case OpCode::IterArr:
    case OpCode::ToNum:
    case OpCode::BitNot:
    case OpCode::GetIterator:
    case OpCode::GetMember:
    case OpCode::DeleteMember:
    case OpCode::Typeof:
    case OpCode::Await:
    // A conditional jump counts as leaving a value in place, so its target and the next op are
    // both reached at the height before the jump.
    case OpCode::JumpIfFalse:
    case OpCode::JumpIfNotNullish:
      return {1, 1};
    case OpCode::Declare:
    case OpCode::DeclareLet:
    case OpCode::EnterWith:
    case OpCode::Pop:
    case OpCode::PopCompletion:
    case OpCode::Return:
    case OpCode::Throw:
    case OpCode::SetPendingThrow:
      return {1, 0};
    case OpCode::Bin:
    case OpCode::GetIndex:
    case OpCode::InstanceOf:
    case OpCode::In:
    case OpCode::DeleteIndex:
    case OpCode::SetMember:
    case OpCode::CallSpread:
    case OpCode::NewSpread:
      return {2, 1};
    case OpCode::SetIndex:
    case OpCode::CallMethodSpread:
      return {3, 1};
    case OpCode::Dup:
      return {1, 2};
    case OpCode::Swap:
      return {2, 2};
    // yield*'s steps (compile_yield): the delegating Yield is resumed with a
    // value and a mode; IterNextSend(0) turns (record, value, mode) into
    // (record, mode, result), IterNextSend(1) that into (record, value,
    // is_return, done).
    case OpCode::Yield:
      return {1, op.count() == 1 ? std::size_t{2} : std::size_t{1}};
    case OpCode::IterNextSend:
      return {3, op.count() == 1 ? std::size_t{4} : std::size_t{3}};
    // A Call with two arguments takes 2 + 1 = 3 values and leaves its result; a CallMethod with
    // two takes 2 + 2 = 4.
    case OpCode::Call:
    case OpCode::New:
      return {op.count() + 1, 1};
    case OpCode::CallMethod:
      return {op.count() + 2, 1};
    case OpCode::MakeArray:
    case OpCode::DirectEval:
      return {op.count(), 1};
    case OpCode::MakeArraySpread:
      return {op.spread_flags().size(), 1};
    case OpCode::MakeObject:
    case OpCode::MakeObjectSpread:
      return {object_pops(op), 1};
    // A new op without a case above lands here and counts as leaving the stack alone.
    default:  // scopes, handlers, finally records, jumps, markers
      return {0, 0};
  }
}

// After these three ops the next one is reached only if something else leads to it, so no height
// is passed on.
bool falls_through(OpCode c) { return c != OpCode::Jump && c != OpCode::Return && c != OpCode::Throw; }

bool has_target(OpCode c) {
  return c == OpCode::Jump || c == OpCode::JumpIfFalse || c == OpCode::JumpIfNotNullish ||
         c == OpCode::PushHandler || c == OpCode::PushFinally;
}

class Checker {
 public:
  explicit Checker(std::span<const Op> ops) : ops_(ops), heights_(ops.size() + 1, UNSEEN) {}

  std::expected<void, std::string> run() {
    // In an empty list 0 is already the end, so nothing is queued and the check passes.
    if (auto r = reach(0, 0, "start"); !r) return r;
    // Function bodies lie in the same list and need no jump leading to them, so their entries are
    // queued before the drain, each with an empty stack. The scan covers the whole list, so a
    // MakeFunction that the run never reaches counts too.
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      if (ops_[i].code() != OpCode::MakeFunction) continue;
      const std::size_t entry = ops_[i].fn_def().frozen().entry;
      // Unlike a jump target, an entry must name an op, so the end index is refused.
      if (entry >= ops_.size()) return fail(i, "function entry " + std::to_string(entry) + " out of range");
      if (auto r = reach(entry, 0, "function entry"); !r) return r;
    }
    return drain();
  }

 private:
  static constexpr std::int64_t UNSEEN = -1;

  std::expected<void, std::string> fail(std::size_t at, const std::string& what) const {
    std::string where = at < ops_.size() ? "op " + std::to_string(at) + " " + std::string(op_name(ops_[at].code()))
                                         : std::string("end of code");
    return std::unexpected(where + ": " + what);
  }

  // Records that `at` is reached with `height`; queues it the first time.
  std::expected<void, std::string> reach(std::size_t at, std::int64_t height, std::string_view how) {
    if (at > ops_.size()) return std::unexpected("target " + std::to_string(at) + " out of range (" + std::string(how) + ")");
    std::int64_t& seen = heights_[at];
    // An op is queued only on its first visit, so the drain ends even on loops: a backward jump
    // finds the height set and only has it compared.
    if (seen == UNSEEN) {
      seen = height;
      if (at < ops_.size()) work_.push_back(at);
      return {};
    }
    if (seen != height)
      return fail(at, "reached with heights " + std::to_string(seen) + " and " + std::to_string(height) + " (" +
                          std::string(how) + ")");
    return {};
  }

  std::expected<void, std::string> drain() {
    // The order of the work list decides only which error is reported first. An op that nothing
    // leads to is never taken up, so its stack effect is not checked.
    while (!work_.empty()) {
      const std::size_t i = work_.back();
      work_.pop_back();
      const Op& op = ops_[i];
      const std::int64_t h = heights_[i];
      const Effect e = effect_of(op);
      if (static_cast<std::int64_t>(e.pops) > h)
        return fail(i, "pops " + std::to_string(e.pops) + " from height " + std::to_string(h));
      // Bin at height 2 gives 2 - 2 + 1 = 1. The test above keeps the result from going below
      // zero, where it could be mistaken for UNSEEN.
      const std::int64_t after = h - static_cast<std::int64_t>(e.pops) + static_cast<std::int64_t>(e.pushes);
      if (has_target(op.code())) {
        const std::size_t t = op.target();
        // Tested here ahead of reach so that the message names the op that holds the target.
        if (t > ops_.size()) return fail(i, "target " + std::to_string(t) + " out of range");
        // A handler starts with one value more than PushHandler saw, so from height 2 its target
        // is reached at 3; a finally target gets the height unchanged.
        const std::int64_t th = op.code() == OpCode::PushHandler ? h + 1 : after;
        const char* how = op.code() == OpCode::PushHandler   ? "handler from op "
                          : op.code() == OpCode::PushFinally ? "finally from op "
                                                             : "jump from op ";
        if (auto r = reach(t, th, how + std::to_string(i)); !r) return r;
      }
      if (falls_through(op.code()))
        if (auto r = reach(i + 1, after, "fall-through from op " + std::to_string(i)); !r) return r;
    }
    return {};
  }

  std::span<const Op> ops_;
  std::vector<std::int64_t> heights_;  // index ops_.size() stands for the end
  std::vector<std::size_t> work_;
};

}  // namespace

std::expected<void, std::string> verify_stack(std::span<const Op> ops) { return Checker(ops).run(); }

}  // namespace core_js::vm
