// The baseline tier's switches, instruction rendering, the back-edge hook and
// the loop lowering.
#include "core_js/jit/jit.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core_base/debug_text.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/boot_globals.h"
#include "core_js/values/array_props.h"
#include "core_js/values/switches.h"
#include "core_js/jit/tier_marks.h"
#include "region_books.h"

namespace core_js::jit {

using vm::Op;
using vm::OpCode;

thread_local bool TEST_FORCE_OFF = false;

bool jit_enabled() {
  static const bool ON = switches::jit_on();
  return ON;
}

void JitState::announce_native_tier() {
  static std::atomic<bool> ANNOUNCED{false};
  if (ANNOUNCED.exchange(true)) return;
  if (switches::read_var("TOLVAR_JIT_DEBUG") == "1")
    std::fputs("tolvar core-js: native tier active (first hot loop compiled to machine code)\n", stderr);
}

// ---------------------------------------------------------------------------
// Rendering

std::string_view fast_kind_name(FastKind kind) {
  static constexpr std::string_view NAMES[FAST_KIND_COUNT] = {
      "PushNum",       "PushBool",         "PushStrVal",       "TypeOf",          "LoadReg",
      "StoreReg",      "DeclareReg",       "DeclareLetReg",    "Bin",             "Neg",
      "BitNot",        "Not",              "IterArr",          "GetIndex",        "SetIndex",
      "ArrayPush",     "SetProp",          "GetProp",          "MakeObject",      "ArrayLen",
      "JumpIfFalseExit", "JumpIfFalseInner", "JumpInner",      "Back",            "Pop",
      "PopCompletion", "ClearCompletion",  "Dup",              "StrCharCodeAt",   "MathCall",
      "LoadArg",       "LoadLocal",        "StoreLocal",       "DeclareLocal",    "PushUndef",
      "PopVal",        "CallInline",       "CallInlineRecv",   "SelfCall",        "LoadUpvalue",
      "LoadThisProp",  "Nop",              "ToNum",
  };
  return NAMES[static_cast<int>(kind)];
}

namespace {

// A float as a structural debug form prints it: whole numbers with ".0",
// NaN, inf and -inf by name.
std::string float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  std::string s = vm::fmt_number(x);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string FastOp::debug_text() const {
  std::string out(fast_kind_name(kind));
  auto tuple = [&](const std::string& inner) { out += "(" + inner + ")"; };
  switch (kind) {
    case FastKind::PushNum: tuple(float_text(num)); break;
    case FastKind::PushBool: tuple(flag ? "true" : "false"); break;
    case FastKind::PushStrVal: tuple(core_base::debug_quoted(text.view())); break;
    case FastKind::Bin: tuple(std::string(binops::BinOp(bin).name())); break;
    case FastKind::LoadReg: case FastKind::StoreReg: case FastKind::DeclareReg: case FastKind::DeclareLetReg:
    case FastKind::ArrayPush: case FastKind::SetProp: case FastKind::GetProp: case FastKind::ArrayLen:
    case FastKind::LoadArg: case FastKind::LoadLocal: case FastKind::StoreLocal: case FastKind::DeclareLocal:
    case FastKind::SelfCall: case FastKind::LoadUpvalue: case FastKind::LoadThisProp:
      tuple(std::to_string(a));
      break;
    case FastKind::JumpIfFalseInner: case FastKind::JumpInner: tuple(std::to_string(target)); break;
    case FastKind::ToNum: tuple(std::to_string(static_cast<int>(num))); break;
    case FastKind::MakeObject: {
      std::string list = "[";
      if (keys) {
        for (std::size_t i = 0; i < keys->size(); ++i) {
          if (i) list += ", ";
          list += core_base::debug_quoted((*keys)[i].view());
        }
      }
      tuple(list + "], " + (flag ? "true" : "false"));
      break;
    }
    case FastKind::MathCall:
      out += " { method: " + std::to_string(a) + ", argc: " + std::to_string(b) + " }";
      break;
    case FastKind::CallInline:
      out += " { call: " + std::to_string(a) + ", argc: " + std::to_string(b) + " }";
      break;
    case FastKind::CallInlineRecv:
      out += " { call: " + std::to_string(a) + ", prop: " + std::to_string(b) + ", argc: " + std::to_string(c) + " }";
      break;
    default: break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Name routines

std::optional<std::uint16_t> intern_prop(std::string_view text, NameMap& map, std::vector<std::string>& list) {
  if (auto it = map.find(text); it != map.end()) return it->second;
  if (list.size() >= NAME_TABLE_LIMIT) return std::nullopt;
  const auto index = static_cast<std::uint16_t>(list.size());
  list.emplace_back(text);
  map.emplace(std::string(text), index);
  return index;
}

namespace {

bool plain_path_part(std::string_view part) {
  if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
  return part.find_first_of("(). []") == std::string_view::npos;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> simple_method_path(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view object = text.substr(0, dot), method = text.substr(dot + 1);
  if (!plain_path_part(object) || !plain_path_part(method)) return std::nullopt;
  return std::pair{std::string(object), std::string(method)};
}

std::string_view method_segment(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

bool is_math_intrinsic(std::string_view name) { return name != "random" && vm::math_method(name) != nullptr; }

std::optional<std::size_t> scan_const_key_write(std::span<const Op> region, std::size_t i) {
  long balance = 0;
  for (std::size_t j = i + 1; j < region.size(); ++j) {
    switch (region[j].code()) {
      case OpCode::PushNum: case OpCode::PushStr: case OpCode::PushBool: case OpCode::PushUndef: case OpCode::Load:
        ++balance;
        break;
      case OpCode::Store: case OpCode::Neg: case OpCode::Not: case OpCode::IterArr: case OpCode::BitNot:
      case OpCode::GetMember:
        break;
      case OpCode::Declare: case OpCode::DeclareLet: case OpCode::Bin: case OpCode::SetMember: case OpCode::GetIndex:
        --balance;
        break;
      case OpCode::SetIndex:
        if (balance == 1) return j;
        return std::nullopt;
      default: return std::nullopt;
    }
    if (balance < 0) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Whether the method read by the Dup, GetMember before `from` is the callee of a
// CallMethod: scanning on with the stack effects of the ops a region may hold, the
// first op to take the read value must be that call (a compound assignment's
// object Dup, GetMember is taken by a Bin or SetMember instead). An op of no known
// effect keeps the method reading; the region refuses such an op anyway.
bool feeds_method_call(std::span<const Op> region, std::size_t from) {
  std::size_t height = 0;  // values above the read method
  for (std::size_t j = from; j < region.size(); ++j) {
    const Op& op = region[j];
    std::size_t pops = 0, pushes = 1;
    switch (op.code()) {
      case OpCode::PushNum: case OpCode::PushStr: case OpCode::PushBool: case OpCode::PushUndef:
      case OpCode::PushNull: case OpCode::Load: case OpCode::LoadOrUndefined:
        break;
      case OpCode::Dup: pops = 1, pushes = 2; break;
      case OpCode::Store: case OpCode::Neg: case OpCode::Not: case OpCode::IterArr: case OpCode::BitNot:
      case OpCode::Typeof: case OpCode::ToNum: case OpCode::GetMember: case OpCode::JumpIfFalse:
        pops = 1;
        break;
      case OpCode::Declare: case OpCode::DeclareLet: case OpCode::Pop: case OpCode::PopCompletion:
        pops = 1, pushes = 0;
        break;
      case OpCode::PushScope: case OpCode::PopScope: case OpCode::ClearCompletion: case OpCode::Jump:
        pushes = 0;
        break;
      case OpCode::Bin: case OpCode::GetIndex: case OpCode::SetMember: pops = 2; break;
      case OpCode::SetIndex: pops = 3; break;
      case OpCode::Call: pops = op.count() + 1; break;
      case OpCode::CallMethod:
        if (height == op.count()) return true;
        pops = op.count() + 2;
        break;
      case OpCode::MakeObject: pops = op.keys().size(); break;
      default: return true;
    }
    if (pops > height) return false;
    height = height - pops + pushes;
  }
  return false;
}

}  // namespace

std::span<const Op> body_list(const vm::FnDef& def, std::span<const Op> running,
                              std::optional<std::span<const Op>> top) {
  if (def.code) return def.code.frozen();
  return top ? *top : running;
}

// ---------------------------------------------------------------------------
// Loop lowering

namespace {

bool plain_keys(const std::vector<std::optional<RcStr>>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view k = keys[i]->view();
    if (k == "__proto__" || k.starts_with("__get_") || k.starts_with("__set_") || k.starts_with("__proxy_"))
      return false;
    for (std::size_t j = 0; j < i; ++j)
      if (keys[j]->view() == k) return false;
  }
  return true;
}

// The step of a for-of loop past an array read in place (the lowering's
// `(V = __forof_step(R)) !== R || !(D = true)`, up to the test's merge point):
// the end of the position where that expression's value meets the array
// path's. The tiers do not run it: they hand the loop back to the interpreter
// at its head, which steps the iterator itself. Nothing when the ops there
// have another shape or a jump from elsewhere lands inside.
std::optional<std::size_t> for_of_step_end(std::span<const Op> region, std::size_t h, std::size_t i) {
  const std::size_t len = region.size();
  if (i + 8 >= len) return std::nullopt;
  const Op& call = region[i + 2];
  if (region[i + 1].code() != OpCode::Load || call.code() != OpCode::Call || call.count() != 1 || !call.callee() ||
      call.callee()->view() != "__forof_step" || region[i + 3].code() != OpCode::Store ||
      region[i + 4].code() != OpCode::Load || region[i + 5].code() != OpCode::Bin ||
      region[i + 6].code() != OpCode::JumpIfFalse || region[i + 7].code() != OpCode::Jump)
    return std::nullopt;
  const std::size_t merge = region[i + 7].target();
  if (merge < h + i + 8 || merge - h >= len) return std::nullopt;
  const std::size_t end = merge - h;  // relative
  for (std::size_t j = 0; j < len; ++j) {
    const OpCode c = region[j].code();
    if ((c != OpCode::Jump && c != OpCode::JumpIfFalse) || (j >= i && j < end)) continue;
    const std::size_t t = region[j].target();
    if (t > h + i && t < h + end) return std::nullopt;
  }
  if (region[end].code() != OpCode::JumpIfFalse) return std::nullopt;
  return end;
}

bool reads_register(const FastOp& f, std::uint16_t r) {
  return (f.kind == FastKind::LoadReg || f.kind == FastKind::StoreReg || f.kind == FastKind::DeclareReg ||
          f.kind == FastKind::DeclareLetReg) &&
         f.a == r;
}

}  // namespace

std::optional<JitLoop> analyze(std::span<const Op> ops, std::size_t h, std::size_t p) {
  const std::span<const Op> region = ops.subspan(h, p - h + 1);
  const std::size_t len = region.size();
  JitLoop loop;
  NameMap regs, maths, props, calls;
  std::vector<std::uint8_t> skip(len, 0);
  std::vector<std::optional<std::uint16_t>> get_key(len), set_key(len);
  std::vector<std::uint16_t> declared;
  std::vector<std::pair<std::uint16_t, std::size_t>> lets;
  int depth = 0;
  bool inner_jump = false;
  std::size_t max_jump_target = 0;  // of the inner jumps so far
  loop.code.reserve(len);

  auto reg = [&](std::string_view name) { return intern_prop(name, regs, loop.reg_names); };
  auto prop = [&](std::string_view name) { return intern_prop(name, props, loop.prop_names); };

  for (std::size_t i = 0; i < len; ++i) {
    const Op& op = region[i];
    std::optional<FastOp> out;
    switch (op.code()) {
      case OpCode::PushNum: out = FastOp::push_num(op.number()); break;
      case OpCode::PushBool: out = FastOp::push_bool(op.flag()); break;
      case OpCode::PushUndef: out = FastOp::simple(FastKind::PushUndef); break;
      case OpCode::PushStr: {
        const std::string_view s = op.str().view();
        if (vm::is_identifier_like(s) && i + 1 < len && region[i + 1].code() == OpCode::GetIndex) {
          auto k = prop(s);
          if (!k) return std::nullopt;
          get_key[i + 1] = *k;
          out = FastOp::simple(FastKind::Nop);
        } else if (auto j = vm::is_identifier_like(s) ? scan_const_key_write(region, i) : std::nullopt) {
          auto k = prop(s);
          if (!k) return std::nullopt;
          set_key[*j] = *k;
          out = FastOp::simple(FastKind::Nop);
        } else {
          out = FastOp::push_str(op.str());
        }
        break;
      }
      case OpCode::Load: {
        const std::string_view x = op.str().view();
        if (x == "__forof_step") {
          if (auto end = for_of_step_end(region, h, i)) {
            // A false test that leaves the loop (the value stays for the test's
            // merge point), then nothing up to that point.
            loop.code.push_back(FastOp::push_bool(false));
            loop.code.push_back(FastOp::simple(FastKind::JumpIfFalseExit));
            while (loop.code.size() < *end) loop.code.push_back(FastOp::simple(FastKind::Nop));
            i = *end - 1;
            continue;
          }
        }
        if (x == "Math" && i + 2 < len && region[i + 1].code() == OpCode::Dup &&
            region[i + 2].code() == OpCode::GetMember && is_math_intrinsic(region[i + 2].str().view())) {
          skip[i + 1] = skip[i + 2] = 1;
          out = FastOp::simple(FastKind::Nop);
          break;
        }
        auto r = reg(x);
        if (!r) return std::nullopt;
        out = FastOp::with(FastKind::LoadReg, *r);
        break;
      }
      case OpCode::LoadOrUndefined: {
        // `typeof x`: the region reads the variable from its register, and a
        // name bound nowhere keeps the region from running at all.
        auto r = reg(op.str().view());
        if (!r) return std::nullopt;
        out = FastOp::with(FastKind::LoadReg, *r);
        break;
      }
      case OpCode::Store: {
        auto r = reg(op.str().view());
        if (!r) return std::nullopt;
        out = FastOp::with(FastKind::StoreReg, *r);
        break;
      }
      case OpCode::Declare: {
        auto r = reg(op.str().view());
        if (!r) return std::nullopt;
        declared.push_back(*r);
        out = FastOp::with(FastKind::DeclareReg, *r);
        break;
      }
      case OpCode::DeclareLet: {
        auto r = reg(op.str().view());
        if (!r) return std::nullopt;
        bool seen = false;
        for (const auto& l : lets) seen = seen || l.first == *r;
        if (!seen) {
          // No path may pass the declaration by: every jump before it lands at
          // or before it.
          if (depth >= 2 || (inner_jump && max_jump_target > i)) return std::nullopt;
          lets.emplace_back(*r, i);
        }
        out = FastOp::with(FastKind::DeclareLetReg, *r);
        break;
      }
      case OpCode::PushScope: ++depth; out = FastOp::simple(FastKind::Nop); break;
      case OpCode::PopScope: --depth; out = FastOp::simple(FastKind::Nop); break;
      case OpCode::Pop: out = FastOp::simple(FastKind::Pop); break;
      case OpCode::PopCompletion: out = FastOp::simple(FastKind::PopCompletion); break;
      case OpCode::ClearCompletion: out = FastOp::simple(FastKind::ClearCompletion); break;
      case OpCode::Neg: out = FastOp::simple(FastKind::Neg); break;
      case OpCode::Not: out = FastOp::simple(FastKind::Not); break;
      case OpCode::IterArr: out = FastOp::simple(FastKind::IterArr); break;
      case OpCode::BitNot: out = FastOp::simple(FastKind::BitNot); break;
      case OpCode::Bin: out = FastOp::binary(op.binop()); break;
      case OpCode::Typeof: out = FastOp::simple(FastKind::TypeOf); break;
      case OpCode::ToNum: out = FastOp::to_num(op.is_numeric_update() ? op.numeric_step() : 0); break;
      case OpCode::JumpIfFalse: {
        const std::size_t t = op.target();
        if (t > p) out = FastOp::simple(FastKind::JumpIfFalseExit);
        else if (t >= h) out = FastOp::jump(FastKind::JumpIfFalseInner, t - h);
        else return std::nullopt;
        break;
      }
      case OpCode::Jump: {
        const std::size_t t = op.target();
        if (i + 1 == len) out = FastOp::simple(FastKind::Back);
        else if (t >= h && t <= p) out = FastOp::jump(FastKind::JumpInner, t - h);
        else return std::nullopt;
        break;
      }
      case OpCode::Call: {
        const auto callee = op.callee();
        if (!callee || op.count() > 65'535) return std::nullopt;
        auto k = intern_prop(callee->view(), calls, loop.call_names);
        if (!k) return std::nullopt;
        out = FastOp::with(FastKind::CallInline, *k, static_cast<std::uint16_t>(op.count()));
        break;
      }
      case OpCode::CallMethod: {
        const auto callee = op.callee();
        if (!callee) return std::nullopt;
        const std::string_view t = callee->view();
        const std::size_t n = op.count();
        const std::string_view segment = method_segment(t);
        if (t.size() >= 5 && t.starts_with("Math.") && t.substr(5) != "random" && vm::math_method(t.substr(5))) {
          if (n > 65'535) return std::nullopt;
          auto m = intern_prop(t.substr(5), maths, loop.math_names);
          if (!m) return std::nullopt;
          out = FastOp::with(FastKind::MathCall, *m, static_cast<std::uint16_t>(n));
        } else if (n == 1 && segment == "charCodeAt") {
          out = FastOp::simple(FastKind::StrCharCodeAt);
        } else if (auto path = simple_method_path(t); path && n >= 1 && n <= 65'535 && segment == "push") {
          out = FastOp::with(FastKind::ArrayPush, static_cast<std::uint16_t>(n));
        } else if (path && n <= 65'535) {
          auto k = intern_prop(t, calls, loop.call_names);
          if (!k) return std::nullopt;
          auto m = prop(path->second);
          if (!m) return std::nullopt;
          out = FastOp::with(FastKind::CallInlineRecv, *k, *m, static_cast<std::uint16_t>(n));
        } else {
          return std::nullopt;
        }
        break;
      }
      case OpCode::Dup:
        if (skip[i]) {
          out = FastOp::simple(FastKind::Nop);
        } else if (i + 1 < len && region[i + 1].code() == OpCode::GetMember &&
                   (region[i + 1].str().view() == "charCodeAt" || (i > 0 && region[i - 1].code() == OpCode::Load)) &&
                   feeds_method_call(region, i + 2)) {
          skip[i + 1] = 1;
          out = FastOp::simple(FastKind::Nop);
        } else {
          out = FastOp::simple(FastKind::Dup);
        }
        break;
      case OpCode::GetMember: {
        if (skip[i]) {
          out = FastOp::simple(FastKind::Nop);
          break;
        }
        const std::string_view x = op.str().view();
        auto k = prop(x);
        if (!k) return std::nullopt;
        out = FastOp::with(x == "length" ? FastKind::ArrayLen : FastKind::GetProp, *k);
        break;
      }
      case OpCode::SetMember: {
        auto k = prop(op.str().view());
        if (!k) return std::nullopt;
        out = FastOp::with(FastKind::SetProp, *k);
        break;
      }
      case OpCode::GetIndex:
        out = get_key[i] ? FastOp::with(FastKind::GetProp, *get_key[i]) : FastOp::simple(FastKind::GetIndex);
        break;
      case OpCode::SetIndex:
        out = set_key[i] ? FastOp::with(FastKind::SetProp, *set_key[i]) : FastOp::simple(FastKind::SetIndex);
        break;
      case OpCode::MakeObject: {
        const auto& keys = op.keys();
        for (const auto& k : keys)
          if (!k) return std::nullopt;
        auto texts = std::make_shared<std::vector<RcStr>>();
        for (const auto& k : keys) texts->push_back(*k);
        FastOp f = FastOp::simple(FastKind::MakeObject);
        f.flag = plain_keys(keys);
        f.keys = std::move(texts);
        out = std::move(f);
        break;
      }
      default: return std::nullopt;
    }
    if (out->kind == FastKind::JumpIfFalseInner || out->kind == FastKind::JumpInner) {
      inner_jump = true;
      max_jump_target = std::max<std::size_t>(max_jump_target, out->target);
    }
    loop.code.push_back(std::move(*out));
  }

  for (const auto& [r, at] : lets) {
    for (std::size_t j = 0; j < at; ++j)
      if (reads_register(loop.code[j], r)) return std::nullopt;
    for (std::uint16_t d : declared)
      if (d == r) return std::nullopt;
  }
  loop.var_regs.assign(loop.reg_names.size(), 0);
  loop.let_regs.assign(loop.reg_names.size(), 0);
  for (std::uint16_t d : declared) loop.var_regs[d] = 1;
  for (const auto& l : lets) loop.let_regs[l.first] = 1;
  for (const Op& op : region) {
    const OpCode c = op.code();
    if (c == OpCode::Store || c == OpCode::Declare || c == OpCode::DeclareLet) loop.written_names.emplace(op.str().view());
  }
  loop.source.assign(region.begin(), region.end());
  return loop;
}

// ---------------------------------------------------------------------------
// The back-edge hook

namespace {

// Whether two ops are the same code: the same kind and operands, where texts
// count as the same only when they are one shared text (the kept copies hold
// the texts of the old list alive, so a new list cannot share their address).
bool same_op(const Op& a, const Op& b) {
  if (a.code() != b.code()) return false;
  switch (a.code()) {
    case OpCode::PushNum: {
      const double x = a.number(), y = b.number();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case OpCode::PushBool: return a.flag() == b.flag();
    case OpCode::PushStr: case OpCode::Load: case OpCode::Store: case OpCode::Declare: case OpCode::DeclareLet:
    case OpCode::GetMember: case OpCode::SetMember:
      return a.str().id() == b.str().id();
    case OpCode::Bin: return a.binop() == b.binop();
    case OpCode::JumpIfFalse: case OpCode::Jump: return a.target() == b.target();
    case OpCode::Call: case OpCode::CallMethod: {
      const auto x = a.callee(), y = b.callee();
      return a.count() == b.count() && x.has_value() == y.has_value() && (!x || x->id() == y->id());
    }
    case OpCode::MakeObject: {
      const auto &x = a.keys(), &y = b.keys();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].has_value() != y[i].has_value() || (x[i] && x[i]->id() != y[i]->id())) return false;
      return true;
    }
    default: return true;
  }
}

bool same_source(const JitLoop& loop, std::span<const Op> ops, std::size_t head) {
  if (head + loop.source.size() > ops.size()) return false;
  for (std::size_t i = 0; i < loop.source.size(); ++i)
    if (!same_op(loop.source[i], ops[head + i])) return false;
  return true;
}

void dump_region(std::span<const Op> ops, std::size_t h, std::size_t p) {
  std::string out = "tolvar core-js: tier-1 region [" + std::to_string(h) + "..=" + std::to_string(p) + "]\n";
  for (std::size_t i = h; i <= p; ++i) {
    char index[32];
    std::snprintf(index, sizeof index, "%3zu", i - h);
    out += "  <" + std::string(index) + "> " + ops[i].debug_text() + "\n";
  }
  std::fputs(out.c_str(), stderr);
}

}  // namespace


// ---------------------------------------------------------------------------
// The native tier at the back edge

namespace {

bool debug_is(const char* level) { return switches::read_var("TOLVAR_JIT_DEBUG") == level; }

std::optional<Value> lookup(std::string_view name, const core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  if (scope) {
    if (auto found = env::Env::resolve_depth(scope, name)) return std::move(found->second);
  }
  if (auto it = globals.find(name); it != globals.end()) return it->second;
  return std::nullopt;
}

std::string quoted_list(std::span<const std::string> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += core_base::debug_quoted(names[i]);
  }
  return out + "]";
}

// The native attempt: Compiled or Rejected.
void native_attempt(JitLoop& loop, std::span<const Op> ops, std::optional<std::span<const Op>> top,
                    const core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  loop.native.kind = NativeState::Kind::Rejected;
  if (!jit_native::native_enabled() || jit_native::NATIVE_BROKEN.load()) return;
  if (scope && scope_chain_has_with(scope)) return;
  std::vector<InlineBody> bodies;
  if (!loop.call_names.empty()) {
    auto resolved = resolve_inline_bodies(loop.call_names, ops, top, globals, scope, loop.written_names);
    if (!resolved) return;
    bodies = std::move(*resolved);
  }
  std::vector<std::uint8_t> hints;
  for (const std::string& name : loop.reg_names) {
    std::uint8_t hint = jit_native::TY_NUMBER;
    if (auto v = lookup(name, globals, scope)) {
      if (auto view = typed_arrays::view_pin(*v); view && view->kind.code <= 8) hint = view->kind.code;
    }
    hints.push_back(hint);
  }
  if (debug_is("2")) {
    std::string line = "  regs " + quoted_list(loop.reg_names) + " ta_hints [";
    for (std::size_t i = 0; i < hints.size(); ++i) line += (i ? ", " : "") + std::to_string(hints[i]);
    line += "]\n";
    std::fputs(line.c_str(), stderr);
  }
  auto compiled = jit_native::compile(loop.code, loop.reg_names.size(), loop.math_names, bodies, hints, loop.prop_names);
  if (!compiled) {
    if (debug_is("2")) {
      std::string out = "tolvar core-js: native tier REJECTED a loop (" + std::to_string(loop.code.size()) + " ops, " +
                        std::to_string(loop.reg_names.size()) + " regs)\n";
      for (std::size_t i = 0; i < loop.code.size(); ++i) {
        char index[32];
        std::snprintf(index, sizeof index, "%3zu", i);
        out += "  [" + std::string(index) + "] " + loop.code[i].debug_text() + "\n";
      }
      std::fputs(out.c_str(), stderr);
    }
    return;
  }
  loop.native.kind = NativeState::Kind::Compiled;
  loop.native.loop = std::make_shared<jit_native::NativeLoop>(std::move(*compiled));
  loop.native.inlined_defs.clear();
  for (const InlineBody& b : bodies) loop.native.inlined_defs.push_back(b.def);
  JitState::announce_native_tier();
}

// The objects whose property writes native code leaves to the interpreter;
// the global object first.
std::vector<const void*> protected_objects(const core_base::FxStringMap<Value>& globals) {
  std::vector<const void*> out;
  auto g = globals.find("globalThis");
  out.push_back(g != globals.end() && g->second.is_object() ? g->second.props().id() : nullptr);
  if (auto m = globals.find("Math"); m != globals.end() && m->second.is_object()) out.push_back(m->second.props().id());
  for (const char* ctor : {"Array", "String", "Object"})
    if (auto proto = vm::builtin_prototype(ctor); proto && proto->is_object()) out.push_back(proto->props().id());
  return out;
}

constexpr std::uint64_t ELEMENT_SIZE[] = {1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8};

// The native run; nothing when the entry falls back to the region
// interpreter (with `completion` as it now stands). `string_units` counts
// the code units of the string registers, which each run converts first.
std::optional<BackEdgeOutcome> try_native(JitLoop& loop, core_base::FxStringMap<Value>& globals, std::uint64_t& steps,
                                          const EnvRc& scope, Value& completion, std::size_t& string_units) {
  const jit_native::NativeLoop& nl = *loop.native.loop;
  if (!nl.prop_names.empty()) jit_native::install_prop_names(nl.prop_names, protected_objects(globals));
  if (!loop.math_names.empty() && !resolve_math(loop.math_names, globals, scope)) return std::nullopt;
  std::optional<LoadedRegs> loaded = load_regs(loop.reg_names, loop.var_regs, loop.let_regs, globals, scope);
  if (!loaded || loaded->values.size() != nl.reg_ty.size()) return std::nullopt;
  const std::size_t n = nl.reg_ty.size();
  const std::vector<Value>& vals = loaded->values;
  // Aliasing.
  std::vector<std::pair<const void*, bool>> storages;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint8_t t = nl.reg_ty[r];
    const void* id = nullptr;
    if (t <= 10) {
      auto view = typed_arrays::view_pin(vals[r]);
      if (!view) return std::nullopt;
      id = &*view->pin.bytes.borrow();  // the buffer's byte vector
    } else if (t == jit_native::TY_ARRAY) {
      if (!vals[r].is_array()) return std::nullopt;
      id = vals[r].array_data().id();
    } else {
      continue;
    }
    const bool w = r < nl.written.size() && nl.written[r];
    for (const auto& [other, other_written] : storages)
      if (other == id && (w || other_written)) return std::nullopt;
    storages.emplace_back(id, w);
  }
  // Register file.
  std::vector<std::uint64_t> numbers(n, 0), handles(n, 0);
  std::vector<std::int64_t> lengths(n, 0);
  std::vector<std::unique_ptr<value_repr::ArrayRc::RefMut>> array_mut;
  std::vector<std::unique_ptr<value_repr::ArrayRc::Ref>> array_ref;
  std::vector<std::vector<std::uint32_t>> strings;
  strings.reserve(n);
  struct Window {
    std::size_t reg;
    typed_arrays::PinnedView view;
  };
  std::vector<Window> windows;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint8_t t = nl.reg_ty[r];
    const Value& v = vals[r];
    const bool w = r < nl.written.size() && nl.written[r];
    if (t == jit_native::TY_NUMBER) {
      if (r < loop.let_regs.size() && loop.let_regs[r]) continue;
      if (!v.is_number()) return std::nullopt;
      numbers[r] = v.bits();
    } else if (t == jit_native::TY_ARRAY) {
      if (!v.is_array()) return std::nullopt;
      const value_repr::ArrayRc& a = v.array_data();
      // A frozen array's elements stay as they are: its writes are the interpreter's to refuse.
      if (w && array_props::frozen(a)) return std::nullopt;
      value_repr::RcHeader* h = a.header();
      if (w ? h->borrows != 0 : h->borrows < 0) return std::nullopt;
      if (w) array_mut.push_back(std::make_unique<value_repr::ArrayRc::RefMut>(h));
      else array_ref.push_back(std::make_unique<value_repr::ArrayRc::Ref>(h));
      const std::vector<Value>& elems = a.frozen();
      handles[r] = reinterpret_cast<std::uint64_t>(elems.data());
      lengths[r] = static_cast<std::int64_t>(elems.size());
    } else if (t <= 10) {
      auto view = typed_arrays::view_pin(v);
      if (!view || view->kind.code != t) return std::nullopt;
      windows.push_back({r, std::move(*view)});
    } else if (t == jit_native::TY_FUNCTION) {
      const auto& b = r < nl.bindings.size() ? nl.bindings[r] : std::nullopt;
      if (!b || *b >= loop.native.inlined_defs.size() || !v.is_function() ||
          !v.fn_def().ptr_eq(loop.native.inlined_defs[*b]))
        return std::nullopt;
    } else if (t == jit_native::TY_STRING) {
      if (!v.is_str()) return std::nullopt;
      // The code units; one 0 for the empty string, so that
      // the handle is a valid address.
      CharCache cache;
      str_chars(cache, v.str());
      strings.push_back(std::move(cache.chars));
      string_units += strings.back().size();
      if (strings.back().empty()) strings.back().push_back(0);
      handles[r] = reinterpret_cast<std::uint64_t>(strings.back().data());
      lengths[r] = v.str().view().empty() ? 0 : static_cast<std::int64_t>(strings.back().size());
    } else if (t == jit_native::TY_OBJECT) {
      if (!v.is_object()) return std::nullopt;
      handles[r] = v.bits();
    }
  }
  // Method guards.
  for (const jit_native::MethodGuard& g : nl.guards) {
    const Value& v = vals[g.reg];
    if (!v.is_object() || g.body >= loop.native.inlined_defs.size()) return std::nullopt;
    auto list = v.props().borrow();
    bool ok = false;
    for (const auto& [k, value] : *list) {
      if (k.view() != g.name) continue;
      ok = value.is_function() && value.fn_def().ptr_eq(loop.native.inlined_defs[g.body]);
      break;
    }
    if (!ok) return std::nullopt;
  }
  // Typed-array windows.
  std::vector<bytes::SharedBytes::RefMut> buffer_mut;
  std::vector<bytes::SharedBytes::Ref> buffer_ref;
  for (Window& win : windows) {
    std::uint64_t byte_len = 0, end = 0;
    if (__builtin_mul_overflow(win.view.length, ELEMENT_SIZE[win.view.kind.code], &byte_len) ||
        __builtin_add_overflow(win.view.byte_offset, byte_len, &end))
      return std::nullopt;
    const bool w = win.reg < nl.written.size() && nl.written[win.reg];
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (w) {
      auto m = win.view.pin.bytes.try_borrow_mut();
      if (!m) return std::nullopt;
      data = (*m)->data();
      size = (*m)->size();
      buffer_mut.push_back(std::move(*m));
    } else {
      auto m = win.view.pin.bytes.try_borrow();
      if (!m) return std::nullopt;
      data = const_cast<std::uint8_t*>((*m)->data());
      size = (*m)->size();
      buffer_ref.push_back(*m);
    }
    if (size < end) return std::nullopt;
    handles[win.reg] = reinterpret_cast<std::uint64_t>(data + win.view.byte_offset);
    lengths[win.reg] = static_cast<std::int64_t>(win.view.length);
  }
  // Properties reached through their value's address.
  handles.resize(n + nl.direct_props.size(), 0);
  for (std::size_t k = 0; k < nl.direct_props.size(); ++k) {
    const auto [r, slot] = nl.direct_props[k];
    if (r >= n || nl.reg_ty[r] != jit_native::TY_OBJECT) return std::nullopt;
    std::uint64_t* at = jit_native::direct_prop_slot(static_cast<std::int64_t>(handles[r]), slot,
                                                     k < nl.direct_written.size() && nl.direct_written[k]);
    if (!at) return std::nullopt;
    handles[n + k] = reinterpret_cast<std::uint64_t>(at);
  }
  // Running.
  auto write_back = [&] {
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t r = 0; r < n; ++r)
      out.push_back(nl.reg_ty[r] == jit_native::TY_NUMBER ? Value::number(std::bit_cast<double>(numbers[r])) : vals[r]);
    std::vector<RegBinding> bindings = loaded->bindings;
    for (std::size_t r = 0; r < bindings.size(); ++r)
      if (!loop.written_names.contains(loop.reg_names[r])) bindings[r].kind = 2;
    array_mut.clear();
    array_ref.clear();
    buffer_mut.clear();
    buffer_ref.clear();
    flush_regs(loop.reg_names, bindings, out, globals, scope);
  };
  auto budget_of = [&]() -> std::int64_t {
    return steps >= STEP_BUDGET ? 0 : static_cast<std::int64_t>((STEP_BUDGET - steps) / 8);
  };
  // The step limit: as for the region interpreter, the interpreter goes on
  // at the loop head with its counter past the limit and stops at its next op
  // with its own error (which names the script and line, and which a script
  // cannot catch), as if it had run the loop itself.
  auto step_limit = [&] {
    steps = std::max<std::uint64_t>(steps, STEP_BUDGET + 1);
    return BackEdgeOutcome{BackEdgeOutcome::Kind::Ran, completion};
  };
  for (;;) {
    const std::int64_t budget = budget_of();
    if (budget <= 0) {
      write_back();
      return step_limit();
    }
    jit_native::NativeRunResult r = nl.run(numbers.data(), handles.data(), lengths.data(), budget);
    if (r.completion_state == 1) completion = Value::number(r.completion);
    else if (r.completion_state == 2) completion = Value();
    if (r.outcome == 1 || r.outcome == 0) {
      // Both outcomes charge 8 steps per iteration run, so that an endless
      // native loop meets the step limit as it does in the interpreter.
      const std::uint64_t iterations = static_cast<std::uint64_t>(std::max<std::int64_t>(r.count, 0));
      steps = iterations > (UINT64_MAX - steps) / 8 ? UINT64_MAX : steps + 8 * iterations;
      if (r.outcome == 1) continue;
      write_back();
      return BackEdgeOutcome{BackEdgeOutcome::Kind::Ran, std::move(completion)};
    }
    if (r.outcome == 2) {
      write_back();
      return step_limit();
    }
    write_back();
    loop.native = NativeState{NativeState::Kind::Rejected, nullptr, {}};
    return std::nullopt;
  }
}

// The cost model of a tier run, in interpreter steps' worth of work. It is
// counted, never timed, so that the same program makes the same decisions
// whatever the machine's load; the weights are calibrated on instruction
// counts of the interpreter and the tiers.
//
// Setting up a run (reading the registers from their scopes, resolving Math
// and inlined bodies, writing the registers back) costs about this many
// interpreter steps.
constexpr double ENTRY_COST = 300;
// One region op costs about one interpreter op: the region interpreter pays
// where it inlines calls and its fused forms apply, not on plain code.
constexpr double REGION_STEP_COST = 1.0;
// An iteration of a native loop costs a small share of the interpreter's time
// for the ops it stands for.
constexpr double NATIVE_STEP_COST = 0.05;
// A native run first converts its string registers to code units: about this
// much per unit.
constexpr double STRING_UNIT_COST = 0.5;
// A loop's first run is judged once it stood for this many steps (or lost
// more than two set-ups); after that every run is.
constexpr double JUDGED_STEPS = 1'000;
// Compiling a loop to native code costs as much as thousands of interpreter
// steps. A loop whose string registers would cost a native run more than its
// set-up to convert at each entry is compiled only once its region runs showed
// (JitLoop::probe) that its entries pay for that: one run that filled a probe
// slice, or a whole entry that stood for more than the set-up and the
// conversion. The loop's runs are not judged while the decision waits, which
// takes at most this many runs (the last one compiles).
constexpr std::uint32_t PROBE_RUNS = 3;
constexpr std::uint64_t PROBE_SLICE = 1'000;
// The most a loop's balance keeps of what its runs saved, so that a loop that
// paid once and stopped paying leaves after losing at most this much.
constexpr double BALANCE_CAP = 10'000;
// A region run goes on for at most this many steps before it hands the loop
// back to the interpreter at its head (which enters the tier again at the
// next back edge), so that a long loop is judged while it runs; a loop's
// first run is judged after a short slice, so that a region that does not
// pay costs little.
constexpr std::uint64_t REGION_SLICE = 50'000;
constexpr std::uint64_t FIRST_SLICE = 2'000;

// Books one tier run of a loop: native iterations are worth the loop's length
// in interpreter steps each, region steps one each; a region run's slow paths
// and the steps of an iteration it gave back (which the interpreter runs
// again) are charged on top. The loop's `tier_steps` keeps the balance: the
// interpreter steps its runs stood for less what they cost (up to
// BALANCE_CAP), so that a loop leaves the tier once its runs cost more than
// the interpreter would have.
struct RunBook {
  JitLoop& loop;
  std::uint64_t& steps;
  std::size_t length;
  std::uint64_t start_steps = steps;
  std::uint64_t native_steps = steps;
  // Set-up work beyond ENTRY_COST (string registers converted).
  double setup = 0;

  void native_done(std::uint64_t now_steps) { native_steps = now_steps; }

  // True when the loop should leave the tier (its back edge is then refused
  // for good; the loop itself did not fail).
  bool judge(const RegionBooks* region) {
    const double native = static_cast<double>(native_steps - start_steps) / 8.0 * static_cast<double>(length);
    const std::uint64_t region_steps = steps >= native_steps ? steps - native_steps : 0;
    const double ran = static_cast<double>(region_steps);
    const double redone = region ? static_cast<double>(std::min(region->redone, region_steps)) : 0;
    const double extra = region ? static_cast<double>(region->extra) : 0;
    const double cost = ENTRY_COST + setup + NATIVE_STEP_COST * native + REGION_STEP_COST * ran + extra + redone;
    const double stood = native + ran - redone;
    ++loop.entries;
    loop.tier_steps = std::min(loop.tier_steps + stood - cost, BALANCE_CAP);
    if (loop.native.kind == NativeState::Kind::Untried) return false;
    // A short first run (the loop may have been entered near its end) is
    // judged only when it lost more than two set-ups.
    if (steps > STEP_BUDGET) return false;
    if (loop.entries < 2 && stood < JUDGED_STEPS && loop.tier_steps > -2 * ENTRY_COST) return false;
    return loop.tier_steps < 0;
  }
};

// The code units a native run of the loop would convert at its entry: the
// string registers' lengths as they stand (bytes, a bound on the units).
std::size_t string_register_units(const JitLoop& loop, const core_base::FxStringMap<Value>& globals,
                                  const EnvRc& scope) {
  std::size_t units = 0;
  for (const std::string& name : loop.reg_names)
    if (auto v = lookup(name, globals, scope); v && v->is_str()) units += v->str().view().size();
  return units;
}

// Whether the loop's native compile is due (see PROBE_RUNS); marks the loop
// Rejected when its whole entries cannot pay for a native run's set-up.
bool native_due(JitLoop& loop, const core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  // Without the native tier the attempt only marks the loop Rejected.
  if (!jit_native::native_enabled() || jit_native::NATIVE_BROKEN.load()) return true;
  const double strings = STRING_UNIT_COST * static_cast<double>(string_register_units(loop, globals, scope));
  if (strings <= ENTRY_COST) return true;
  if (loop.entries == 0) return false;
  if (loop.probe == JitLoop::Probe::Long || loop.entries >= PROBE_RUNS) return true;
  // The first run may have begun in the middle of an entry; the second ran
  // a whole one (but its first iteration).
  if (loop.probe != JitLoop::Probe::Short || loop.entries < 2) return false;
  const double gain = static_cast<double>(loop.probe_steps) * (1.0 - NATIVE_STEP_COST);
  if (gain > ENTRY_COST + strings) return true;
  loop.native.kind = NativeState::Kind::Rejected;
  return false;
}

}  // namespace

ListTier& JitState::tier_of(std::span<const Op> ops) {
  if (ops.data() == last_list_ && last_->size == ops.size()) return *last_;
  if (lists.size() >= MAX_LISTS && !lists.contains(ops.data())) lists.clear();
  ListTier& t = lists[ops.data()];
  // A list of another length at the address of one that died: start afresh.
  if (t.size != ops.size()) t = ListTier{ops.size(), {}, {}};
  last_list_ = ops.data();
  last_ = &t;
  return t;
}

BackEdgeOutcome JitState::on_backedge(std::span<const Op> ops, std::size_t h, std::size_t p,
                                      core_base::FxStringMap<Value>& globals, std::uint64_t& steps, EnvRc& scope,
                                      Value completion, std::optional<std::span<const Op>> top) {
  if (TEST_FORCE_OFF) return {};
  ListTier& t = tier_of(ops);
  if (t.counters.size() < p + 1) t.counters.resize(p + 1, 0);
  std::int32_t& c = t.counters[p];
  // A refused back edge: its counter says so, and the jump op carries the
  // mark, which spares the interpreter the call from then on.
  auto refuse = [&]() -> BackEdgeOutcome {
    t.counters[p] = -1;
    if (p < ops.size()) mark_back_edge_refused(ops[p]);
    return {};
  };
  if (c == -1) return refuse();
  if (c >= 0 && c <= 30) {
    ++c;
    return {};
  }
  if (c != -2) {
    if (!(h < p && p < ops.size() && ops[p].code() == OpCode::Jump && ops[p].target() == h)) return refuse();
    if (switches::read_var("TOLVAR_JIT_DEBUG") == "3") dump_region(ops, h, p);
    std::optional<JitLoop> lowered = analyze(ops, h, p);
    if (!lowered) return refuse();
    t.loops.insert_or_assign(h, std::move(*lowered));
    c = -2;
  }
  auto it = t.loops.find(h);
  if (it == t.loops.end() || !same_source(it->second, ops, h)) {
    // Code of a list that is gone: count this list's loop from the start.
    if (it != t.loops.end()) t.loops.erase(it);
    c = 0;
    return {};
  }
  JitLoop& loop = it->second;
  if (loop.failed) return refuse();
  if (loop.native.kind == NativeState::Kind::Untried) {
    if (native_due(loop, globals, scope)) native_attempt(loop, ops, top, globals, scope);
    // The probes' books, unjudged while the decision waited, judge a loop
    // that native code will not run.
    if (loop.native.kind == NativeState::Kind::Rejected && loop.tier_steps < 0) return refuse();
  }
  // The run is booked against the interpreter's work for the same steps
  // (RunBook); a loop whose runs cost more leaves the tier for good.
  RunBook book{loop, steps, p - h + 1};
  if (loop.native.kind == NativeState::Kind::Compiled) {
    std::size_t string_units = 0;
    auto done = try_native(loop, globals, steps, scope, completion, string_units);
    book.setup += STRING_UNIT_COST * static_cast<double>(string_units);
    if (done) {
      book.native_done(steps);
      if (book.judge(nullptr)) refuse();
      return std::move(*done);
    }
  }
  book.native_done(steps);
  // The region runs against a counter that reaches the step limit at the end
  // of its slice, when the task's budget has room for more than a slice.
  const bool probing = loop.native.kind == NativeState::Kind::Untried;
  const std::uint64_t slice = probing ? PROBE_SLICE : loop.entries == 0 ? FIRST_SLICE : REGION_SLICE;
  const bool sliced = steps < STEP_BUDGET && STEP_BUDGET - steps > slice;
  const std::uint64_t slice_start = STEP_BUDGET - slice;
  std::uint64_t slice_steps = sliced ? slice_start : steps;
  RegionBooks books;
  LoopRun run = run_loop_booked(loop, ops, top, globals, slice_steps, scope, std::move(completion), books);
  bool slice_spent = false;
  if (sliced) {
    slice_spent = slice_steps > STEP_BUDGET;
    steps += std::min<std::uint64_t>(slice_steps, STEP_BUDGET) - slice_start;
  } else {
    steps = slice_steps;
  }
  if (probing) {
    loop.probe = slice_spent && run.outcome == 1 ? JitLoop::Probe::Long
                 : run.outcome == 0              ? JitLoop::Probe::Short
                                                 : JitLoop::Probe::None;
    loop.probe_steps = steps - book.start_steps;
  }
  if (book.judge(&books)) refuse();
  // The end of a slice: the interpreter goes on at the loop head.
  if (slice_spent && run.outcome == 1) return {BackEdgeOutcome::Kind::Ran, std::move(run.value)};
  switch (run.outcome) {
    case 0: return {BackEdgeOutcome::Kind::Ran, std::move(run.value)};
    case 2: return {BackEdgeOutcome::Kind::Threw, std::move(run.value)};
    default:
      // The step limit: the interpreter goes on at the loop head and stops at
      // its next op with its own error, as if it had run the loop itself.
      if (steps > STEP_BUDGET) return {BackEdgeOutcome::Kind::Ran, std::move(run.value)};
      loop.failed = true;
      refuse();
      return {BackEdgeOutcome::Kind::Ran, std::move(run.value)};
  }
}

}  // namespace core_js::jit
