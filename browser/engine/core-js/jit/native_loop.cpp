// The native loop compiler: admission of a baseline region, type inference
// over its registers and operand stack, and generation of "tolvar_loop", whose
// iterations defer property writes to the back edge and write elements in
// place with an undo log; and the loop runner.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core_js/jit/jit.h"
#include "core_js/jit/jit_native.h"
#include "core_js/values/switches.h"
#include "core_js/values/value_layout.h"
#include "native_gen.h"

namespace core_js::jit_native {

using jit::FastKind;
using jit::FastOp;
using namespace gen;
namespace ax = asmjit::x86;

namespace {

// The most element writes one iteration may make (64 MiB of log).
constexpr std::size_t UNDO_LIMIT = std::size_t{1} << 22;

}  // namespace

// Called from generated code when count has reached capacity. Capacity goes 0, 1024, 2048 and so
// on, doubling up to UNDO_LIMIT, after which 0 makes the caller take its guard exit. The resize
// may move the entries, so the pointer is published again here and the generated code reloads it
// after the call.
std::int32_t n_undo_grow(UndoLog* log) {
  std::vector<UndoEntry>& v = *log->storage;
  if (v.size() >= UNDO_LIMIT) return 0;
  v.resize(std::min(UNDO_LIMIT, std::max<std::size_t>(1024, v.size() * 2)));
  log->entries = v.data();
  log->capacity = static_cast<std::int64_t>(v.size());
  return 1;
}

// Goes from newest to oldest, so an element written twice ends with its first value: for 1, then
// 2, then 3 the log holds 1 and 2, and undoing restores 2 and then 1.
void undo_writes(UndoLog& log) {
  for (std::int64_t k = log.count; k-- > 0;) {
    const UndoEntry& e = log.entries[k];
    // The top byte of where holds the width in bytes and the low 56 bits the address. The old
    // bytes sit at the low end of old, which on this little-endian platform is where memcpy
    // starts.
    const std::size_t width = e.where >> 56;
    std::memcpy(reinterpret_cast<void*>(e.where & ((std::uint64_t{1} << 56) - 1)), &e.old, width);
  }
  log.count = 0;
}

// handles must hold one word per register followed by one value address per entry of direct_props,
// since the generated code reads both from it. Number registers are written back to numbers at
// each finished iteration, so when a run is cut short the caller finds the state of the last
// complete one.
NativeRunResult NativeLoop::run(std::uint64_t* numbers, std::uint64_t* handles, std::int64_t* lengths,
                                std::int64_t budget) const {
  using Fn = std::int64_t (*)(std::uint64_t*, std::uint64_t*, std::int64_t*, double*, std::int64_t*, std::int64_t,
                              UndoLog*);
  double completion = 0;
  std::int64_t state = 0;
  // Kept between runs so that a grown log is reused. On a thread's first run it is empty, and the
  // first logged write goes through n_undo_grow.
  thread_local std::vector<UndoEntry> storage;
  UndoLog log{storage.data(), 0, static_cast<std::int64_t>(storage.size()), &storage};
  const std::int64_t r = reinterpret_cast<Fn>(entry)(numbers, handles, lengths, &completion, &state, budget, &log);
  // Only an iteration cut short leaves entries: its writes are taken back.
  undo_writes(log);
  NativeRunResult out;
  // Outcome 1: the code took exactly `budget` back edges (each one spends a
  // unit and the code stops when none is left); they are reported as the
  // iterations run, so that the caller charges them.
  if (r == -1) {
    out.outcome = 1;
    // The budget is tested after a back edge has been taken, so a budget of 0 still completes one,
    // hence the lower bound of 1.
    out.count = std::max<std::int64_t>(budget, 1);
  }
  else if (r == -2)
    out.outcome = 2;
  else if (r == -3) out.outcome = 3;
  else out.count = r;
  // The state is stored at the back edge: 1 means the last finished iteration left a number as the
  // completion value, 2 that it was cleared, and 0 that neither has happened.
  if (state == 1) {
    out.completion_state = 1;
    out.completion = completion;
  } else if (state == 2) {
    out.completion_state = 2;
  }
  return out;
}

namespace {

bool debug2() { return switches::read_var("TOLVAR_JIT_DEBUG") == "2"; }

// One operand-stack entry of the analysis.
struct T {
  // 0 number, 1 boolean, 2 array or typed elements, 3 function, 4 string, 5 object read from an
  // array element, 6 object held in a register, 7 register whose type is still open.
  std::uint16_t tag = 0;
  // The register the value was loaded from. It has a meaning for tags 2, 3, 4, 6 and 7.
  std::uint16_t reg = 0;
  // For the tags that name a register, two stacks agree only when the register agrees too, because
  // the generator finds handles, lengths and value addresses through it.
  bool operator==(const T& o) const {
    if (tag != o.tag) return false;
    return tag == 0 || tag == 1 || tag == 5 || reg == o.reg;
  }
};

// Folds the element kinds 0 to 10 into one family; larger codes stand for themselves.
std::uint8_t variant(std::uint8_t code) { return code <= 10 ? 0 : code; }

// Refers to the caller's type table and changes it in place. changed reports that a pass learned
// something, which makes the shapes recorded so far out of date.
struct Inference {
  std::vector<std::uint8_t>& ty;
  bool changed = false;

  // Accepts a number, or an open register, which becomes a number by being used as one. A boolean
  // is refused, so no implicit conversion reaches the generator.
  bool want_f64(T t) {
    if (t.tag == 0) return true;
    if (t.tag == 7) {
      if (ty[t.reg] == TY_UNKNOWN) {
        ty[t.reg] = TY_NUMBER;
        changed = true;
        return true;
      }
      return ty[t.reg] == TY_NUMBER;
    }
    return false;
  }
  // Gives an open register the wanted type; a typed one has to match already. The exception is
  // that a register with an element kind up to 10 also satisfies TY_ARRAY and keeps its more
  // precise kind.
  bool constrain(std::uint16_t r, std::uint8_t want) {
    if (ty[r] == TY_UNKNOWN) {
      ty[r] = want;
      changed = true;
      return true;
    }
    if (variant(ty[r]) == variant(want) && (ty[r] == want || variant(want) != 0)) return true;
    return want == TY_ARRAY && ty[r] <= 10;
  }
};

// Maps a register type to the stack tags above; codes not listed count as open.
std::uint16_t tag_of(std::uint8_t code) {
  if (code <= 10 || code == TY_ARRAY) return 2;
  switch (code) {
    case TY_NUMBER: return 0;
    case TY_FUNCTION: return 3;
    case TY_STRING: return 4;
    case TY_OBJECT: return 6;
    default: return 7;
  }
}

// The generator's counterpart of T: the same tag and register, plus the register holding the
// value. For tags 2, 3 and 4 the value is a placeholder 0, and the operations go through reg
// instead.
struct Entry {
  Val v;
  std::uint16_t tag = 0;
  std::uint16_t reg = 0;
};

// Stored in place of any NaN. Element reads treat a word with all QNAN_MASK bits set as something
// other than a number, so arbitrary NaN bits must not be written to memory.
constexpr std::uint64_t CANON_NAN = value_layout::CANONICAL_NAN;

// Receiver marking: the GetIndex positions whose result is the receiver of a
// GetProp or SetProp (an array element used as an object).
std::vector<std::uint8_t> mark_receivers(std::span<const FastOp> code) {
  const std::size_t n = code.size();
  std::vector<std::uint8_t> as_object(n, 0);
  // Each item says whether it came from a GetIndex, and from which position.
  std::vector<std::pair<bool, std::size_t>> st;
  auto pop = [&]() -> std::pair<bool, std::size_t> {
    if (st.empty()) return {false, 0};
    auto e = st.back();
    st.pop_back();
    return e;
  };
  // A straight walk that ignores control flow. Kinds it does not model clear the stack, so a mark
  // can be missed; the element is then typed as a number, and infer() refuses its use as a
  // receiver, which costs the region but does not produce wrong code.
  for (std::size_t p = 0; p < n; ++p) {
    switch (code[p].kind) {
      case FastKind::PushNum: case FastKind::PushBool: case FastKind::PushStrVal: case FastKind::LoadReg:
      case FastKind::ArrayLen: case FastKind::StrCharCodeAt: case FastKind::LoadArg: case FastKind::LoadLocal:
      case FastKind::PushUndef: case FastKind::LoadUpvalue: case FastKind::LoadThisProp:
        st.push_back({false, 0});
        break;
      case FastKind::Pop: case FastKind::PopCompletion: case FastKind::StoreLocal: case FastKind::PopVal:
      case FastKind::DeclareReg: case FastKind::DeclareLetReg: case FastKind::DeclareLocal:
        pop();
        break;
      case FastKind::TypeOf: case FastKind::Neg: case FastKind::BitNot: case FastKind::Not: case FastKind::ToNum:
        pop();
        st.push_back({false, 0});
        break;
      case FastKind::Bin: pop(); pop(); st.push_back({false, 0}); break;
      case FastKind::GetIndex: pop(); pop(); st.push_back({true, p}); break;
      // The copy keeps its origin, so using either one as a receiver marks the same GetIndex.
      case FastKind::Dup: st.push_back(st.empty() ? std::pair<bool, std::size_t>{false, 0} : st.back()); break;
      case FastKind::StoreReg: break;
      case FastKind::GetProp: {
        auto e = pop();
        if (e.first) as_object[e.second] = 1;
        st.push_back({false, 0});
        break;
      }
      // The value lies above the receiver, so it is discarded first.
      case FastKind::SetProp: {
        pop();
        auto e = pop();
        if (e.first) as_object[e.second] = 1;
        st.push_back({false, 0});
        break;
      }
      default: st.clear(); break;
    }
  }
  return as_object;
}

// What the admission scan found.
struct Admission {
  // Position of the first inner jump. Code before it runs in each iteration that gets that far,
  // which the check of declarations without initialiser relies on.
  std::optional<std::size_t> first_branch;
  std::vector<std::size_t> set_index_at;
  // Position of the write and slot of the property name.
  std::vector<std::pair<std::size_t, std::uint16_t>> set_prop_at;
  // Register being declared and position of its PushUndef.
  std::vector<std::pair<std::uint16_t, std::size_t>> undef_decls;
  // Positions where a block begins: the loop head at 0 and the targets of inner jumps, possibly
  // with duplicates until compile() sorts them.
  std::vector<std::size_t> starts{0};
};

// The admission scan; nothing when the region is refused.
std::optional<Admission> admit(std::span<const FastOp> code, std::span<const std::string> math_names,
                               std::span<const jit::InlineBody> bodies) {
  const std::size_t n = code.size();
  Admission a;
  auto& [first_branch, set_index_at, set_prop_at, undef_decls, starts] = a;
  // The region must not be empty, which compile() checks before calling.
  const std::size_t last = n - 1;
  // These two positions are compared after the scan, to keep exit tests ahead of anything that
  // changes state.
  std::optional<std::size_t> first_store, last_exit;
  bool recv_body_has_props = false;
  for (std::size_t p = 0; p < n; ++p) {
    const FastOp& f = code[p];
    switch (f.kind) {
      case FastKind::PushStrVal: case FastKind::TypeOf: case FastKind::IterArr: case FastKind::ArrayPush:
      case FastKind::MakeObject: case FastKind::LoadArg: case FastKind::LoadLocal: case FastKind::StoreLocal:
      case FastKind::DeclareLocal: case FastKind::PopVal: case FastKind::SelfCall: case FastKind::LoadUpvalue:
      case FastKind::LoadThisProp:
        return std::nullopt;
      case FastKind::PushNum: case FastKind::PushBool: case FastKind::LoadReg: case FastKind::Bin:
      case FastKind::Neg: case FastKind::BitNot: case FastKind::Not: case FastKind::GetIndex:
      case FastKind::ArrayLen: case FastKind::Pop: case FastKind::Dup: case FastKind::StrCharCodeAt:
      case FastKind::Nop: case FastKind::ToNum:
        break;
      case FastKind::StoreReg: case FastKind::DeclareReg: case FastKind::DeclareLetReg:
      case FastKind::PopCompletion: case FastKind::ClearCompletion:
        if (!first_store) first_store = p;
        break;
      case FastKind::SetIndex:
        if (!first_store) first_store = p;
        if (set_index_at.size() >= 16) return std::nullopt;
        set_index_at.push_back(p);
        break;
      case FastKind::SetProp:
        if (!first_store) first_store = p;
        if (set_prop_at.size() >= 8) return std::nullopt;
        set_prop_at.emplace_back(p, f.a);
        break;
      case FastKind::GetProp:
        // The receiver has to come from the instruction just before, so it is either a register or
        // an array element.
        if (p == 0 || (code[p - 1].kind != FastKind::LoadReg && code[p - 1].kind != FastKind::GetIndex))
          return std::nullopt;
        break;
      case FastKind::JumpIfFalseExit: last_exit = p; break;
      // Conditional inner jumps may go forward only; a backward one would be a loop edge that
      // spends no budget.
      case FastKind::JumpIfFalseInner:
        if (f.target > last || f.target <= p) return std::nullopt;
        starts.push_back(f.target);
        if (!first_branch) first_branch = p;
        break;
      case FastKind::JumpInner:
        if (f.target > last) return std::nullopt;
        if (f.target <= p) {
          // Element writes go straight to memory (undone when the iteration
          // is cut short); property writes wait for the back edge, one per
          // instruction, so an inner loop may not repeat one.
          for (const auto& sp : set_prop_at)
            if (sp.first >= f.target && sp.first < p) return std::nullopt;
        }
        starts.push_back(f.target);
        if (!first_branch) first_branch = p;
        break;
      case FastKind::Back:
        if (p != last) return std::nullopt;
        break;
      case FastKind::MathCall:
        if (f.a >= math_names.size() || math_lower(math_names[f.a], f.b).kind == MathLowering::Kind::Unsupported)
          return std::nullopt;
        break;
      // There is no undefined value in the number registers, so this is accepted just as half of a
      // declaration, which compile() then turns into Nops.
      case FastKind::PushUndef:
        if (p + 1 >= n ||
            (code[p + 1].kind != FastKind::DeclareReg && code[p + 1].kind != FastKind::DeclareLetReg))
          return std::nullopt;
        undef_decls.emplace_back(code[p + 1].a, p);
        break;
      // a is the body index. The argument count is in b for a plain call and in c for a method
      // call, where b holds the slot of the method name.
      case FastKind::CallInline: case FastKind::CallInlineRecv: {
        const std::size_t argc = f.kind == FastKind::CallInline ? f.b : f.c;
        if (f.a >= bodies.size()) return std::nullopt;
        const jit::InlineBody& b = bodies[f.a];
        if (!inline_body_check(b.code, b.locals, argc, b.params)) return std::nullopt;
        if (f.kind == FastKind::CallInlineRecv && !b.this_props.empty()) recv_body_has_props = true;
        break;
      }
      default: return std::nullopt;
    }
  }
  // Leaving through an exit test drops the current iteration, whose registers have not been
  // written back. With a store at 3 and an exit at 7 that store would be lost, so the region is
  // refused.
  if (last_exit && first_store && *last_exit > *first_store) return std::nullopt;
  // A property write may have to wait for the back edge, and the property reads of an inlined body
  // do not look at waiting writes, so the two are not admitted together.
  if (!set_prop_at.empty()) {
    if (!set_index_at.empty() || recv_body_has_props) return std::nullopt;
  }
  return a;
}

// The register types and stack shapes of a region, run to a fixpoint of at
// most five passes; nothing when the region is refused.
struct Inferred {
  // Final type code per register.
  std::vector<std::uint8_t> ty;
  // For a register that is called, the one body its calls expand to.
  std::vector<std::optional<std::uint16_t>> bind;
  // For each body called as a method, the receiver's register and the slot of the method name.
  std::vector<std::optional<std::pair<std::uint16_t, std::uint16_t>>> recv_bind;
  // Set for registers whose elements the loop writes.
  std::vector<std::uint8_t> written;
  // Stack shape just before each instruction; empty where the analysis did not get to.
  std::vector<std::optional<std::vector<T>>> entry;
};

// Simulates the stack from position 0 with a work list, learning types from uses. For LoadReg 0,
// LoadReg 1, GetIndex with open registers, the first pass makes register 1 a number and register 0
// an array; the second sees both typed, changes nothing and ends the search.
std::optional<Inferred> infer(std::span<const FastOp> code, std::size_t reg_count, std::span<const std::uint8_t> hints,
                              std::size_t body_count, std::span<const std::uint8_t> as_object) {
  const std::size_t n = code.size(), last = n - 1;
  Inferred out;
  auto& [ty, bind, recv_bind, written, entry] = out;
  ty.assign(reg_count, TY_UNKNOWN);
  // A number hint is left out, so the register stays open and its uses decide; if none does, it
  // becomes a number at the end anyway.
  for (std::size_t r = 0; r < hints.size() && r < reg_count; ++r)
    if (hints[r] != TY_NUMBER) ty[r] = hints[r];
  bind.resize(reg_count);
  recv_bind.resize(body_count);
  written.assign(reg_count, 0);
  // Open registers whose length was read. That alone does not tell an array from a string, so the
  // choice waits until a pass learns nothing else.
  std::vector<std::uint16_t> len_only;
  Inference inf{ty};
  bool converged = false;
  for (int pass = 0; pass < 5 && !converged; ++pass) {
    inf.changed = false;
    // Shapes and write marks are rebuilt in each pass, because those of the previous one were made
    // with fewer types known. The call bindings are kept.
    entry.assign(n, std::nullopt);
    std::fill(written.begin(), written.end(), 0);
    std::vector<std::pair<std::size_t, std::vector<T>>> work{{0, {}}};
    enum class Fail { None, Soft, Hard } fail = Fail::None;
    while (!work.empty() && fail == Fail::None) {
      auto [p, st] = std::move(work.back());
      work.pop_back();
      if (p > last) return std::nullopt;
      // Reached before in this pass: the shapes are compared and the walk stops, so inner loops
      // end and each instruction is simulated once per pass.
      if (entry[p]) {
        // A register of no type yet meeting a number at a join (the element
        // read of a for-of loop: the element in place, else the stepped
        // value) is taken as a number; the next pass sees it typed.
        const std::vector<T>& seen = *entry[p];
        if (seen.size() != st.size()) return std::nullopt;
        for (std::size_t k = 0; k < st.size(); ++k) {
          if (seen[k] == st[k]) continue;
          const T& open = seen[k].tag == 7 ? seen[k] : st[k];
          const T& other = seen[k].tag == 7 ? st[k] : seen[k];
          if (open.tag != 7 || other.tag != 0 || !inf.want_f64(open)) return std::nullopt;
        }
        continue;
      }
      entry[p] = st;
      const FastOp& f = code[p];
      // hard refuses the region outright. soft is a type mismatch that another pass may resolve if
      // this one learned something. next is cleared by instructions that do not fall through.
      bool hard = false, soft = false, next = true;
      auto pop = [&]() -> T {
        if (st.empty()) {
          hard = true;
          return {};
        }
        T t = st.back();
        st.pop_back();
        return t;
      };
      auto num = [&]() {
        T t = pop();
        if (!hard && !inf.want_f64(t)) soft = true;
      };
      // The array must come from a register, because its address and length are loaded per
      // register at entry. An array found inside another array has neither, so tag 5 is refused.
      auto recv_array = [&]() {
        T t = pop();
        if (hard) return std::optional<std::uint16_t>();
        if (t.tag == 2) return std::optional<std::uint16_t>(t.reg);
        if (t.tag == 7) {
          if (!inf.constrain(t.reg, TY_ARRAY)) soft = true;
          return std::optional<std::uint16_t>(t.reg);
        }
        hard = true;
        return std::optional<std::uint16_t>();
      };
      // Both kinds of object are fine here, since the value itself is the handle.
      auto recv_object = [&]() {
        T t = pop();
        if (hard) return;
        if (t.tag == 5 || t.tag == 6) return;
        if (t.tag == 7) {
          if (!inf.constrain(t.reg, TY_OBJECT)) soft = true;
          return;
        }
        hard = true;
      };
      // Arrays, functions and strings may not be on the stack across a jump, as the generator
      // holds a mere placeholder for them. Objects may, because their handle is a real value.
      auto no_handles = [&]() {
        for (const T& t : st)
          if (t.tag == 2 || t.tag == 3 || t.tag == 4) hard = true;
      };
      switch (f.kind) {
        case FastKind::PushNum: st.push_back({0, 0}); break;
        case FastKind::PushBool: st.push_back({1, 0}); break;
        case FastKind::LoadReg: st.push_back({ty[f.a] == TY_UNKNOWN ? std::uint16_t{7} : tag_of(ty[f.a]), f.a}); break;
        case FastKind::StoreReg:
          if (st.empty()) {
            hard = true;
            break;
          }
          // The stored value stays on the stack as the result of the assignment, now known to be a
          // number.
          if (!inf.want_f64(st.back()) || !inf.constrain(f.a, TY_NUMBER)) soft = true;
          st.back() = {0, 0};
          break;
        case FastKind::DeclareReg: case FastKind::DeclareLetReg:
          num();
          if (!hard && !soft && !inf.constrain(f.a, TY_NUMBER)) soft = true;
          break;
        case FastKind::Bin: {
          num();
          num();
          // Operators 6 to 13 are the comparisons, matching emit_bin(), and give a boolean.
          const int op = static_cast<int>(f.bin);
          st.push_back({static_cast<std::uint16_t>(op >= 6 && op <= 13 ? 1 : 0), 0});
          break;
        }
        case FastKind::Neg: case FastKind::BitNot: case FastKind::ToNum: num(); st.push_back({0, 0}); break;
        case FastKind::Not: {
          T t = pop();
          if (hard) break;
          if (t.tag == 7) {
            if (!inf.constrain(t.reg, TY_NUMBER)) soft = true;
          } else if (t.tag != 0 && t.tag != 1) {
            hard = true;
          }
          st.push_back({1, 0});
          break;
        }
        case FastKind::GetIndex:
          num();
          recv_array();
          st.push_back({static_cast<std::uint16_t>(as_object[p] ? 5 : 0), 0});
          break;
        case FastKind::SetIndex: {
          num();
          num();
          auto r = recv_array();
          // The value and the index lie above the array, hence the pops before this. The mark ends
          // up in NativeLoop::written.
          if (r) written[*r] = 1;
          st.push_back({0, 0});
          break;
        }
        case FastKind::GetProp: recv_object(); st.push_back({0, 0}); break;
        case FastKind::SetProp: num(); recv_object(); st.push_back({0, 0}); break;
        case FastKind::ArrayLen: {
          T t = pop();
          if (hard) break;
          if (t.tag == 7) {
            if (std::find(len_only.begin(), len_only.end(), t.reg) == len_only.end()) len_only.push_back(t.reg);
          } else if (t.tag != 2 && t.tag != 4) {
            hard = true;
          }
          st.push_back({0, 0});
          break;
        }
        case FastKind::StrCharCodeAt: {
          num();
          T t = pop();
          if (hard) break;
          if (t.tag == 7) {
            if (!inf.constrain(t.reg, TY_STRING)) soft = true;
          } else if (t.tag != 4) {
            hard = true;
          }
          st.push_back({0, 0});
          break;
        }
        case FastKind::MathCall:
          for (int i = 0; i < f.b; ++i) num();
          st.push_back({0, 0});
          break;
        case FastKind::CallInline: {
          for (int i = 0; i < f.b; ++i) num();
          T t = pop();
          if (hard) break;
          if (t.tag == 7) {
            if (!inf.constrain(t.reg, TY_FUNCTION)) soft = true;
          } else if (t.tag != 3) {
            hard = true;
          }
          // A register can stand for one body only. Two calls of it with different bodies refuse
          // the region.
          if (!hard) {
            if (!bind[t.reg]) bind[t.reg] = f.a;
            else if (*bind[t.reg] != f.a) hard = true;
          }
          st.push_back({0, 0});
          break;
        }
        case FastKind::CallInlineRecv: {
          for (int i = 0; i < f.c; ++i) num();
          T t = pop();
          if (hard) break;
          if (t.tag == 7) {
            if (!inf.constrain(t.reg, TY_OBJECT)) soft = true;
          } else if (t.tag != 6) {
            hard = true;
          }
          if (!hard) {
            // A method call needs its object in a register, since the guard made later names that
            // register. Each body may be reached through one register and name pair.
            const std::pair<std::uint16_t, std::uint16_t> want{t.reg, f.b};
            if (!recv_bind[f.a]) recv_bind[f.a] = want;
            else if (*recv_bind[f.a] != want) hard = true;
          }
          st.push_back({0, 0});
          break;
        }
        case FastKind::JumpIfFalseExit:
          if (st.empty() || st.back().tag != 1) hard = true;
          no_handles();
          break;
        case FastKind::JumpIfFalseInner:
          // The condition is tested but not popped, so both the target and the next instruction
          // see it on the stack.
          if (st.empty() || st.back().tag != 1) hard = true;
          no_handles();
          if (!hard) work.emplace_back(f.target, st);
          break;
        case FastKind::JumpInner:
          no_handles();
          if (!hard) work.emplace_back(f.target, st);
          next = false;
          break;
        case FastKind::Back:
          // The next iteration starts at position 0 with an empty stack, so nothing may be left
          // over.
          if (!st.empty()) hard = true;
          next = false;
          break;
        case FastKind::Pop: pop(); break;
        case FastKind::PopCompletion: num(); break;
        case FastKind::Dup:
          if (st.empty()) hard = true;
          else st.push_back(st.back());
          break;
        case FastKind::ClearCompletion: case FastKind::Nop: break;
        default: hard = true; break;
      }
      if (hard) fail = Fail::Hard;
      else if (soft) fail = Fail::Soft;
      else if (next) work.emplace_back(p + 1, std::move(st));
    }
    if (fail == Fail::Hard) return std::nullopt;
    if (fail == Fail::Soft) {
      // Without a newly learned type the next pass would fail at the same place.
      if (!inf.changed) return std::nullopt;
      continue;
    }
    // Even a clean pass is repeated when it learned a type, because shapes recorded early in it
    // may still carry the open tag.
    if (inf.changed) continue;
    bool any = false;
    for (std::uint16_t r : len_only) {
      if (ty[r] == TY_UNKNOWN) {
        ty[r] = TY_ARRAY;
        any = true;
      }
    }
    if (!any) converged = true;
  }
  if (!converged) return std::nullopt;
  // Registers no use has typed are treated as numbers, which is how the generator loads them.
  for (auto& t : ty)
    if (t == TY_UNKNOWN) t = TY_NUMBER;
  return out;
}

}  // namespace

// Two kinds of failure both return nothing. A region that does not qualify is just refused, while
// a failure of the generator itself also calls mark_native_broken(). The numbered steps run in
// order: the later ones rely on positions, types and name slots settled by the earlier ones.
std::optional<NativeLoop> compile(std::span<const FastOp> region_in, std::size_t reg_count,
                                  std::span<const std::string> math_names, std::span<const jit::InlineBody> bodies,
                                  std::span<const std::uint8_t> hints, std::span<const std::string> prop_names) {
  // 1. Gate.
  if (region_in.empty() || region_in.back().kind != FastKind::Back) return std::nullopt;
  // A private copy, because step 4 overwrites instructions.
  std::vector<FastOp> code(region_in.begin(), region_in.end());
  const std::size_t n = code.size();

  // 2. Receiver marking.
  const std::vector<std::uint8_t> as_object = mark_receivers(code);

  // 3. Admission.
  std::optional<Admission> admitted = admit(code, math_names, bodies);
  if (!admitted) return std::nullopt;
  auto& [first_branch, set_index_at, set_prop_at, undef_decls, starts] = *admitted;

  // 4. Declarations without initialiser.
  for (const auto& [r, p] : undef_decls) {
    // w is the first write of the register other than the declaration itself. Since the undefined
    // value is dropped, a loop that reads the register must be sure to write it first.
    std::optional<std::size_t> w;
    bool reads = false;
    for (std::size_t q = 0; q < n; ++q) {
      const FastOp& f = code[q];
      if (q != p + 1 && !w && f.a == r &&
          (f.kind == FastKind::StoreReg || f.kind == FastKind::DeclareReg || f.kind == FastKind::DeclareLetReg))
        w = q;
      if (f.kind == FastKind::LoadReg && f.a == r) reads = true;
    }
    // Every iteration passes the write when no jump before it lands past it
    // (the branches of a for-of test and element read land before it).
    auto always_written = [&, first_branch = first_branch] {
      if (!first_branch || *first_branch >= *w) return true;
      // A jump that lands exactly on the write still executes it. With the write at 9, a jump from
      // 4 to 9 is fine and one to 10 refuses the region.
      for (std::size_t q = 0; q < *w; ++q)
        if ((code[q].kind == FastKind::JumpIfFalseInner || code[q].kind == FastKind::JumpInner) &&
            code[q].target > *w)
          return false;
      return true;
    };
    if (reads) {
      if (!w || !always_written()) return std::nullopt;
      // Even with a certain write, a read placed before it would see the undefined value, so that
      // is refused too.
      for (std::size_t q = 0; q < *w; ++q)
        if (code[q].kind == FastKind::LoadReg && code[q].a == r) return std::nullopt;
    } else if (w && !always_written()) {
      return std::nullopt;
    }
    // Replaced rather than removed, because jump targets are positions and must not shift.
    code[p] = FastOp::simple(FastKind::Nop);
    code[p + 1] = FastOp::simple(FastKind::Nop);
  }

  // 5. Property names of inline bodies.
  std::vector<std::string> names(prop_names.begin(), prop_names.end());
  const std::size_t loop_names = names.size();
  std::vector<std::vector<std::uint32_t>> body_props(bodies.size());
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    for (const std::string& nm : bodies[b].this_props) {
      auto it = std::find(names.begin(), names.end(), nm);
      std::size_t k = static_cast<std::size_t>(it - names.begin());
      if (it == names.end()) names.push_back(nm);
      // Slots are kept in 16 bits by the direct property pairs.
      if (k >= 65'536) return std::nullopt;
      body_props[b].push_back(static_cast<std::uint32_t>(k));
    }
  }

  // 6. Type inference.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::optional<Inferred> inferred = infer(code, reg_count, hints, bodies.size(), as_object);
  if (!inferred) return std::nullopt;
  auto& [ty, bind, recv_bind, written, entry] = *inferred;

  // 7. Method guards.
  std::vector<MethodGuard> guards;
  // The generated code does not check that the method is still the inlined body, so each pairing
  // is handed out as a guard. The slot must be one of the loop's own names, because it indexes
  // prop_names.
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (!recv_bind[b]) continue;
    const auto [r, slot] = *recv_bind[b];
    if (ty[r] != TY_OBJECT || slot >= loop_names) return std::nullopt;
    guards.push_back(MethodGuard{prop_names[slot], r, static_cast<std::uint16_t>(b)});
  }

  // 7b. Direct properties: when every property write has an object register
  // as its receiver, the (register, name) pairs read or written through such
  // receivers are reached through the address of their value, which the
  // runner finds at entry (own keys holding numbers, writes allowed); writes
  // then go in place with the undo log, and reads see them.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> direct;
  std::vector<std::uint8_t> direct_written;
  // One entry per pair, however many instructions use it; a single write among them marks the
  // whole entry as written.
  auto direct_index = [&](std::uint16_t r, std::uint16_t slot, bool write) {
    for (std::size_t k = 0; k < direct.size(); ++k) {
      if (direct[k] == std::pair{r, slot}) {
        direct_written[k] = direct_written[k] || write;
        return;
      }
    }
    direct.emplace_back(r, slot);
    direct_written.push_back(write);
  };
  // Without property writes, reads through object registers (the loop's
  // own and the `this` reads of inlined methods) are direct as well.
  bool direct_mode = !set_prop_at.empty();
  // A receiver taken from an array element can differ per iteration, so no address found at entry
  // would fit it. One such write puts all property writes on the deferred path.
  for (std::size_t p = 0; p < n && direct_mode; ++p) {
    if (!entry[p] || code[p].kind != FastKind::SetProp) continue;
    const std::vector<T>& at = *entry[p];
    // The shape is the one before the instruction, with the value on top and the receiver right
    // below it.
    if (at.size() < 2 || at[at.size() - 2].tag != 6) direct_mode = false;
  }
  const bool direct_reads = direct_mode || set_prop_at.empty();
  for (std::size_t p = 0; p < n && direct_reads; ++p) {
    if (!entry[p]) continue;
    const std::vector<T>& at = *entry[p];
    const FastOp& f = code[p];
    if (f.kind == FastKind::SetProp) {
      direct_index(at[at.size() - 2].reg, f.a, true);
    } else if (f.kind == FastKind::GetProp && !at.empty() && at.back().tag == 6) {
      direct_index(at.back().reg, f.a, false);
    } else if (f.kind == FastKind::CallInlineRecv && f.a < body_props.size() && at.size() > f.c &&
               at[at.size() - 1 - f.c].tag == 6) {
      // The receiver lies below the arguments: with two of them, it is third from the top.
      for (std::uint32_t slot : body_props[f.a])
        direct_index(at[at.size() - 1 - f.c].reg, static_cast<std::uint16_t>(slot), false);
    }
  }
  auto direct_of = [&](std::uint16_t r, std::uint16_t slot) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < direct.size(); ++k)
      if (direct[k] == std::pair{r, slot}) return k;
    return std::nullopt;
  };

  // 8. Reachability.
  if (debug2()) std::fputs("  [native] reached after fixpoint\n", stderr);
  // A block takes its parameters from the shape at its start, so a jump target the analysis did
  // not reach cannot be generated.
  for (std::size_t s : starts)
    if (!entry[s]) return std::nullopt;
  if (debug2()) std::fputs("  [native] reached targets ok\n", stderr);

  // ---- code generation ----
  Builder b;
  if (b.failed() != Stage::None) {
    mark_native_broken(stage_text(b.failed()));
    return std::nullopt;
  }
  if (debug2()) std::fputs("  [native] reached code generator set-up\n", stderr);
  auto& cc = b.cc();
  const Ty arg_types[] = {Ty::I64, Ty::I64, Ty::I64, Ty::I64, Ty::I64, Ty::I64, Ty::I64};
  // This signature and the function type in NativeLoop::run must stay the same, argument for
  // argument.
  std::vector<Val> args = b.begin(asmjit::FuncSignatureT<std::int64_t, void*, void*, void*, void*, void*, std::int64_t,
                                                         void*>(asmjit::CallConvId::kHost),
                                  arg_types);
  if (b.failed() != Stage::None) {
    mark_native_broken(stage_text(b.failed()));
    return std::nullopt;
  }
  const Val regs_ptr = args[0], handles_ptr = args[1], lengths_ptr = args[2], cv_ptr = args[3], cs_ptr = args[4];
  const Val budget = b.copy(args[5]);
  const Val undo_ptr = args[6];
  // Counts finished iterations; it is the return value when the loop ends by its own test.
  const Val counter = b.i64(0);
  const Val compl_value = b.f64(0);
  const Val compl_state = b.i64(0);
  // Indexed by register, but filled only for the matching type. A function register loads nothing,
  // as its calls are expanded in place.
  std::vector<Val> nums(reg_count), handles(reg_count), lens(reg_count);
  for (std::size_t r = 0; r < reg_count; ++r) {
    const std::int32_t off = static_cast<std::int32_t>(r * 8);
    if (ty[r] == TY_NUMBER) {
      nums[r] = b.var(Ty::F64);
      cc.movsd(nums[r].x(), ax::ptr(regs_ptr.g(), off));
    } else if (ty[r] <= 10 || ty[r] == TY_ARRAY || ty[r] == TY_STRING || ty[r] == TY_OBJECT) {
      handles[r] = b.var(Ty::I64);
      cc.mov(handles[r].g(), ax::ptr(handles_ptr.g(), off));
      // Lengths are read once at entry. They hold for the whole run because ArrayPush is not
      // admitted and element writes stay within bounds. Objects have no length.
      if (ty[r] != TY_OBJECT) {
        lens[r] = b.var(Ty::I64);
        cc.mov(lens[r].g(), ax::ptr(lengths_ptr.g(), off));
      }
    }
  }
  struct PropSlot {
    // One slot per SetProp instruction, found again by this position. pending says at run time
    // whether the write was executed in the current iteration.
    std::size_t at;
    Val pending, object, bits;
    std::uint16_t slot = 0;
  };
  std::vector<PropSlot> pslots;
  if (!direct_mode)
    for (const auto& [at, slot] : set_prop_at) pslots.push_back({at, b.i8(false), b.i64(0), b.i64(0), slot});
  // The value addresses of direct properties follow the registers' handles.
  std::vector<Val> direct_addr;
  for (std::size_t k = 0; k < direct.size(); ++k) {
    direct_addr.push_back(b.var(Ty::I64));
    // With four registers, the second address is at (4 + 1) * 8 = 40 bytes.
    cc.mov(direct_addr.back().g(), ax::ptr(handles_ptr.g(), static_cast<std::int32_t>((reg_count + k) * 8)));
  }
  // The loop's own test leaves through loop_exit; the other three return the negative codes that
  // run() decodes.
  asmjit::Label guard_fail = cc.newLabel(), loop_exit = cc.newLabel(), inner_exit = cc.newLabel(),
                back_exit = cc.newLabel();
  // Receives the number from tolvar_get_prop, which is passed the address of this slot.
  const ax::Mem out_slot = cc.newStack(8, 8);

  // An open tag can remain for a register that is loaded and then dropped; it was typed as a
  // number at the end of inference, hence F64.
  auto ty_of_tag = [](std::uint16_t tag) {
    if (tag == 0 || tag == 7) return Ty::F64;
    if (tag == 1) return Ty::I8;
    return Ty::I64;
  };
  std::vector<std::optional<Block>> blocks(n);
  for (std::size_t s : starts) {
    std::vector<Ty> params;
    for (const T& t : *entry[s]) params.push_back(ty_of_tag(t.tag));
    blocks[s] = b.block(params);
  }
  b.jump(*blocks[0], {});

  // Tells the back edge whether the undo log can hold anything in this loop.
  const bool any_set_index = !set_index_at.empty() || direct_mode;
  // The operand stack exists only while generating: it maps stack positions to registers.
  std::vector<Entry> st;
  // True while emitted code falls through to the current position; cleared after an unconditional
  // jump.
  bool open = false;
  bool rejected = false;
  auto values = [&]() {
    std::vector<Val> v;
    for (const Entry& e : st) v.push_back(e.v);
    return v;
  };
  auto pop = [&]() {
    Entry e = st.back();
    st.pop_back();
    return e;
  };
  // All guards share one exit. It drops the current iteration: run() takes back the logged writes,
  // waiting property writes are forgotten, and the registers in memory are those of the last
  // finished iteration.
  auto guard_nz = [&](Val v) {
    cc.test(v.g().r32(), v.g().r32());
    cc.jz(guard_fail);
  };
  auto to32 = [&](Val v, bool is_unsigned) { return emit_to32(b, v, is_unsigned); };
  // jnp skips the replacement for ordinary numbers, as parity is set just for NaN when a value is
  // compared with itself.
  auto canon_bits = [&](Val f) {
    Val bits = b.f64_bits(f);
    asmjit::Label ok = cc.newLabel();
    cc.ucomisd(f.x(), f.x());
    cc.jnp(ok);
    cc.mov(bits.g(), CANON_NAN);
    cc.bind(ok);
    return bits;
  };
  auto bin = [&](binops::BinOp::Code op, Val l, Val r) -> Entry {
    auto [v, is_bool] = emit_bin(b, static_cast<std::uint8_t>(op), l, r);
    return {v, static_cast<std::uint16_t>(is_bool ? 1 : 0), 0};
  };
  auto not_of = [&](const Entry& e) -> Val {
    if (e.tag == 1) {
      Val out = b.copy(e.v);
      cc.xor_(out.g(), 1);
      return out;
    }
    // True for 0, -0 and NaN: the equality covers both zeros and the unordered test adds NaN.
    Val z = b.f64(0);
    Val eq = b.fcmp(Pred::Eq, e.v, z);
    Val un = b.fcmp(Pred::Uno, e.v, e.v);
    cc.or_(eq.g(), un.g());
    return eq;
  };
  // Converts to an integer and back, and fails the guard when the round trip differs: 2.5 gives 2,
  // which is not 2.5. NaN compares as unordered, which jne alone would let through, hence the jp.
  // -0 passes as 0.
  auto checked_index = [&](Val idx, std::uint16_t r) {
    Val i = b.var(Ty::I64);
    cc.cvttsd2si(i.g(), idx.x());
    Val back = b.i64_to_f64(i);
    cc.ucomisd(back.x(), idx.x());
    cc.jne(guard_fail);
    cc.jp(guard_fail);
    // An unsigned compare, so a negative index such as -1 becomes a huge number and fails along
    // with those past the end.
    cc.cmp(i.g(), lens[r].g());
    cc.jae(guard_fail);
    return i;
  };
  // Appends (address | width << 56, old bytes) to the undo log, growing it
  // through n_undo_grow when full.
  auto log_write = [&](ax::Gp addr, ax::Gp old, int width) {
    ax::Gp c = cc.newGpq();
    asmjit::Label room = cc.newLabel();
    // The offsets follow UndoLog as run() fills it: entries at 0, count at 8, capacity at 16. An
    // entry is 16 bytes, so its position is count shifted left by 4.
    cc.mov(c, ax::qword_ptr(undo_ptr.g(), 8));
    cc.cmp(c, ax::qword_ptr(undo_ptr.g(), 16));
    cc.jl(room);
    const Val a[] = {undo_ptr};
    auto ok = b.call_address(reinterpret_cast<const void*>(&n_undo_grow),
                             asmjit::FuncSignatureT<std::int32_t, void*>(asmjit::CallConvId::kHost), a, Ty::I32);
    // When the log cannot grow, the iteration is abandoned before the element is written, so
    // nothing goes unrecorded.
    if (ok) guard_nz(*ok);
    cc.bind(room);
    ax::Gp e = cc.newGpq();
    cc.mov(e, c);
    cc.shl(e, 4);
    // Read from memory after the possible call, because growing may have moved the entries.
    cc.add(e, ax::qword_ptr(undo_ptr.g(), 0));
    ax::Gp w = cc.newGpq();
    cc.mov(w, static_cast<std::uint64_t>(width) << 56);
    cc.or_(w, addr);
    cc.mov(ax::qword_ptr(e, 0), w);
    cc.mov(ax::qword_ptr(e, 8), old);
    cc.add(c, 1);
    cc.mov(ax::qword_ptr(undo_ptr.g(), 8), c);
  };
  auto math = [&](const std::string& name, std::uint16_t argc) -> Val {
    MathLowering m = math_lower(name, argc);
    if (m.kind == MathLowering::Kind::Inline) {
      Val x = pop().v;
      // These numbers are MathLowering's own; modes 2, 1 and 3 of fround() are up, down and toward
      // zero.
      switch (m.inline_op) {
        case 0: return b.fabs(x);
        case 1: return b.fround(x, 2);
        case 2: return b.fround(x, 1);
        case 3: return b.fround(x, 3);
        default: return b.fsqrt(x);
      }
    }
    if (m.kind == MathLowering::Kind::Call1) {
      const Val a[] = {pop().v};
      auto v = b.call_symbol(m.symbol, a);
      return v ? *v : b.f64(0);
    }
    // The second argument is on top, so it is popped first and the order is restored for the call.
    Val y = pop().v, x = pop().v;
    const Val a[] = {x, y};
    auto v = b.call_symbol(m.symbol, a);
    return v ? *v : b.f64(0);
  };
  // An inline body expanded in place; nothing when it cannot be.
  auto expand = [&](std::size_t body, std::size_t argc, std::optional<Val> recv,
                    std::optional<std::uint16_t> recv_reg) -> std::optional<Val> {
    const jit::InlineBody& ib = bodies[body];
    std::vector<Val> argv(argc);
    // Arguments come off the stack last one first, so the index runs downward.
    for (std::size_t i = argc; i-- > 0;) argv[i] = pop().v;
    // An entry that is not defined stands for undefined. It has no register and may be moved,
    // dropped or negated, but not calculated with.
    struct P {
      bool defined = false;
      Val v;
      bool boolean = false;
    };
    std::vector<P> ps;
    std::vector<P> locals(ib.locals);
    for (const FastOp& f : ib.code) {
      switch (f.kind) {
        case FastKind::PushNum: ps.push_back({true, b.f64(f.num), false}); break;
        case FastKind::PushBool: ps.push_back({true, b.i8(f.flag), true}); break;
        case FastKind::PushUndef: ps.push_back({}); break;
        case FastKind::LoadArg:
          // Reading an argument that was not passed gives undefined, as does a local before its
          // first store.
          if (f.a < ib.params && f.a < argc) ps.push_back({true, b.copy(argv[f.a]), false});
          else ps.push_back({});
          break;
        case FastKind::LoadLocal:
          if (f.a >= locals.size()) return std::nullopt;
          ps.push_back(locals[f.a].defined ? P{true, b.copy(locals[f.a].v), locals[f.a].boolean} : P{});
          break;
        case FastKind::StoreLocal: case FastKind::DeclareLocal:
          if (f.a >= locals.size() || ps.empty()) return std::nullopt;
          // A store leaves its value on the stack, while a declaration takes it off.
          locals[f.a] = ps.back();
          if (f.kind == FastKind::DeclareLocal) ps.pop_back();
          break;
        case FastKind::PopVal:
          if (ps.empty()) return std::nullopt;
          ps.pop_back();
          break;
        case FastKind::Nop: break;
        case FastKind::Bin: {
          if (ps.size() < 2) return std::nullopt;
          P r = ps.back();
          ps.pop_back();
          P l = ps.back();
          ps.pop_back();
          // Arithmetic on undefined or a boolean would need conversions that are not generated, so
          // the expansion is given up and the region with it.
          if (!l.defined || !r.defined || l.boolean || r.boolean) return std::nullopt;
          Entry e = bin(f.bin, l.v, r.v);
          ps.push_back({true, e.v, e.tag == 1});
          break;
        }
        case FastKind::Neg: case FastKind::BitNot: case FastKind::ToNum: {
          if (ps.empty() || !ps.back().defined || ps.back().boolean) return std::nullopt;
          Val x = ps.back().v;
          if (f.kind == FastKind::Neg) ps.back().v = b.fneg(x);
          else if (f.kind == FastKind::ToNum) ps.back().v = f.num == 0 ? b.copy(x) : b.fadd(x, b.f64(f.num));
          else {
            Val i = to32(x, false);
            Val o = b.copy(i);
            cc.not_(o.g());
            ps.back().v = b.i32_to_f64(o);
          }
          break;
        }
        case FastKind::Not: {
          if (ps.empty()) return std::nullopt;
          P x = ps.back();
          ps.pop_back();
          // The negation of undefined is known at compile time, so a constant true is used.
          if (!x.defined) ps.push_back({true, b.i8(true), true});
          else ps.push_back({true, not_of(Entry{x.v, static_cast<std::uint16_t>(x.boolean ? 1 : 0), 0}), true});
          break;
        }
        // The operand indexes the body's own list of names, which body_props translates into the
        // loop's slots. A receiver in a register reads through the address loaded at entry;
        // otherwise the runtime is called and a zero result fails the guard.
        case FastKind::LoadThisProp: {
          if (!recv || f.a >= body_props[body].size()) return std::nullopt;
          if (recv_reg) {
            if (auto k = direct_of(*recv_reg, static_cast<std::uint16_t>(body_props[body][f.a]))) {
              Val out = b.var(Ty::F64);
              cc.movsd(out.x(), ax::qword_ptr(direct_addr[*k].g()));
              ps.push_back({true, out, false});
              break;
            }
          }
          ax::Gp addr = cc.newGpq();
          cc.lea(addr, out_slot);
          Val av{Ty::I64, addr};
          const Val a[] = {*recv, b.i64(static_cast<std::int64_t>(body_props[body][f.a])), av};
          auto ok = b.call_symbol("tolvar_get_prop", a);
          if (!ok) return std::nullopt;
          guard_nz(*ok);
          Val out = b.var(Ty::F64);
          cc.movsd(out.x(), out_slot);
          ps.push_back({true, out, false});
          break;
        }
        default: return std::nullopt;
      }
    }
    // The value left on top is the result, and it must be a number because the caller pushes it
    // with tag 0.
    if (ps.empty() || !ps.back().defined || ps.back().boolean) return std::nullopt;
    return ps.back().v;
  };

  for (std::size_t p = 0; p < n && !rejected; ++p) {
    // A block start replaces the stack by the block's parameters. Falling into it counts as a
    // jump, so the current values are copied across first.
    if (blocks[p]) {
      if (open) b.jump(*blocks[p], values());
      b.bind(*blocks[p]);
      st.clear();
      for (std::size_t i = 0; i < entry[p]->size(); ++i)
        st.push_back({blocks[p]->params[i], (*entry[p])[i].tag == 7 ? std::uint16_t{0} : (*entry[p])[i].tag,
                      (*entry[p])[i].reg});
      open = true;
    } else if (!open) {
      // Unreachable code is skipped. If the analysis did get here, the two disagree, and the
      // region is given up.
      if (entry[p]) rejected = true;
      continue;
    }
    const FastOp& f = code[p];
    switch (f.kind) {
      case FastKind::PushNum: st.push_back({b.f64(f.num), 0, 0}); break;
      case FastKind::PushBool: st.push_back({b.i8(f.flag), 1, 0}); break;
      // The copy keeps the pushed value apart from the variable: in x + (x = 5) the left side must
      // keep the old x although the store overwrites its register.
      case FastKind::LoadReg: {
        const std::uint8_t t = ty[f.a];
        if (t == TY_NUMBER) st.push_back({b.copy(nums[f.a]), 0, f.a});
        else if (t == TY_OBJECT) st.push_back({b.copy(handles[f.a]), 6, f.a});
        else st.push_back({b.i64(0), tag_of(t), f.a});
        break;
      }
      case FastKind::StoreReg: b.assign(nums[f.a], st.back().v); st.back().tag = 0; break;
      case FastKind::DeclareReg: case FastKind::DeclareLetReg: b.assign(nums[f.a], pop().v); break;
      case FastKind::Bin: {
        Val r = pop().v, l = pop().v;
        st.push_back(bin(f.bin, l, r));
        break;
      }
      case FastKind::Neg: st.push_back({b.fneg(pop().v), 0, 0}); break;
      case FastKind::ToNum: {
        Val x = pop().v;
        // The instruction can carry an amount to add. Zero takes the plain copy, because adding 0
        // would turn -0 into +0.
        st.push_back({f.num == 0 ? b.copy(x) : b.fadd(x, b.f64(f.num)), 0, 0});
        break;
      }
      case FastKind::BitNot: {
        Val i = to32(pop().v, false);
        Val o = b.copy(i);
        cc.not_(o.g());
        st.push_back({b.i32_to_f64(o), 0, 0});
        break;
      }
      case FastKind::Not: {
        Entry e = pop();
        st.push_back({not_of(e), 1, 0});
        break;
      }
      case FastKind::GetIndex: {
        Val idx = pop().v;
        const std::uint16_t r = pop().reg;
        Val i = checked_index(idx, r);
        const std::uint8_t k = ty[r];
        if (k == TY_ARRAY) {
          Val w = b.var(Ty::I64);
          cc.mov(w.g(), ax::ptr(handles[r].g(), i.g(), 3));
          if (as_object[p]) {
            // The raw word is passed on without a number check; the property calls that take it
            // report failure through their guarded result.
            st.push_back({w, 5, 0});
          } else {
            // A word with all mask bits set is not a number. The loop then leaves through the
            // guard, as the type was assumed and not proven.
            ax::Gp m = cc.newGpq();
            cc.mov(m, value_layout::QNAN_MASK);
            cc.and_(m, w.g());
            ax::Gp q = cc.newGpq();
            cc.mov(q, value_layout::QNAN_MASK);
            cc.cmp(m, q);
            cc.je(guard_fail);
            st.push_back({b.bits_f64(w), 0, 0});
          }
          break;
        }
        if (k >= 9) {
          rejected = true;
          break;
        }
        // Log2 of the element size by kind, used as the address scale: index 3 of kind 6 is 3 << 2
        // = 12 bytes in.
        static constexpr int SHIFT[] = {0, 0, 0, 1, 1, 2, 2, 2, 3};
        const ax::Mem at = [&] {
          return ax::ptr(handles[r].g(), i.g(), SHIFT[k]);
        }();
        Val out;
        if (k == 7) {
          out = b.var(Ty::F64);
          ax::Mem a4 = at;
          a4.setSize(4);
          cc.cvtss2sd(out.x(), a4);
        } else if (k == 8) {
          out = b.var(Ty::F64);
          ax::Mem a8 = at;
          a8.setSize(8);
          cc.movsd(out.x(), a8);
        } else {
          // Small integers are extended to 64 bits, by sign or by zero according to the kind, so
          // that one signed conversion serves all of them. An unsigned 4294967295 stays positive
          // that way.
          Val w = b.var(Ty::I64);
          ax::Mem a = at;
          if (k == 0 || k == 2) { a.setSize(1); cc.movzx(w.g().r32(), a); }
          else if (k == 1) { a.setSize(1); cc.movsx(w.g(), a); }
          else if (k == 3) { a.setSize(2); cc.movzx(w.g().r32(), a); }
          else if (k == 4) { a.setSize(2); cc.movsx(w.g(), a); }
          else if (k == 5) { a.setSize(4); cc.mov(w.g().r32(), a); }
          else { a.setSize(4); cc.movsxd(w.g(), a); }
          out = b.i64_to_f64(w);
        }
        st.push_back({out, 0, 0});
        break;
      }
      case FastKind::SetIndex: {
        Entry value = pop();
        Val idx = pop().v;
        const std::uint16_t r = pop().reg;
        Val i = checked_index(idx, r);
        const std::uint8_t k = ty[r];
        if (k != TY_ARRAY && k >= 9) {
          rejected = true;
          break;
        }
        static constexpr int STORE_SHIFT[] = {0, 0, 0, 1, 1, 2, 2, 2, 3};
        const int shift = k == TY_ARRAY ? 3 : STORE_SHIFT[k];
        ax::Gp addr = cc.newGpq();
        // The address is computed once, so the log entry and the store of a plain array refer to
        // the same place.
        cc.lea(addr, ax::ptr(handles[r].g(), i.g(), static_cast<std::uint32_t>(shift)));
        // What the element holds now, for the undo log.
        ax::Gp old = cc.newGpq();
        if (shift == 0) cc.movzx(old.r32(), ax::byte_ptr(addr));
        else if (shift == 1) cc.movzx(old.r32(), ax::word_ptr(addr));
        else if (shift == 2) cc.mov(old.r32(), ax::dword_ptr(addr));
        else cc.mov(old, ax::qword_ptr(addr));
        if (k == TY_ARRAY) {
          // A slot holding something other than a number is left to the interpreter.
          ax::Gp w = cc.newGpq();
          cc.mov(w, old);
          ax::Gp m = cc.newGpq();
          cc.mov(m, value_layout::QNAN_MASK);
          cc.and_(w, m);
          cc.cmp(w, m);
          cc.je(guard_fail);
        }
        // Comes after the last guard on the element and before the store, so a logged entry holds
        // the true old value.
        log_write(addr, old, 1 << shift);
        if (k == TY_ARRAY) {
          cc.mov(ax::qword_ptr(addr), canon_bits(value.v).g());
        } else {
          // The runtime call does the conversion to the element kind, so the number is passed as a
          // double.
          const Val a[] = {handles[r], b.i64(k), i, value.v};
          (void)b.call_symbol("tolvar_ta_store", a);
        }
        // The expression's value is the assigned number, not what the element holds after
        // conversion: storing 300 into a one-byte element still yields 300.
        st.push_back({value.v, 0, 0});
        break;
      }
      case FastKind::GetProp: {
        const Entry recv = pop();
        if (recv.tag == 6) {
          if (auto k = direct_of(recv.reg, f.a)) {
            Val out = b.var(Ty::F64);
            cc.movsd(out.x(), ax::qword_ptr(direct_addr[*k].g()));
            st.push_back({out, 0, 0});
            break;
          }
        }
        Val obj = recv.v;
        Val out = b.var(Ty::F64);
        asmjit::Label done = cc.newLabel();
        // A property of the same object written earlier in this iteration
        // reads the value waiting for the back edge (the latest write first).
        for (auto s = pslots.rbegin(); s != pslots.rend(); ++s) {
          if (s->slot != f.a || s->at >= p) continue;
          asmjit::Label other = cc.newLabel();
          cc.test(s->pending.g(), s->pending.g());
          cc.jz(other);
          cc.cmp(s->object.g(), obj.g());
          cc.jne(other);
          cc.movq(out.x(), s->bits.g());
          cc.jmp(done);
          cc.bind(other);
        }
        ax::Gp addr = cc.newGpq();
        cc.lea(addr, out_slot);
        const Val a[] = {obj, b.i64(f.a), Val{Ty::I64, addr}};
        auto ok = b.call_symbol("tolvar_get_prop", a);
        if (!ok) {
          rejected = true;
          break;
        }
        guard_nz(*ok);
        cc.movsd(out.x(), out_slot);
        cc.bind(done);
        st.push_back({out, 0, 0});
        break;
      }
      case FastKind::SetProp: {
        Entry value = pop();
        const Entry recv = pop();
        // In direct mode the write goes to memory at once and uses the same undo log as element
        // writes, with a width of 8 bytes.
        if (direct_mode) {
          const auto k = direct_of(recv.reg, f.a);
          if (recv.tag != 6 || !k) {
            rejected = true;
            break;
          }
          ax::Gp old = cc.newGpq();
          cc.mov(old, ax::qword_ptr(direct_addr[*k].g()));
          log_write(direct_addr[*k].g(), old, 8);
          cc.mov(ax::qword_ptr(direct_addr[*k].g()), canon_bits(value.v).g());
          st.push_back({value.v, 0, 0});
          break;
        }
        Val obj = recv.v;
        const Val a[] = {obj, b.i64(f.a)};
        // Asked now, while the iteration can still be abandoned; the result of the actual write at
        // the back edge is not checked.
        auto ok = b.call_symbol("tolvar_set_prop_ok", a);
        if (!ok) {
          rejected = true;
          break;
        }
        guard_nz(*ok);
        PropSlot* slot = nullptr;
        for (auto& s : pslots)
          if (s.at == p) slot = &s;
        // Nothing is written to the object yet. A guard that fails later in the iteration simply
        // leaves this slot unused.
        cc.mov(slot->pending.g(), 1);
        b.assign(slot->object, obj);
        b.assign(slot->bits, canon_bits(value.v));
        st.push_back({value.v, 0, 0});
        break;
      }
      case FastKind::ArrayLen: {
        const std::uint16_t r = pop().reg;
        st.push_back({b.i64_to_f64(lens[r]), 0, 0});
        break;
      }
      case FastKind::StrCharCodeAt: {
        Val idx = pop().v;
        const std::uint16_t r = pop().reg;
        // The position truncated toward zero; NaN reads as 0, and a negative
        // position (as an unsigned number, past any length) gives NaN.
        Val x = b.copy(idx);
        Val i = b.var(Ty::I64);
        // -0.5 truncates to 0 and reads the first position. A value too large for 64 bits converts
        // to the most negative integer, which as an unsigned number is past the end.
        cc.cvttsd2si(i.g(), x.x());
        asmjit::Label ordered = cc.newLabel();
        cc.ucomisd(x.x(), x.x());
        cc.jnp(ordered);
        cc.xor_(i.g(), i.g());
        cc.bind(ordered);
        Val out = b.f64(std::numeric_limits<double>::quiet_NaN());
        asmjit::Label outside = cc.newLabel();
        cc.cmp(i.g(), lens[r].g());
        cc.jae(outside);
        ax::Gp c = cc.newGpd();
        // The handle of a string register points at 32-bit units, one per position, hence the
        // scale of 4.
        cc.mov(c, ax::dword_ptr(handles[r].g(), i.g(), 2));
        b.assign(out, b.u32_to_f64(Val{Ty::I32, c}));
        cc.bind(outside);
        st.push_back({out, 0, 0});
        break;
      }
      case FastKind::MathCall: st.push_back({math(math_names[f.a], f.b), 0, 0}); break;
      case FastKind::CallInline: case FastKind::CallInlineRecv: {
        const bool with_recv = f.kind == FastKind::CallInlineRecv;
        const std::size_t argc = with_recv ? f.c : f.b;
        // The callee lies below the arguments. It is taken out and the arguments are put back, so
        // that expand() can pop them from the top.
        std::vector<Entry> argv(st.end() - static_cast<std::ptrdiff_t>(argc), st.end());
        st.resize(st.size() - argc);
        Entry callee = pop();
        for (const Entry& e : argv) st.push_back(e);
        auto v = expand(f.a, argc, with_recv ? std::optional<Val>(callee.v) : std::nullopt,
                        with_recv && callee.tag == 6 ? std::optional<std::uint16_t>(callee.reg) : std::nullopt);
        if (!v) {
          rejected = true;
          break;
        }
        st.push_back({*v, 0, 0});
        break;
      }
      case FastKind::JumpIfFalseExit:
        cc.test(st.back().v.g().r32(), st.back().v.g().r32());
        cc.jz(loop_exit);
        break;
      case FastKind::JumpIfFalseInner: {
        // The copies into the target's parameters belong to the taken path, so the jump is skipped
        // around instead of being made conditional.
        asmjit::Label cont = cc.newLabel();
        cc.test(st.back().v.g().r32(), st.back().v.g().r32());
        cc.jnz(cont);
        b.jump(*blocks[f.target], values());
        cc.bind(cont);
        break;
      }
      case FastKind::JumpInner:
        // Backward inner jumps spend budget as well, so a long inner loop cannot run unchecked.
        // Running out here is in the middle of an iteration, which is dropped through inner_exit.
        if (f.target <= p) {
          cc.sub(budget.g(), 1);
          cc.jle(inner_exit);
        }
        b.jump(*blocks[f.target], values());
        open = false;
        break;
      case FastKind::Pop: pop(); break;
      case FastKind::Dup: st.push_back({b.copy(st.back().v), st.back().tag, st.back().reg}); break;
      case FastKind::PopCompletion:
        b.assign(compl_value, pop().v);
        cc.mov(compl_state.g(), 1);
        break;
      // The codes 1 and 2 are the ones run() tests after the call.
      case FastKind::ClearCompletion: cc.mov(compl_state.g(), 2); break;
      case FastKind::Nop: break;
      // The commit point. No guard is emitted in this block, so once it starts the iteration is
      // completed as a whole.
      case FastKind::Back: {
        // The iteration is complete: its element writes stay.
        if (any_set_index) cc.mov(ax::qword_ptr(undo_ptr.g(), 8), 0);
        // Carried out in instruction order, so when two writes hit the same property the later one
        // wins.
        for (PropSlot& s : pslots) {
          asmjit::Label skip = cc.newLabel();
          cc.test(s.pending.g(), s.pending.g());
          cc.jz(skip);
          const Val a[] = {s.object, b.i64(s.slot), s.bits};
          (void)b.call_symbol("tolvar_set_prop", a);
          cc.bind(skip);
        }
        // Cleared for the next iteration, which would otherwise read or repeat these writes.
        for (PropSlot& s : pslots) cc.mov(s.pending.g(), 0);
        // Writing the registers back here, and nowhere else, is what makes an abandoned iteration
        // invisible to the caller.
        for (std::size_t r = 0; r < reg_count; ++r)
          if (ty[r] == TY_NUMBER) cc.mov(ax::ptr(regs_ptr.g(), static_cast<std::int32_t>(r * 8)), canon_bits(nums[r]).g());
        cc.movsd(ax::ptr(cv_ptr.g()), compl_value.x());
        cc.mov(ax::ptr(cs_ptr.g()), compl_state.g());
        cc.add(counter.g(), 1);
        // With a budget of 3 and no inner loop, the third back edge reaches 0 and returns -1,
        // which run() reports as 3 iterations.
        cc.sub(budget.g(), 1);
        cc.jle(back_exit);
        b.jump(*blocks[0], {});
        open = false;
        break;
      }
      default: rejected = true; break;
    }
  }
  // The region was refused during generation. The builder is discarded with nothing mapped, and
  // the tier stays in use.
  if (rejected) return std::nullopt;
  // The iteration that failed the loop test is not counted, and it has stored nothing.
  cc.bind(loop_exit);
  cc.ret(counter.g());
  cc.bind(back_exit);
  {
    Val m1 = b.i64(-1);
    cc.ret(m1.g());
  }
  cc.bind(inner_exit);
  {
    Val m2 = b.i64(-2);
    cc.ret(m2.g());
  }
  cc.bind(guard_fail);
  {
    Val m3 = b.i64(-3);
    cc.ret(m3.g());
  }
  // Also returns nothing when a runtime call could not be emitted earlier, since those failures
  // are recorded in the builder.
  std::unique_ptr<CodeMapping> mapping = b.finish();
  if (!mapping) {
    mark_native_broken(stage_text(b.failed()));
    return std::nullopt;
  }
  NativeLoop out;
  // Points into the mapping, so it is valid as long as code below keeps that mapping alive.
  out.entry = static_cast<char*>(mapping->base()) + b.entry_offset();
  out.code = std::move(mapping);
  out.reg_ty = std::move(ty);
  out.written = std::move(written);
  out.bindings = std::move(bind);
  // The combined list: the slots compiled into property calls index it, including names that come
  // just from inlined bodies.
  out.prop_names = std::move(names);
  out.guards = std::move(guards);
  // The order fixes where run() expects each value address behind the register handles.
  out.direct_props = std::move(direct);
  out.direct_written = std::move(direct_written);
  return out;
}

}  // namespace core_js::jit_native
