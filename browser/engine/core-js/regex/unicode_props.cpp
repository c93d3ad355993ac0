// The code point sets behind \p{...} and \P{...}: general categories (with
// their groups such as L and LC), scripts, script extensions and the binary
// properties ECMAScript lists, decoded from the generated table on first use.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_js/regex/regex.h"

namespace core_js::regex {

namespace {

// Turns compact table rows into sorted code point ranges and answers membership queries on them. A
// name goes through property_set(), which keeps one cached set per name; on a miss build()
// resolves the aliases, decodes the rows and combines them with merged_ranges(), minus() and
// complement_ranges(). These helpers and the binary search in unicode_prop_matches() rely on
// ranges being ascending and disjoint with both ends included. Properties of strings take a
// separate path with its own cache, as their members can be several code points long. Cached sets
// are never erased or changed, so the pointers handed out stay valid.
struct NamedRanges {
  std::string_view name;
  std::string_view ranges;  // encoded as gen/gen_regex_props.py describes
};
// One row per accepted spelling. Only the alias column is searched, so a name that stands for
// itself needs a row too. For general categories the value can be a list of set names separated by
// spaces.
struct NameAlias {
  std::string_view alias;
  std::string_view value;
};
// One property whose members may be longer than one code point. Members of length one are kept
// apart as ranges, so that they can be merged like any other set.
struct StringPropertyRow {
  std::string_view name;
  std::string_view singles;    // ranges, encoded as the sets are
  std::string_view sequences;  // hexadecimal code points joined by ".", sequences separated by spaces
};
// Both ends are included. A code point covered by such a row belongs, for Script_Extensions, to
// exactly the scripts listed here, whatever its own script is.
struct ScriptExtension {
  char32_t lo, hi;
  std::string_view scripts;  // long script names, separated by spaces
};

#include "unicode_props_table.inc"

// The highest Unicode code point. LAST + 1 still fits in char32_t, and minus() and
// complement_ranges() use it as a position past the end.
constexpr char32_t LAST = 0x10FFFF;
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Maps the base64 alphabet to 0..63. Nothing is rejected: a character outside the tested groups
// gives 63, the place of the slash.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Appends to out without clearing it, so several rows can be decoded into one list. Each row is
// ascending in itself, but the joined list need not be, and callers that decode more than one row
// must merge afterwards.
void decode(std::string_view text, Ranges& out) {
  std::size_t i = 0;
  // Reads one number and moves i past it, so the order of the calls below is the order of the
  // data. A digit holds five bits, highest group first, and the value 32 marks that another digit
  // follows. For example "hC" is 33 then 2: n becomes 1, then 1 * 32 + 2 = 34.
  const auto number = [&] {
    std::uint32_t n = 0;
    while (i < text.size()) {
      const int v = base64_value(text[i++]);
      n = (n << 5) | static_cast<std::uint32_t>(v & 31);
      if (v < 32) break;
    }
    return n;
  };
  // Starting at -1 makes the first gap count from code point 0. The type is signed so that -1 can
  // be held.
  std::int64_t prev = -1;
  while (i < text.size()) {
    // The first number is the gap after the previous range, the second the length minus one.
    // "CDAB" reads 2, 3, 0, 1 and gives 2..5 and then 6..7: a gap of 0 makes two ranges touch, so
    // decoded ranges can be adjacent without being joined.
    const auto lo = static_cast<char32_t>(prev + 1 + number());
    const char32_t hi = lo + number();
    out.emplace_back(lo, hi);
    prev = hi;
  }
}

// Exact, case-sensitive match from the first row on. The returned view points into the static
// table, so it outlives the caller's string.
template <std::size_t N>
std::optional<std::string_view> lookup(const NameAlias (&table)[N], std::string_view alias) {
  for (const NameAlias& a : table)
    if (a.alias == alias) return a.value;
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::string_view> ranges_of(const NamedRanges (&table)[N], std::string_view name) {
  for (const NamedRanges& r : table)
    if (r.name == name) return r.ranges;
  return std::nullopt;
}

// Ranges minus the code points of `cut` (both merged).
Ranges minus(const Ranges& r, const Ranges& cut) {
  Ranges out;
  // The index k only moves forward: a cut that ends before this range starts also ends before the
  // later ones. The inner loop uses its own index j because one cut can reach over several ranges
  // and must be seen again by the next.
  std::size_t k = 0;
  for (auto [lo, hi] : r) {
    char32_t from = lo;
    while (k < cut.size() && cut[k].second < from) ++k;
    // Walks the cuts that touch this range, with from as the first code point not yet decided. For
    // 10..20 and cuts 12..13 and 18..30, it emits 10..11, moves from to 14, emits 14..17 and
    // stops, as the second cut covers the rest.
    for (std::size_t j = k; j < cut.size() && cut[j].first <= hi; ++j) {
      if (cut[j].first > from) out.emplace_back(from, cut[j].first - 1);
      if (cut[j].second >= hi) {
        // Puts from past every possible hi, so that the check after the loop emits no tail for a
        // range cut to its end.
        from = LAST + 1;
        break;
      }
      // The maximum keeps from from moving backwards. With range 10..20 and cut 5..12 nothing is
      // emitted before the cut, and from becomes 13.
      from = std::max<char32_t>(from, cut[j].second + 1);
    }
    if (from <= hi) out.emplace_back(from, hi);
  }
  return out;
}

// The categories a general-category value stands for ("L" is five), unioned.
std::optional<Ranges> general_category(std::string_view value) {
  const auto members = lookup(GENERAL_CATEGORY_NAMES, value);
  // An unknown value is reported as nullopt, which build() relies on to go on and try the binary
  // properties.
  if (!members) return std::nullopt;
  Ranges out;
  std::string_view rest = *members;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (auto r = ranges_of(GENERAL_CATEGORY_SETS, rest.substr(0, space))) decode(*r, out);
    // When no space is left, find() gave npos: substr(0, npos) above has taken the whole rest, and
    // the empty view ends the loop.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  // The member sets interleave, so the joined list is out of order until it is merged here.
  return merged_ranges(std::move(out));
}

// Resolves the script name first; an unknown one gives nullopt. With extensions false the result
// is the plain Script set, otherwise the lists in SCRIPT_EXTENSIONS are applied to it.
std::optional<Ranges> script(std::string_view value, bool extensions) {
  const auto name = lookup(SCRIPT_NAMES, value);
  if (!name) return std::nullopt;
  Ranges own;
  if (auto r = ranges_of(SCRIPT_SETS, *name)) {
    decode(*r, own);
  } else if (*name == "Unknown") {
    // Unknown has no row of its own in this case: it is what remains when the union of all script
    // sets is taken away. The merge must come first, since complement_ranges() needs ascending
    // input.
    Ranges all;
    for (const NamedRanges& s : SCRIPT_SETS) decode(s.ranges, all);
    own = complement_ranges(merged_ranges(std::move(all)));
  }
  if (!extensions) return own;
  // Script_Extensions: the script's own code points, except those given a list
  // of their own, plus those whose list names the script.
  Ranges listed, named;
  for (const ScriptExtension& e : SCRIPT_EXTENSIONS) {
    // Every row goes into listed, whether or not it names this script. A script with 100..110 and
    // a row for 105..106 first loses those two, and gets them back through named only if the row
    // lists it.
    listed.emplace_back(e.lo, e.hi);
    std::string_view rest = e.scripts;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      if (rest.substr(0, space) == *name) named.emplace_back(e.lo, e.hi);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  Ranges out = minus(own, merged_ranges(std::move(listed)));
  // The ranges in named go at the end, out of order, so the merge in the return is what restores
  // the sorted form that the lookups need.
  out.insert(out.end(), named.begin(), named.end());
  return merged_ranges(std::move(out));
}

// Resolves a full property expression, the text between the braces. Names are compared exactly,
// and nullopt means that the name is not a property of code points.
std::optional<Ranges> build(std::string_view name) {
  const std::size_t eq = name.find('=');
  if (eq != std::string_view::npos) {
    const std::string_view key = name.substr(0, eq), value = name.substr(eq + 1);
    if (key == "General_Category" || key == "gc") return general_category(value);
    if (key == "Script" || key == "sc") return script(value, false);
    if (key == "Script_Extensions" || key == "scx") return script(value, true);
    // A name with an equals sign ends here for other keys, so a binary property written with a
    // value is not accepted.
    return std::nullopt;
  }
  if (name == "Any") return Ranges{{0, LAST}};
  if (name == "ASCII") return Ranges{{0, 0x7F}};
  if (name == "Assigned") {
    Ranges unassigned;
    // The table must hold a Cn row, because the result is dereferenced without a check. One
    // decoded row is already ascending, so no merge is needed before taking the complement.
    decode(*ranges_of(GENERAL_CATEGORY_SETS, "Cn"), unassigned);
    return complement_ranges(unassigned);
  }
  // A lone value is tried as a general category before the binary names, so a name found in both
  // tables means the category.
  if (auto r = general_category(name)) return r;
  if (auto long_name = lookup(BINARY_NAMES, name)) {
    Ranges out;
    // Every value in BINARY_NAMES must have a row in BINARY_SETS, as this dereference depends on
    // it.
    decode(*ranges_of(BINARY_SETS, *long_name), out);
    return merged_ranges(std::move(out));
  }
  return std::nullopt;
}

struct PropertyCache {
  std::mutex mutex;
  // A null entry remembers a failed lookup, so that an unknown name is not built again. The
  // transparent comparison lets find() take a string_view without making a string first.
  std::map<std::string, std::unique_ptr<const Ranges>, std::less<>> sets;  // null: not a property
};

// The set of a property name, built once per process; null for an unknown name.
const Ranges* property_set(std::string_view name) {
  static PropertyCache cache;
  // Held while the set is built as well, so two threads asking for the same new name do not both
  // build it. The set itself is read without the lock, which works because it is const and its
  // entry is never replaced.
  std::lock_guard lock(cache.mutex);
  auto it = cache.sets.find(name);
  if (it == cache.sets.end()) {
    auto built = build(name);
    it = cache.sets.emplace(std::string(name), built ? std::make_unique<const Ranges>(std::move(*built)) : nullptr).first;
  }
  return it->second.get();
}

// Collects one row, or all rows for RGI_Emoji, which is treated as the union of the others.
// Singles are merged at the end; sequences keep the table order and are not checked for
// duplicates.
regex::StringProperty build_strings(std::string_view name) {
  regex::StringProperty out;
  Ranges singles;
  for (const StringPropertyRow& p : STRING_PROPERTY_SETS) {
    if (name != "RGI_Emoji" && p.name != name) continue;
    decode(p.singles, singles);
    std::string_view rest = p.sequences;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string_view seq = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      std::u32string points;
      char32_t v = 0;
      for (char ch : seq) {
        // A dot ends one code point. "23.FE0F" pushes 0x23 at the dot and 0xFE0F after the loop,
        // since the last one has no dot behind it.
        if (ch == '.') {
          points.push_back(v);
          v = 0;
        } else {
          // Letters must be upper case: F gives 70 - 65 + 10 = 15.
          v = v * 16 + static_cast<char32_t>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
        }
      }
      points.push_back(v);
      out.sequences.push_back(std::move(points));
    }
  }
  out.singles = merged_ranges(std::move(singles));
  return out;
}

}  // namespace

const Ranges* unicode_property_ranges(std::string_view name) { return property_set(name); }

const regex::StringProperty* unicode_string_property(std::string_view name) {
  // The accepted names, filled once and then only read, which is why the search below needs no
  // lock.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v{"RGI_Emoji"};
    for (const StringPropertyRow& p : STRING_PROPERTY_SETS) v.push_back(p.name);
    return v;
  }();
  static std::mutex mutex;
  static std::map<std::string_view, std::unique_ptr<const regex::StringProperty>> built;
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return nullptr;
  std::lock_guard lock(mutex);
  // The key is the view from names and not the caller's argument, because the map stores only the
  // view and the caller's text may be gone by the next call.
  auto& slot = built[*it];
  if (!slot) slot = std::make_unique<const regex::StringProperty>(build_strings(*it));
  return slot.get();
}

bool is_unicode_property(std::string_view name) { return property_set(name) != nullptr; }

// Tests one code point. A repeated name skips the mutex and the map search; an unknown name
// matches nothing.
bool unicode_prop_matches(std::string_view name, char32_t c) {
  // Most searches test one property many times: the last one is kept.
  thread_local std::string last_name;
  thread_local const Ranges* last_set = nullptr;
  // The null test covers the first call, when last_name is still empty and could equal an empty
  // name. It also means that an unknown name goes back to property_set() each time, where the null
  // entry answers it.
  if (last_name != name || !last_set) {
    last_set = property_set(name);
    last_name = name;
  }
  if (!last_set) return false;
  // Finds the first range that starts after c, so only the one before it can hold c. For 65..90
  // and 97..122, c = 95 stops at the second range, and the first ends at 90, so there is no match.
  // If even the first range starts after c, there is no range before it to test.
  auto it = std::upper_bound(last_set->begin(), last_set->end(), c,
                             [](char32_t x, const std::pair<char32_t, char32_t>& r) { return x < r.first; });
  return it != last_set->begin() && c <= std::prev(it)->second;
}

Ranges merged_ranges(Ranges r) {
  // Pairs sort by start and then by end, so each range can only touch or overlap the last one
  // already written.
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto [lo, hi] : r) {
    // The + 1 joins neighbours as well: 1..3 and 4..6 become 1..6. The maximum matters for a range
    // inside the last one: 1..10 followed by 2..3 must stay 1..10.
    if (!out.empty() && lo <= out.back().second + 1) out.back().second = std::max(out.back().second, hi);
    else out.emplace_back(lo, hi);
  }
  return out;
}

// Expects ascending ranges that do not overlap; touching ones are fine, since no gap lies between
// them. Empty input gives the whole code point range.
Ranges complement_ranges(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (auto [lo, hi] : r) {
    // Emits the gap before this range. For 0..9 and 20..LAST the result is 10..19, and next ends
    // at LAST + 1, so the check after the loop adds no tail.
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= LAST) out.emplace_back(next, LAST);
  return out;
}

}  // namespace core_js::regex
