// A greedy shortest-edit-script search (Myers, "An O(ND) Difference Algorithm
// and Its Variations", 1986) over words, bounded at MAX_EDIT_DISTANCE, then a
// backtrack, coalescing, grouping into changes and ranking by size.
#include "core_diff/summarize.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_diff {

namespace {

using Words = std::vector<std::string_view>;

enum class OpKind { Same, Delete, Insert };

// One step of the script. Delete leaves new_start at 0 and Insert leaves old_start at 0; those
// zeros are fillers, not positions, so read just the side that fits the kind. Same uses both.
struct Op {
  OpKind kind;
  std::size_t old_start;
  std::size_t new_start;
  std::size_t count;
};

// The furthest x reached on each diagonal k = -d, -d + 2, ..., d at distance d:
// entry (k + d) / 2 of row d. A distance only reads the row of the distance
// before, so the rows hold everything the backtrack needs, d + 1 values each.
class Frontier {
 public:
  // Rows must be added in the order d = 0, 1, 2, ..., since starts_ is indexed by d. Row d holds d
  // + 1 values, so a search that runs to distance 4,000 stores 8,006,001 of them.
  void add_row(std::size_t d) {
    starts_.push_back(values_.size());
    values_.resize(values_.size() + d + 1, 0);
  }
  // Diagonals outside the distance's range read as 0.
  std::int64_t get(std::size_t d, std::int64_t k) const {
    const auto dd = static_cast<std::int64_t>(d);
    // Row d holds just the diagonals of d's parity. Row 3 has k = -3, -1, 1, 3 at positions 0 to
    // 3; k = 2 has no slot there, and halving 2 + 3 would land on a neighbour's.
    if (k < -dd || k > dd || ((k + dd) & 1) != 0) return 0;
    return values_[starts_[d] + static_cast<std::size_t>((k + dd) / 2)];
  }
  // Unlike get, this checks nothing: row d must exist, and k must lie in -d..d with d's parity.
  void set(std::size_t d, std::int64_t k, std::int64_t x) {
    values_[starts_[d] + static_cast<std::size_t>((k + static_cast<std::int64_t>(d)) / 2)] = static_cast<std::int32_t>(x);
  }

 private:
  std::vector<std::size_t> starts_;
  std::vector<std::int32_t> values_;
};

// The value V[k] held at distance d's end for a diagonal of the other parity:
// the one written at distance d - 1.
std::int64_t before(const Frontier& f, std::size_t d, std::int64_t k) { return d == 0 ? 0 : f.get(d - 1, k); }

// True when the step onto diagonal k is an insertion coming from k + 1, false when it is a
// deletion coming from k - 1. At k = -d and k = d just one neighbour exists; elsewhere the one
// with the larger x wins, and a tie goes to the deletion. forward and backtrack must share this
// rule, or the backtrack would follow a path the search did not take.
bool steps_down(const Frontier& f, std::size_t d, std::int64_t k) {
  const auto dd = static_cast<std::int64_t>(d);
  return k == -dd || (k != dd && before(f, d, k - 1) < before(f, d, k + 1));
}

// The distance that reached the end, or nullopt past the bound.
std::optional<std::size_t> forward(const Words& a, const Words& b, Frontier& f) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  // Deleting all old words and inserting all new ones takes a.size() + b.size() edits, so a script
  // within that sum exists. The search can fail only when MAX_EDIT_DISTANCE is the smaller limit.
  const std::size_t d_max = std::min<std::size_t>(a.size() + b.size(), MAX_EDIT_DISTANCE);
  for (std::size_t d = 0; d <= d_max; ++d) {
    f.add_row(d);
    const auto dd = static_cast<std::int64_t>(d);
    for (std::int64_t k = -dd; k <= dd; k += 2) {
      std::int64_t x = steps_down(f, d, k) ? before(f, d, k + 1) : before(f, d, k - 1) + 1;
      // x can now be past n, or y past m, so the loop below tests both bounds before it indexes.
      // It then follows equal words along the diagonal, which costs no edit.
      std::int64_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      f.set(d, k, x);
      // Distances are tried in rising order, so the first one to reach the end is the shortest.
      if (x >= n && y >= m) return d;
    }
  }
  return std::nullopt;
}

// The operations of the script that reached (n, m) at distance `reached`, in text order.
std::vector<Op> backtrack(const Frontier& f, std::size_t reached, std::size_t n, std::size_t m) {
  std::vector<Op> ops;
  auto x = static_cast<std::int64_t>(n);
  auto y = static_cast<std::int64_t>(m);
  // The decrement sits in the test so that the unsigned d runs from `reached` down to 0 and the
  // loop ends without using a wrapped value.
  for (std::size_t d = reached + 1; d-- > 0;) {
    const std::int64_t k = x - y;
    const bool insert = steps_down(f, d, k);
    // (px, py) is the point before this distance's edit and (ax, ay) the point just after it. At d
    // = 0 there is no edit and all four stay 0, so a common beginning becomes a Same run from the
    // origin.
    std::int64_t px = 0, py = 0, ax = 0, ay = 0;
    if (d > 0) {
      const std::int64_t pk = insert ? k + 1 : k - 1;
      px = f.get(d - 1, pk);
      py = px - pk;
      ax = insert ? px : px + 1;
      ay = insert ? py + 1 : py;
    }
    if (x > ax && y > ay)
      ops.push_back({OpKind::Same, static_cast<std::size_t>(ax), static_cast<std::size_t>(ay),
                     static_cast<std::size_t>(x - ax)});
    // The edit goes in after the run that follows it, because the list is built from the end and
    // reversed below. For "a b" to "a c" the pushes are Insert 1, Delete 1, Same 0, which reverse
    // to Same, Delete, Insert.
    if (d > 0) {
      if (insert) ops.push_back({OpKind::Insert, 0, static_cast<std::size_t>(py), 1});
      else ops.push_back({OpKind::Delete, static_cast<std::size_t>(px), 0, 1});
    }
    x = px;
    y = py;
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// An empty side needs no search, so its single operation is exact at any length and the edit bound
// does not apply to it.
std::vector<Op> edit_script(const Words& a, const Words& b) {
  if (a.empty() && b.empty()) return {};
  if (a.empty()) return {{OpKind::Insert, 0, 0, b.size()}};
  if (b.empty()) return {{OpKind::Delete, 0, 0, a.size()}};
  Frontier f;
  auto reached = forward(a, b, f);
  // The fallback has no Same run, so words common to both texts are counted as removed and added
  // too, and the snippet has no context.
  if (!reached) return {{OpKind::Delete, 0, 0, a.size()}, {OpKind::Insert, 0, 0, b.size()}};
  return backtrack(f, *reached, a.size(), b.size());
}

// Adding up counts is enough because neighbouring operations of one kind cover adjoining words;
// the first one's start positions stay valid for the merged run.
std::vector<Op> coalesce(const std::vector<Op>& ops) {
  std::vector<Op> out;
  for (const Op& op : ops) {
    if (!out.empty() && out.back().kind == op.kind) out.back().count += op.count;
    else out.push_back(op);
  }
  return out;
}

// Holds at most one deleted and one inserted run. A count of 0 means that side is absent, and its
// start is then unused.
struct Change {
  std::optional<Op> run;  // the preceding unchanged run
  int run_id = -1;        // which run that is (-1: none)
  std::size_t del_start = 0, del_count = 0;
  std::size_t ins_start = 0, ins_count = 0;
  std::size_t size() const { return del_count + ins_count; }
};

struct Grouped {
  std::vector<Change> changes;
  std::size_t added = 0, removed = 0;
};

Grouped group(const std::vector<Op>& ops) {
  Grouped g;
  std::optional<Op> run;
  int run_id = -1;
  for (const Op& op : ops) {
    if (op.kind == OpKind::Same) {
      run = op;
      ++run_id;
      continue;
    }
    const bool del = op.kind == OpKind::Delete;
    (del ? g.removed : g.added) += op.count;
    Change* last = g.changes.empty() ? nullptr : &g.changes.back();
    // A deletion and an insertion join into one change when no unchanged run lies between them and
    // that side is still free. Delete, Insert, Delete without a run between gives two changes,
    // both with the same preceding run. Before the first run both ids are -1, so edits at the very
    // start pair up as well.
    const bool fill = last && last->run_id == run_id && (del ? last->del_count : last->ins_count) == 0;
    if (!fill) {
      g.changes.push_back(Change{run, run_id});
      last = &g.changes.back();
    }
    if (del) last->del_start = op.old_start, last->del_count = op.count;
    else last->ins_start = op.new_start, last->ins_count = op.count;
  }
  return g;
}

std::string join(const Words& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

Snippet snippet_of(const Change& c, const Words& a, const Words& b) {
  Snippet s;
  s.removed = join(a, c.del_start, c.del_start + c.del_count);
  s.added = join(b, c.ins_start, c.ins_start + c.ins_count);
  if (c.run) {
    // The context is taken from the old words and stays inside the run, so it cannot reach into an
    // earlier change. A run of 6 from old word 10 ends at 16 and gives words 12 to 15.
    const std::size_t end = c.run->old_start + c.run->count;
    s.context_before = join(a, end - std::min<std::size_t>(4, c.run->count), end);
  }
  // Following context starts after the deleted words. A pure insertion has none, so it starts
  // where the preceding run ends, or at word 0 when the text begins with the insertion.
  std::size_t e = 0;
  if (c.del_count > 0) e = c.del_start + c.del_count;
  else if (c.run) e = c.run->old_start + c.run->count;
  s.context_after = join(a, e, std::min(e + 4, a.size()));
  return s;
}

}  // namespace

// The result points into `text`, which must outlive it. decode_utf8_at moves `pos` past the
// character, so `at` keeps where that character began; a word is cut there once white space
// follows it.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    const bool space = core_base::is_white_space(cp);
    if (space && in_word) words.push_back(text.substr(start, at - start));
    if (!space && !in_word) start = at;
    in_word = !space;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (in_word) words.push_back(text.substr(start));
  return words;
}

ChangeSummary summarize(std::string_view old_text, std::string_view new_text, std::size_t max_snippets) {
  const Words a = split_words(old_text);
  const Words b = split_words(new_text);
  Grouped g = group(coalesce(edit_script(a, b)));
  // Stable, so changes of equal size stay in text order.
  std::stable_sort(g.changes.begin(), g.changes.end(),
                   [](const Change& l, const Change& r) { return l.size() > r.size(); });
  ChangeSummary summary;
  for (std::size_t i = 0; i < g.changes.size() && i < max_snippets; ++i)
    summary.snippets.push_back(snippet_of(g.changes[i], a, b));
  // The totals cover every change, including those beyond max_snippets.
  summary.added_words = g.added;
  summary.removed_words = g.removed;
  summary.new_words = b.size();
  const std::size_t larger = std::max(a.size(), b.size());
  // A divisor of 1 turns the case of two empty texts into 0 instead of 0 / 0. The ratio can pass 1
  // before the cap: replacing 4 words with 4 others gives 8 / 4 = 2.
  const float ratio = static_cast<float>(g.added + g.removed) / static_cast<float>(larger == 0 ? 1 : larger);
  summary.changed_ratio = std::min(ratio, 1.0f);
  return summary;
}

}  // namespace core_diff
