// The backtracking matcher. Matching is continuation-passing: a node matches at
// a position and then calls its continuation with the position after it, and a
// continuation returning false is a backtrack. Both live on the heap here:
// continuations are frames in an arena, and every point where the search may
// come back to try something else is a choice on an explicit stack, so a match
// hundreds of thousands of iterations deep never grows the thread stack.
#include <algorithm>
#include <string>
#include <type_traits>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_js/regex/regex.h"
#include "core_js/front/text_units.h"

namespace core_js::regex {

enum class FrameKind : std::uint8_t { Final, LookAhead, LookBehind, NextItem, Close, Iteration };

// One continuation: what to do with the position reached. Frames, choices and
// the machine's next step are kept small (a repetition's bounds are read from its
// Repeat node), since the matcher copies them at every step.
struct MatchState::Frame {
  FrameKind kind = FrameKind::Final;
  Cont next;
  const Node* node = nullptr;  // NextItem: the Concat; Iteration: the Repeat
  std::uint64_t index = 0;     // NextItem: item to match; Close: group; Iteration: count
  std::uint64_t pos = 0;       // LookBehind: target; Close: group start; Iteration: start of the iteration
};

// RunBack and RunMore are the choices of a repetition of one character (a
// "run": \w+, [^"]*, .*?), matched without a frame per character: RunBack
// gives back one character of a greedy run, RunMore takes one more for a lazy one.
enum class ChoiceKind : std::uint8_t { NextAlt, RestoreCapture, RepeatStop, RepeatMore, RestoreAll, RunBack, RunMore };

// Work left behind to run when the path after it fails.
struct MatchState::Choice {
  ChoiceKind kind = ChoiceKind::NextAlt;
  bool saved_set = false;         // RestoreCapture: whether the capture was set
  std::uint32_t frames_size = 0;  // arena size when pushed; later frames are unreachable on return
  Cont k;
  const Node* node = nullptr;  // NextAlt: the Alt; RepeatMore: the Repeat
  std::uint64_t index = 0;     // NextAlt: alternative; RestoreCapture: group; RepeatMore: count;
                               // RestoreAll: entry of `snapshots`; RunBack: the shortest end of
                               // the run; RunMore: the longest end (UINT64_MAX when unbounded)
  std::uint64_t pos = 0;       // RunBack, RunMore: the end of the run taken last
  // RestoreCapture: the capture before the group was entered, kept as plain
  // fields so that choices copy as raw bytes. RunBack, RunMore: whether the run
  // may only end before one character (next_literal), and that character.
  std::uint64_t saved_start = 0;
  std::uint64_t saved_end = 0;
};

static_assert(std::is_trivially_copyable_v<MatchState::Choice>);
static_assert(std::is_trivially_copyable_v<MatchState::Frame>);

MatchState::MatchState() = default;
MatchState::~MatchState() = default;

namespace {

enum class Do : std::uint8_t { Goal, Call, Repeat, Fail, Succeed };

// The next thing the machine does: match a node (Goal), call a continuation
// (Call), take a repetition step of a Repeat node (Repeat), backtrack (Fail) or
// finish.
struct Todo {
  Do what = Do::Fail;
  Cont k;
  const Node* node = nullptr;
  std::uint64_t pos = 0;
  std::uint64_t count = 0;  // Repeat: iterations done
};

Todo todo(Do what, const Node* node, std::uint64_t pos, Cont k) {
  Todo t;
  t.what = what;
  t.node = node;
  t.pos = pos;
  t.k = k;
  return t;
}
Todo goal(const Node& node, std::uint64_t pos, Cont k) { return todo(Do::Goal, &node, pos, k); }
Todo call(Cont k, std::uint64_t pos) { return todo(Do::Call, nullptr, pos, k); }
Todo fail() { return {}; }
Todo succeed() { return todo(Do::Succeed, nullptr, 0, {}); }
Todo repeat_todo(const Node& repeat, std::uint64_t pos, Cont k, std::uint64_t count) {
  Todo t = todo(Do::Repeat, &repeat, pos, k);
  t.count = count;
  return t;
}

MatchState::Frame frame(FrameKind kind, const Node* node, std::uint64_t index, std::uint64_t pos, Cont next) {
  MatchState::Frame f;
  f.kind = kind;
  f.node = node;
  f.index = index;
  f.pos = pos;
  f.next = next;
  return f;
}

MatchState::Frame iteration_frame(const Node* repeat, std::uint64_t count, std::uint64_t pos, Cont next) {
  return frame(FrameKind::Iteration, repeat, count, pos, next);
}

MatchState::Choice choice(ChoiceKind kind, const Node* node, std::uint64_t index, std::uint64_t pos, Cont k) {
  MatchState::Choice c;
  c.kind = kind;
  c.node = node;
  c.index = index;
  c.pos = pos;
  c.k = k;
  return c;
}

bool is_word(char32_t c) { return core_base::is_ascii_alnum(c) || c == '_'; }

// LF, CR, U+2028 and U+2029 (ECMAScript 12.3): what "." skips without the s
// flag and where ^ and $ hold with the m flag.
// The first test settles every character from U+000E to U+2027 at once.
bool is_line_terminator(char32_t c) {
  if (c - 0x0Eu < 0x2028u - 0x0Eu) return false;
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Full lowercase mappings equal as character sequences.
bool same_lowercase(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) return ascii_lower(a) == ascii_lower(b);
  std::string la, lb;
  core_base::append_lower(la, a);
  core_base::append_lower(lb, b);
  return la == lb;
}

bool class_contains(const Node& n, char32_t c, bool ignore_case) {
  char32_t lc = ignore_case ? ascii_lower(c) : c;
  for (char32_t x : n.chars)
    if ((ignore_case ? ascii_lower(x) : x) == lc) return true;
  char32_t other = c;
  if (ignore_case && core_base::is_ascii_alpha(c)) other = c ^ 0x20;
  if (n.sorted) {
    const auto in_ranges = [&](char32_t x) {
      auto it = std::upper_bound(n.ranges.begin(), n.ranges.end(), x,
                                 [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
      return it != n.ranges.begin() && x <= std::prev(it)->second;
    };
    if (in_ranges(c) || (other != c && in_ranges(other))) return true;
  } else {
    for (auto [lo, hi] : n.ranges)
      if ((lo <= c && c <= hi) || (lo <= other && other <= hi)) return true;
  }
  for (char e : n.escapes)
    if (class_escape_matches(e, c)) return true;
  for (const auto& [name, negated] : n.props)
    if (unicode_prop_matches(name, c) != negated) return true;
  return false;
}

// Whether a one-character node (is_single) matches `c`.
bool single_matches(const Node& n, char32_t c, bool ignore_case, bool dot_all) {
  if (n.latin1_known && c < 256) return (n.latin1[c >> 6] >> (c & 63)) & 1;
  if (n.mods) {
    ignore_case = n.mods & MOD_I;
    dot_all = n.mods & MOD_S;
  }
  switch (n.kind) {
    case NodeKind::Char:
      return ignore_case ? same_lowercase(c, n.c) : c == n.c;
    case NodeKind::Any:
      return dot_all || !is_line_terminator(c);
    case NodeKind::Class:
      return class_contains(n, c, ignore_case) != n.negated;
    case NodeKind::ClassEscape:
      return class_escape_matches(n.letter, c);
    case NodeKind::Property:
      return unicode_prop_matches(n.name, c) != n.negated;
    default:
      return false;
  }
}

bool is_single(const Node& n) {
  switch (n.kind) {
    case NodeKind::Char:
    case NodeKind::Any:
    case NodeKind::Class:
    case NodeKind::ClassEscape:
    case NodeKind::Property:
      return true;
    default:
      return false;
  }
}

struct Machine {
  const Regex& re;
  MatchState& st;

  Cont push_frame(MatchState::Frame f) {
    st.frames.push_back(std::move(f));
    return Cont{static_cast<std::uint32_t>(st.frames.size() - 1)};
  }

  void push_choice(MatchState::Choice c) {
    c.frames_size = static_cast<std::uint32_t>(st.frames.size());
    st.choices.push_back(std::move(c));
  }

  std::size_t len() const { return st.chars.size(); }

  // Runs until the path from `todo` reaches a succeeding end frame (true) or
  // every choice pushed during this run is used up (false).
  bool run(Todo todo) {
    std::size_t base = st.choices.size();
    std::size_t frames_at_entry = st.frames.size();
    while (true) {
      switch (todo.what) {
        case Do::Goal:
          if (++st.steps > st.budget) {
            st.over_budget = true;
            return false;
          }
          todo = node(*todo.node, todo.pos, todo.k);
          break;
        case Do::Call:
          todo = resume(todo.k, todo.pos);
          break;
        case Do::Repeat:
          todo = repeat_step(todo);
          break;
        case Do::Fail:
          // Out of steps (in a lookaround run inside this one): no choice is tried.
          if (st.choices.size() == base || st.over_budget) return false;
          todo = backtrack();
          break;
        case Do::Succeed:
          st.choices.resize(base);
          st.frames.resize(std::max(frames_at_entry, std::size_t{1}));
          return true;
      }
    }
  }

  Todo backtrack() {
    MatchState::Choice c = st.choices.back();
    st.choices.pop_back();
    st.frames.resize(c.frames_size);
    switch (c.kind) {
      case ChoiceKind::NextAlt: {
        std::uint64_t j = c.index;
        if (j + 1 < c.node->items.size()) push_choice(choice(ChoiceKind::NextAlt, c.node, j + 1, c.pos, c.k));
        return goal(c.node->items[j], c.pos, c.k);
      }
      case ChoiceKind::RestoreCapture:
        st.captures[c.index - 1] = c.saved_set ? Span{std::pair{c.saved_start, c.saved_end}} : std::nullopt;
        return fail();
      case ChoiceKind::RepeatStop:
        return call(c.k, c.pos);
      case ChoiceKind::RepeatMore: {
        Cont it = push_frame(iteration_frame(c.node, c.index, c.pos, c.k));
        return goal(c.node->child(), c.pos, it);
      }
      case ChoiceKind::RestoreAll:
        st.captures = std::move(st.snapshots[c.index]);
        st.snapshots.resize(c.index);
        return fail();
      case ChoiceKind::RunBack:
        return run_back(c.node, c.index, c.pos - 1, c.k, stop_of(c));
      case ChoiceKind::RunMore:
        if (c.pos >= len() || !single_matches(c.node->child(), st.chars[c.pos])) return fail();
        return run_more(c.node, c.index, c.pos + 1, c.k, stop_of(c));
    }
    return fail();
  }

  bool single_matches(const Node& n, char32_t c) const { return regex::single_matches(n, c, st.ignore_case, st.dot_all); }

  // A repetition of one character: the longest run first (greedy) or the
  // shortest (lazy), then one character less or more on each backtrack.
  // The character the continuation `k` must match first, when it is a plain
  // literal: a run only ends where that character follows, since any other end
  // fails at once (and the skipped calls would change nothing: captures closed
  // there are overwritten or restored).
  std::optional<char32_t> next_literal(Cont k) const {
    if (st.ignore_case) return std::nullopt;
    const MatchState::Frame* f = &st.frames[k.id];
    while (f->kind == FrameKind::Close) f = &st.frames[f->next.id];
    if (f->kind != FrameKind::NextItem) return std::nullopt;
    const Node& next = f->node->items[f->index];
    if (next.kind != NodeKind::Char || next.mods) return std::nullopt;
    return next.c;
  }

  static std::optional<char32_t> stop_of(const MatchState::Choice& c) {
    return c.saved_set ? std::optional<char32_t>(static_cast<char32_t>(c.saved_start)) : std::nullopt;
  }

  bool blocked(std::uint64_t end, std::optional<char32_t> stop) const {
    return stop && (end >= len() || st.chars[end] != *stop);
  }

  Todo run_choice(ChoiceKind kind, const Node* r, std::uint64_t bound, std::uint64_t end, Cont k,
                  std::optional<char32_t> stop) {
    MatchState::Choice c = choice(kind, r, bound, end, k);
    c.saved_set = stop.has_value();
    c.saved_start = stop.value_or(0);
    push_choice(c);
    return call(k, end);
  }

  // A greedy run tried at `end`, then shorter down to `shortest`.
  Todo run_back(const Node* r, std::uint64_t shortest, std::uint64_t end, Cont k, std::optional<char32_t> stop) {
    while (end > shortest && blocked(end, stop)) --end;
    if (blocked(end, stop)) return fail();
    if (end > shortest) return run_choice(ChoiceKind::RunBack, r, shortest, end, k, stop);
    return call(k, end);
  }

  // A lazy run tried at `end`, then longer up to `longest`.
  Todo run_more(const Node* r, std::uint64_t longest, std::uint64_t end, Cont k, std::optional<char32_t> stop) {
    while (blocked(end, stop)) {
      if (end >= longest || end >= len() || !single_matches(r->child(), st.chars[end])) return fail();
      ++end;
    }
    if (end < longest) return run_choice(ChoiceKind::RunMore, r, longest, end, k, stop);
    return call(k, end);
  }

  // A repetition of one character: the longest run first (greedy) or the
  // shortest (lazy), then one character less or more on each backtrack.
  Todo single_run(const Node& r, std::uint64_t pos, Cont k) {
    const Node& child = r.child();
    const std::uint64_t most = r.max ? *r.max : UINT64_MAX;
    const std::uint64_t room = len() - pos;
    const std::uint64_t limit = std::min(most, room);  // characters the run may take
    std::uint64_t end = pos;
    if (r.greedy) {
      while (end - pos < limit && single_matches(child, st.chars[end])) ++end;
      if (end - pos < r.min) return fail();
      return run_back(&r, pos + r.min, end, k, next_literal(k));
    }
    if (r.min > limit) return fail();
    while (end - pos < r.min) {
      if (!single_matches(child, st.chars[end])) return fail();
      ++end;
    }
    return run_more(&r, most >= room ? UINT64_MAX : pos + most, end, k, next_literal(k));
  }


  Todo resume(Cont k, std::uint64_t p) {
    const MatchState::Frame f = st.frames[k.id];  // a copy: pushing a frame may move the arena
    switch (f.kind) {
      case FrameKind::Final:
        st.found_end = p;
        return succeed();
      case FrameKind::LookAhead:
        return succeed();
      case FrameKind::LookBehind:
        return p == f.pos ? succeed() : fail();
      case FrameKind::NextItem: {
        const auto& items = f.node->items;
        Cont after =
            f.index + 1 < items.size() ? push_frame(frame(FrameKind::NextItem, f.node, f.index + 1, 0, f.next)) : f.next;
        return goal(items[f.index], p, after);
      }
      case FrameKind::Close:
        st.captures[f.index - 1] = std::pair{f.pos, p};
        return call(f.next, p);
      case FrameKind::Iteration:
        if (p == f.pos) return f.index + 1 >= f.node->min ? call(f.next, p) : fail();  // an empty iteration ends the loop
        return repeat_todo(*f.node, p, f.next, f.index + 1);
    }
    return fail();
  }

  Todo repeat_step(const Todo& t) {
    const Node& r = *t.node;
    const bool at_max = r.max && t.count >= *r.max;
    auto iteration = [&] { return push_frame(iteration_frame(&r, t.count, t.pos, t.k)); };
    if (r.greedy) {
      if (!at_max) {
        if (t.count >= r.min) push_choice(choice(ChoiceKind::RepeatStop, nullptr, 0, t.pos, t.k));
        return goal(r.child(), t.pos, iteration());
      }
      return t.count >= r.min ? call(t.k, t.pos) : fail();
    }
    if (t.count >= r.min) {
      if (!at_max) push_choice(choice(ChoiceKind::RepeatMore, &r, t.count, t.pos, t.k));
      return call(t.k, t.pos);
    }
    if (at_max) return fail();
    return goal(r.child(), t.pos, iteration());
  }

  Todo backref(std::uint64_t n, std::uint64_t pos, Cont k, std::uint8_t mods) {
    const bool ignore_case = mods ? mods & MOD_I : st.ignore_case;
    if (n == 0 || n > st.captures.size() || !st.captures[n - 1]) return call(k, pos);
    auto [s, e] = *st.captures[n - 1];
    std::uint64_t l = e - s;
    if (pos + l > len()) return fail();
    for (std::uint64_t i = 0; i < l; ++i) {
      char32_t a = st.chars[s + i], b = st.chars[pos + i];
      if (ignore_case ? ascii_lower(a) != ascii_lower(b) : a != b) return fail();
    }
    return call(k, pos + l);
  }

  Todo look(const Node& n, std::uint64_t pos, Cont k) {
    std::vector<Span> snapshot = st.captures;
    bool r = false;
    if (!n.behind) {
      r = run(goal(n.child(), pos, push_frame(frame(FrameKind::LookAhead, nullptr, 0, 0, {}))));
    } else {
      Cont end = push_frame(frame(FrameKind::LookBehind, nullptr, 0, pos, {}));
      for (std::uint64_t s = pos + 1; s-- > 0 && !st.over_budget;) {
        if (run(goal(n.child(), s, end))) {
          r = true;
          break;
        }
      }
    }
    if (st.over_budget) return fail();  // the child's run gave up: its answer is no answer
    if (r == n.negate) {
      st.captures = std::move(snapshot);
      return fail();
    }
    if (n.negate) st.captures = snapshot;  // a negative lookaround never leaves captures
    push_choice(choice(ChoiceKind::RestoreAll, nullptr, st.snapshots.size(), pos, k));
    st.snapshots.push_back(std::move(snapshot));
    return call(k, pos);
  }

  Todo node(const Node& n, std::uint64_t pos, Cont k) {
    bool more = pos < len();
    char32_t c = more ? st.chars[pos] : 0;
    switch (n.kind) {
      case NodeKind::Char:
      case NodeKind::Any:
      case NodeKind::Class:
      case NodeKind::ClassEscape:
      case NodeKind::Property:
        return more && single_matches(n, c) ? call(k, pos + 1) : fail();
      case NodeKind::Start:
        return pos == 0 || ((n.mods ? n.mods & MOD_M : st.multiline) && is_line_terminator(st.chars[pos - 1]))
                   ? call(k, pos)
                   : fail();
      case NodeKind::End:
        return !more || ((n.mods ? n.mods & MOD_M : st.multiline) && is_line_terminator(c)) ? call(k, pos) : fail();
      case NodeKind::WordBoundary: {
        bool before = pos > 0 && is_word(st.chars[pos - 1]);
        bool after = more && is_word(c);
        return (before != after) == n.boundary ? call(k, pos) : fail();
      }
      case NodeKind::Backref:
        return backref(n.group, pos, k, n.mods);
      case NodeKind::NamedBackref: {
        // Of groups sharing the name (in different alternatives), the one that took part.
        for (const auto& [name, index] : re.names)
          if (name == n.name && index <= st.captures.size() && st.captures[index - 1]) return backref(index, pos, k, n.mods);
        return call(k, pos);
      }
      case NodeKind::Group: {
        if (!n.index) return goal(n.child(), pos, k);
        MatchState::Choice restore = choice(ChoiceKind::RestoreCapture, nullptr, *n.index, pos, k);
        if (const Span& saved = st.captures[*n.index - 1]) {
          restore.saved_set = true;
          restore.saved_start = saved->first;
          restore.saved_end = saved->second;
        }
        push_choice(std::move(restore));
        return goal(n.child(), pos, push_frame(frame(FrameKind::Close, nullptr, *n.index, pos, k)));
      }
      case NodeKind::Look:
        return look(n, pos, k);
      case NodeKind::Concat: {
        if (n.items.empty()) return call(k, pos);
        Cont after = n.items.size() > 1 ? push_frame(frame(FrameKind::NextItem, &n, 1, 0, k)) : k;
        return goal(n.items.front(), pos, after);
      }
      case NodeKind::Alt:
        if (n.items.size() > 1) push_choice(choice(ChoiceKind::NextAlt, &n, 1, pos, k));
        return goal(n.items.front(), pos, k);
      case NodeKind::Repeat:
        return is_single(n.child()) ? single_run(n, pos, k) : repeat_todo(n, pos, k, 0);
    }
    return fail();
  }
};

// The first characters of a node and whether it can match the empty text.
// Whatever is not worked out exactly (characters above U+00FF, backreferences)
// is counted as possible.
struct Firsts {
  FirstSet set;
  bool nullable = false;
};

void add_all(FirstSet& set) {
  set.latin1.fill(~std::uint64_t{0});
  set.other = true;
}

void add_union(FirstSet& to, const FirstSet& from) {
  for (std::size_t i = 0; i < to.latin1.size(); ++i) to.latin1[i] |= from.latin1[i];
  to.other = to.other || from.other;
}

Firsts firsts(const Node& n, bool ignore_case, bool dot_all) {
  Firsts f;
  switch (n.kind) {
    case NodeKind::Char:
    case NodeKind::Any:
    case NodeKind::Class:
    case NodeKind::ClassEscape:
    case NodeKind::Property: {
      for (char32_t c = 0; c < 256; ++c)
        if (single_matches(n, c, ignore_case, dot_all)) f.set.latin1[c >> 6] |= std::uint64_t{1} << (c & 63);
      f.set.other = true;
      return f;
    }
    case NodeKind::Start:
    case NodeKind::End:
    case NodeKind::WordBoundary:
    case NodeKind::Look:
      f.nullable = true;  // zero width: the match begins with what follows
      return f;
    case NodeKind::Backref:
    case NodeKind::NamedBackref:
      add_all(f.set);
      f.nullable = true;
      return f;
    case NodeKind::Group:
      return firsts(n.child(), ignore_case, dot_all);
    case NodeKind::Repeat: {
      if (n.max && *n.max == 0) {
        f.nullable = true;
        return f;
      }
      f = firsts(n.child(), ignore_case, dot_all);
      f.nullable = f.nullable || n.min == 0;
      return f;
    }
    case NodeKind::Concat:
      f.nullable = true;
      for (const Node& item : n.items) {
        const Firsts i = firsts(item, ignore_case, dot_all);
        add_union(f.set, i.set);
        if (!i.nullable) {
          f.nullable = false;
          break;
        }
      }
      return f;
    case NodeKind::Alt:
      for (const Node& item : n.items) {
        const Firsts i = firsts(item, ignore_case, dot_all);
        add_union(f.set, i.set);
        f.nullable = f.nullable || i.nullable;
      }
      return f;
  }
  add_all(f.set);
  f.nullable = true;
  return f;
}

// The greedy unbounded repetition of one character that every match begins
// with (\w+ in /\w+@\w+/), seen through groups and sequences, if any.
const Node* leading_run(const Node& root) {
  const Node* n = &root;
  while (true) {
    if (n->kind == NodeKind::Group) n = &n->child();
    else if (n->kind == NodeKind::Concat && !n->items.empty()) n = &n->items.front();
    else break;
  }
  if (n->kind != NodeKind::Repeat || !n->greedy || n->max || !is_single(n->child())) return nullptr;
  return n;
}

// ---- The linear-time check ------------------------------------------------

// One instruction of the automaton. Single and Assert go on to the next
// instruction when their character or position fits; Split goes to both x and y.
struct NfaInst {
  enum class Op : std::uint8_t { Single, Assert, Split, Jump, Match } op = Op::Match;
  const Node* node = nullptr;
  std::uint32_t x = 0, y = 0;
};

constexpr std::size_t MAX_NFA_SIZE = 20'000;  // instructions; larger counted repetitions are not checked

// Appends the instructions of `n`; false when the node has no place in the
// automaton (backreferences, lookarounds) or the program grows too large.
bool emit_nfa(const Node& n, std::vector<NfaInst>& prog) {
  if (prog.size() > MAX_NFA_SIZE) return false;
  const auto here = [&] { return static_cast<std::uint32_t>(prog.size()); };
  const auto push = [&](NfaInst::Op op, const Node* node = nullptr, std::uint32_t x = 0) {
    prog.push_back(NfaInst{op, node, x, 0});
    return here() - 1;
  };
  switch (n.kind) {
    case NodeKind::Char:
    case NodeKind::Any:
    case NodeKind::Class:
    case NodeKind::ClassEscape:
    case NodeKind::Property:
      push(NfaInst::Op::Single, &n);
      return true;
    case NodeKind::Start:
    case NodeKind::End:
    case NodeKind::WordBoundary:
      push(NfaInst::Op::Assert, &n);
      return true;
    case NodeKind::Group:
      return emit_nfa(n.child(), prog);
    case NodeKind::Concat:
      for (const Node& item : n.items)
        if (!emit_nfa(item, prog)) return false;
      return true;
    case NodeKind::Alt: {
      std::vector<std::uint32_t> jumps;
      for (std::size_t i = 0; i + 1 < n.items.size(); ++i) {
        const std::uint32_t split = push(NfaInst::Op::Split, nullptr, here() + 1);
        if (!emit_nfa(n.items[i], prog)) return false;
        jumps.push_back(push(NfaInst::Op::Jump));
        prog[split].y = here();
      }
      if (!n.items.empty() && !emit_nfa(n.items.back(), prog)) return false;
      for (std::uint32_t j : jumps) prog[j].x = here();
      return true;
    }
    case NodeKind::Repeat: {
      for (std::uint64_t i = 0; i < n.min; ++i)
        if (!emit_nfa(n.child(), prog)) return false;
      if (!n.max) {
        const std::uint32_t loop = push(NfaInst::Op::Split, nullptr, here() + 1);
        if (!emit_nfa(n.child(), prog)) return false;
        push(NfaInst::Op::Jump, nullptr, loop);
        prog[loop].y = here();
        return true;
      }
      std::vector<std::uint32_t> splits;
      for (std::uint64_t i = n.min; i < *n.max; ++i) {
        splits.push_back(push(NfaInst::Op::Split, nullptr, here() + 1));
        if (!emit_nfa(n.child(), prog)) return false;
      }
      for (std::uint32_t sp : splits) prog[sp].y = here();
      return true;
    }
    case NodeKind::Backref:
    case NodeKind::NamedBackref:
    case NodeKind::Look:
      return false;
  }
  return false;
}

// The automaton of a whole pattern, empty when it has none.
std::vector<NfaInst> compile_nfa(const Node& root) {
  std::vector<NfaInst> prog;
  if (!emit_nfa(root, prog)) return {};
  prog.push_back(NfaInst{});  // Match
  return prog;
}

bool assertion_holds(const Node& n, std::u32string_view chars, std::uint64_t pos, bool multiline) {
  const bool more = pos < chars.size();
  if (n.mods) multiline = n.mods & MOD_M;
  switch (n.kind) {
    case NodeKind::Start:
      return pos == 0 || (multiline && is_line_terminator(chars[pos - 1]));
    case NodeKind::End:
      return !more || (multiline && is_line_terminator(chars[pos]));
    case NodeKind::WordBoundary: {
      const bool before = pos > 0 && is_word(chars[pos - 1]);
      const bool after = more && is_word(chars[pos]);
      return (before != after) == n.boundary;
    }
    default:
      return false;
  }
}

// The first position at or after `start` where some match begins, by running
// every path of the automaton at once: O(subject x program), whatever the
// pattern. Each live thread carries the start it came from; where two reach
// the same instruction the earlier start is kept.
std::optional<std::uint64_t> leftmost_start(const std::vector<NfaInst>& prog, std::u32string_view chars,
                                            std::uint64_t start, bool ignore_case, bool dot_all, bool multiline) {
  struct Thread {
    std::uint32_t pc;
    std::uint64_t start;
  };
  std::vector<Thread> cur, next;
  std::vector<std::uint64_t> seen(prog.size(), 0);
  std::vector<std::uint32_t> stack;
  std::uint64_t generation = 1;
  std::optional<std::uint64_t> best;
  const auto add = [&](std::vector<Thread>& list, std::uint32_t pc, std::uint64_t from, std::uint64_t at) {
    stack.assign(1, pc);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      if (seen[i] == generation) continue;
      seen[i] = generation;
      const NfaInst& inst = prog[i];
      switch (inst.op) {
        case NfaInst::Op::Single:
          list.push_back(Thread{i, from});
          break;
        case NfaInst::Op::Assert:
          if (assertion_holds(*inst.node, chars, at, multiline)) stack.push_back(i + 1);
          break;
        case NfaInst::Op::Split:
          stack.push_back(inst.y);
          stack.push_back(inst.x);
          break;
        case NfaInst::Op::Jump:
          stack.push_back(inst.x);
          break;
        case NfaInst::Op::Match:
          if (!best || from < *best) best = from;
          break;
      }
    }
  };
  add(cur, 0, start, start);
  for (std::uint64_t p = start; p < chars.size(); ++p) {
    ++generation;
    next.clear();
    for (const Thread& t : cur) {
      if (best && t.start >= *best) continue;
      if (single_matches(*prog[t.pc].node, chars[p], ignore_case, dot_all)) add(next, t.pc + 1, t.start, p + 1);
    }
    if (!best) add(next, 0, p + 1, p + 1);  // threads stay ordered by start: a new one comes last
    std::swap(cur, next);
    if (best && (cur.empty() || cur.front().start >= *best)) break;
  }
  return best;
}

void reset_attempt(const Regex& re, MatchState& st) {
  if (st.captures.size() != re.group_count) st.captures.resize(re.group_count);
  std::fill(st.captures.begin(), st.captures.end(), std::nullopt);
  st.steps = 0;
  st.choices.clear();
  if (!st.snapshots.empty()) st.snapshots.clear();
  st.found_end.reset();
  st.over_budget = false;
  st.frames.resize(1);
  st.frames.front() = MatchState::Frame{};  // the final continuation
}

}  // namespace

void fill_latin1_maps(Node& node, bool ignore_case) {
  if (node.kind == NodeKind::Class || node.kind == NodeKind::ClassEscape || node.kind == NodeKind::Property) {
    for (char32_t c = 0; c < 256; ++c)
      if (single_matches(node, c, ignore_case, false)) node.latin1[c >> 6] |= std::uint64_t{1} << (c & 63);
    node.latin1_known = true;
  }
  for (Node& child : node.items) fill_latin1_maps(child, ignore_case);
}

std::optional<FirstSet> analyze_first_set(const Node& node, bool ignore_case, bool dot_all) {
  const Firsts f = firsts(node, ignore_case, dot_all);
  if (f.nullable) return std::nullopt;
  return f.set;
}

bool Regex::m(const Node& node, MatchState& state, std::uint64_t pos, Cont k) const {
  return Machine{*this, state}.run(goal(node, pos, k));
}

bool Regex::repeat(const Node& child, std::uint64_t min, std::optional<std::uint64_t> max, bool greedy,
                   std::uint64_t count, MatchState& state, std::uint64_t pos, Cont k) const {
  Node r;  // the Repeat node the machine reads the bounds from
  r.kind = NodeKind::Repeat;
  r.min = min;
  r.max = max;
  r.greedy = greedy;
  r.items.push_back(child);
  return Machine{*this, state}.run(repeat_todo(r, pos, k, count));
}

std::expected<std::optional<RegexMatch>, std::string_view> Regex::find_at_chars(std::u32string_view subject,
                                                                                std::uint64_t start) const {
  std::uint64_t len = subject.size();
  if (start > len) return std::nullopt;
  std::uint64_t last = len;
  if (sticky) {
    last = start;
  } else if (anchored && !multiline) {
    if (start != 0) return std::nullopt;
    last = 0;
  }
  // One state per thread, its arenas reused from search to search (a search
  // never runs script, so it cannot start another on the same thread); what a
  // very deep match left behind is given back at the next search.
  thread_local MatchState st;
  constexpr std::size_t KEPT_ENTRIES = 1 << 14;
  if (st.frames.capacity() > KEPT_ENTRIES) st.frames = {};
  if (st.choices.capacity() > KEPT_ENTRIES) st.choices = {};
  st.chars = subject;
  st.ignore_case = ignore_case;
  st.multiline = multiline;
  st.dot_all = dot_all;
  const Node* run = has_backrefs ? nullptr : leading_run(root);
  // Without backreferences and lookarounds an attempt that runs long is
  // checked by the automaton (PROBE_BUDGET).
  const bool checkable = !has_backrefs && !has_lookarounds;
  bool checked = false;
  st.budget = checkable ? PROBE_BUDGET : STEP_BUDGET;
  for (std::uint64_t s = start; s <= last; ++s) {
    if (first_set) {
      while (s < last && s < len && !first_set->contains(subject[s])) ++s;
      if (s >= len || !first_set->contains(subject[s])) break;
    }
    if (anchored && s > 0 && !is_line_terminator(subject[s - 1])) {
      // Every match begins with ^ (multiline here): the next start worth
      // trying is the one after the next line break.
      std::uint64_t line_end = s;
      while (line_end < len && !is_line_terminator(subject[line_end])) ++line_end;
      if (line_end >= len || line_end + 1 > last) break;
      s = line_end;  // the loop steps past it
      continue;
    }
    reset_attempt(*this, st);
    if (m(root, st, s, Cont{0})) return RegexMatch{std::move(st.captures), s, *st.found_end};
    if (st.over_budget && checkable && !checked) {
      checked = true;
      st.budget = STEP_BUDGET;
      const std::vector<NfaInst> prog = compile_nfa(root);
      if (!prog.empty()) {
        // Every match of the backtracker is one of the automaton's (which also
        // lets an empty iteration count towards a minimum), so none begins
        // before the automaton's first start.
        const auto first = leftmost_start(prog, subject, s, ignore_case, dot_all, multiline);
        if (!first || *first > last) return std::nullopt;
        s = *first;
      }
      reset_attempt(*this, st);
      if (m(root, st, s, Cont{0})) return RegexMatch{std::move(st.captures), s, *st.found_end};
    }
    if (st.over_budget) return std::unexpected(STEP_BUDGET_MESSAGE);
    if (run) {
      // The attempt at s tried what follows the run at every end the run
      // could take; an attempt from inside the run would try a subset of
      // those ends, and without backreferences what follows succeeds or
      // fails by its position alone. The next start worth trying is the end.
      std::uint64_t end = s;
      while (end < len && single_matches(run->child(), subject[end], ignore_case, dot_all)) ++end;
      if (end > s + 1) s = end - 1;
    }
  }
  return std::nullopt;
}

std::expected<std::optional<RegexMatch>, std::string_view> Regex::find_at_units(std::u32string_view units,
                                                                           std::uint64_t start) const {
  if (!unicode || std::none_of(units.begin(), units.end(), text_units::is_surrogate)) return find_at_chars(units, start);
  // With u or v the subject is read as code points: a surrogate pair is one
  // character. The match runs over the code points, and its positions are
  // turned back into unit positions; a start inside a pair starts after it,
  // so that a search stepping one unit past an empty match moves on.
  std::u32string points;
  std::vector<std::uint64_t> offset;  // entry k: the unit position of code point k; one more at the end
  points.reserve(units.size());
  offset.reserve(units.size() + 1);
  std::uint64_t from = 0;
  bool from_set = false;
  for (std::size_t i = 0; i < units.size();) {
    if (!from_set && i >= start) {
      from = points.size();
      from_set = true;
    }
    offset.push_back(i);
    const char32_t u = units[i];
    if (text_units::is_high_surrogate(u) && i + 1 < units.size() && text_units::is_low_surrogate(units[i + 1])) {
      points.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      i += 2;
    } else {
      points.push_back(u);
      ++i;
    }
  }
  offset.push_back(units.size());
  if (!from_set) from = start > units.size() ? points.size() + 1 : points.size();
  auto found = find_at_chars(points, from);
  if (!found || !*found) return found;
  RegexMatch& m = **found;
  m.start = offset[m.start];
  m.end = offset[m.end];
  for (Span& c : m.captures)
    if (c) *c = {offset[c->first], offset[c->second]};
  return found;
}

}  // namespace core_js::regex
