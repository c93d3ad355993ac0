#pragma once
// Compiled regular expressions: the pattern language, its node tree and the
// backtracking matcher. Everything works on Unicode scalar values; positions are
// character indexes, never UTF-16 units.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_js::regex {

// Groups and lookarounds nested deeper than this fail to compile, so that no
// recursion over the tree can exhaust the thread stack.
inline constexpr std::size_t MAX_NESTING = 512;
// Node visits allowed per start position. A search whose attempt at some start
// needs more gives up with STEP_BUDGET_MESSAGE instead of an answer: a pattern
// that backtracks that much (nested quantifiers over a long subject) would
// otherwise run for minutes or years, and giving up with "no match" would be a
// wrong answer. A step takes about 15 ns, so the budget is under a second.
inline constexpr std::uint64_t STEP_BUDGET = 50'000'000;
inline constexpr std::string_view STEP_BUDGET_MESSAGE =
    "Regular expression too complex: backtracking limit of 50000000 steps exceeded";
// Patterns without backreferences and lookarounds first get this many steps
// per start position. An attempt that needs more is checked by a linear-time
// automaton (Thompson's construction, run over the subject once): when no match
// begins at or after that start the answer is "no match" at once, else the
// search goes on from the first start the automaton accepts, with the full
// budget. So /(a+)+b/ on a run of "a"s answers instead of giving up.
inline constexpr std::uint64_t PROBE_BUDGET = 100'000;

enum class NodeKind : std::uint8_t {
  Char,
  Any,
  Class,
  ClassEscape,
  Property,
  Start,
  End,
  WordBoundary,
  Backref,
  NamedBackref,
  Group,
  Look,
  Concat,
  Alt,
  Repeat,
};

// The bits of Node::mods: a node inside a modifier group, (?i:...), (?-s:...)
// and the like, carries the flags in force there (MOD_OWN set), which the
// matcher reads instead of the expression's.
inline constexpr std::uint8_t MOD_OWN = 1, MOD_I = 2, MOD_M = 4, MOD_S = 8;

// One node of the pattern tree. The fields used depend on `kind`; unused ones
// keep their defaults. Children (`items`) are owned: Concat and Alt hold their
// items, Group, Look and Repeat hold exactly one child.
struct Node {
  NodeKind kind = NodeKind::Concat;
  std::uint8_t mods = 0;  // MOD_* bits; 0 outside modifier groups
  char32_t c = 0;                                         // Char
  std::u32string chars;                                   // Class
  std::vector<std::pair<char32_t, char32_t>> ranges;      // Class
  std::string escapes;                                    // Class: letters of d D s S w W
  std::vector<std::pair<std::string, bool>> props;        // Class: \p{name} (false) and \P{name} (true) items
  char letter = 0;                                        // ClassEscape
  bool negated = false;                                   // Class, Property
  bool sorted = false;  // Class: `ranges` are sorted and disjoint (a v-flag class, worked out when compiled)
  std::string name;                                       // Property, NamedBackref
  bool boundary = false;                                  // WordBoundary: true for \b
  std::uint64_t group = 0;                                // Backref
  std::optional<std::uint64_t> index;                     // Group: absent when non-capturing
  bool behind = false;                                    // Look
  bool negate = false;                                    // Look
  std::uint64_t min = 0;                                  // Repeat
  std::optional<std::uint64_t> max;                       // Repeat: absent means unbounded
  bool greedy = true;                                     // Repeat
  std::vector<Node> items;                                // children
  // Class, ClassEscape, Property: which Latin-1 characters the node matches
  // under the expression's flags (one bit each), filled in when the pattern
  // compiles; `latin1_known` is false until then.
  std::array<std::uint64_t, 4> latin1{};
  bool latin1_known = false;

  const Node& child() const { return items.front(); }
};

using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

struct RegexMatch {
  std::vector<Span> captures;  // entry i is group i + 1
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// A continuation of the matcher: an index into the frame arena of a MatchState.
struct Cont {
  std::uint32_t id = 0;
};

// The state of one search. The continuation frames and choice points live on
// the heap (`frames`, `choices`) so match depth never touches the thread stack.
struct MatchState {
  struct Frame;
  struct Choice;
  std::vector<Span> captures;
  std::u32string_view chars;
  std::uint64_t steps = 0;
  std::uint64_t budget = STEP_BUDGET;  // steps allowed per attempt
  bool ignore_case = false;
  bool multiline = false;
  bool dot_all = false;
  std::vector<Frame> frames;
  std::vector<Choice> choices;
  std::vector<std::vector<Span>> snapshots;  // capture copies taken by lookarounds, in choice order
  std::optional<std::uint64_t> found_end;  // set by the final continuation
  bool over_budget = false;                // the attempt ran out of steps: the search gives up

  MatchState();
  ~MatchState();
  MatchState(const MatchState&) = delete;
  MatchState& operator=(const MatchState&) = delete;
};

// The characters that can begin a match: one bit per Latin-1 character, and
// whether any character above U+00FF can. A superset: the search only skips
// start positions whose character is not in it.
struct FirstSet {
  std::array<std::uint64_t, 4> latin1{};
  bool other = false;

  bool contains(char32_t c) const { return c < 256 ? (latin1[c >> 6] >> (c & 63)) & 1 : other; }
};

struct Regex {
  std::vector<std::pair<std::string, std::uint64_t>> names;  // named groups in pattern order
  std::string source;  // the pattern text exactly as given
  std::string flags;   // the flags text exactly as given
  Node root;
  std::uint64_t group_count = 0;
  std::optional<char32_t> first_char;  // every match begins with this character
  std::optional<FirstSet> first_set;   // absent when a match can be empty
  bool has_backrefs = false;  // \1 or \k<name> somewhere: success may depend on more than the position
  bool has_lookarounds = false;
  bool ignore_case = false;  // "i"
  bool multiline = false;    // "m"
  bool dot_all = false;      // "s"
  bool global = false;       // "g"
  bool sticky = false;       // "y"
  bool unicode = false;      // "u" or "v": the pattern and subject are read as code points
  bool anchored = false;     // matches start at 0 unless multiline

  // Compiles a pattern. The error is one of the compiler's message texts.
  // Any flags text is accepted.
  static std::expected<Regex, std::string> parse(std::string_view pattern, std::string_view flags);

  // The leftmost match starting at or after `start` (nothing when there is
  // none), or STEP_BUDGET_MESSAGE when an attempt ran out of steps.
  std::expected<std::optional<RegexMatch>, std::string_view> find_at_chars(std::u32string_view subject,
                                                                           std::uint64_t start) const;

  // The leftmost match in a subject of UTF-16 code units (one per entry) at or
  // after unit `start`, every position in units. With the u or v flag a
  // surrogate pair is read as one character; without, each unit is one.
  std::expected<std::optional<RegexMatch>, std::string_view> find_at_units(std::u32string_view units,
                                                                           std::uint64_t start) const;

  // Matches `node` at `pos`, then whatever continuation `k` demands.
  bool m(const Node& node, MatchState& state, std::uint64_t pos, Cont k) const;
  // The repetition step with `count` iterations already matched.
  bool repeat(const Node& child, std::uint64_t min, std::optional<std::uint64_t> max, bool greedy,
              std::uint64_t count, MatchState& state, std::uint64_t pos, Cont k) const;
};

// The SyntaxError text of a pattern that does not compile, worded as other
// engines word it: "Invalid regular expression: /(/: Unterminated group".
// `reason` is Regex::parse's error.
std::string syntax_error_text(std::string_view pattern, std::string_view flags, std::string_view reason);

struct ClassSet;

// The state of one compilation. The grammar is ECMAScript's (22.2.1): with the
// u or v flag the strict one, without it the one of Annex B, which reads most
// malformed escapes and brackets as literal characters.
struct Parser {
  std::vector<std::pair<std::string, std::uint64_t>> names;
  std::u32string chars;
  std::size_t pos = 0;
  std::uint64_t group_count = 0;
  std::uint64_t total_groups = 0;  // the capturing groups of the whole pattern (count_groups)
  bool has_group_names = false;    // some group is named: \k is a reference even without u
  std::size_t depth = 0;  // groups and lookarounds currently open
  bool unicode = false;   // flag "u" or "v": \p{...} and \P{...} are properties inside classes too
  bool sets = false;      // flag "v": classes nest and take set operations, strings and properties of strings
  bool backrefs = false;  // a backreference was read
  bool lookarounds = false;  // a lookahead or lookbehind was read
  // The alternatives open around the current position, as (disjunction, branch)
  // pairs, and the same list for each named group, to tell whether two groups
  // of one name could both take part in a match.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> alternatives;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> name_alternatives;
  std::uint32_t disjunctions = 0;
  std::vector<std::string> references;  // the names of \k<name>, checked once every group is known
  std::uint8_t flags = 0;  // the expression's i, m and s flags as MOD_* bits
  std::uint8_t mods = 0;   // the flags of the innermost open modifier group (MOD_OWN set), else 0

  // Counts the capturing groups into total_groups and notes group names.
  void count_groups();
  std::expected<Node, std::string> alternation();
  std::expected<Node, std::string> concat();
  // Called with `pos` just after "\u": the escaped code point, or nothing when
  // the escape is malformed (`pos` is then unchanged). `braces` allows \u{...};
  // `pairs` reads \uHHHH\uHHHH of a surrogate pair as one code point.
  std::optional<char32_t> unicode_escape(bool braces, bool pairs);
  // A run of ASCII digits; the whole run is consumed; absent on overflow or no digit.
  std::optional<std::uint64_t> number();
  bool at_end() const { return pos >= chars.size(); }

 private:
  std::expected<Node, std::string> atom();
  std::expected<Node, std::string> group();
  std::expected<Node, std::string> modified_group();
  std::expected<Node, std::string> escape();
  std::expected<Node, std::string> property(char32_t letter);
  std::expected<std::string, std::string> group_name();
  std::expected<void, std::string> add_group_name(std::string name, std::uint64_t index);
  std::expected<Node, std::string> char_class();
  // The v flag's classes (class_sets.cpp), called with `pos` after the "[".
  std::expected<Node, std::string> class_set();
  std::expected<void, std::string> class_set_contents(ClassSet& out);
  std::expected<bool, std::string> class_set_operand(ClassSet& out, bool allow_range);
  std::expected<char32_t, std::string> class_set_char();
  // One item of a class without v: a character, or (nothing) after adding a
  // class escape or property to `n`.
  std::expected<std::optional<char32_t>, std::string> class_atom(Node& n);
  // The character of an escape letter `e` (just read) that stands for one:
  // control letters, \c, \x, \u and identity escapes.
  std::expected<char32_t, std::string> character_escape(char32_t e, bool in_class);
  // A legacy octal escape whose first digit `first` was just read.
  char32_t legacy_octal(char32_t first);
  bool braced_quantifier_at(std::size_t at) const;
  std::expected<void, std::string> quantifier(Node& atom);
};

// (first character, anchored) of a tree.
std::pair<std::optional<char32_t>, bool> analyze_first(const Node& node);
// The characters a match of the tree can begin with, under the flags given;
// absent when the tree can match the empty text.
std::optional<FirstSet> analyze_first_set(const Node& node, bool ignore_case, bool dot_all);
// Fills in the Latin-1 maps of the class nodes of a tree.
void fill_latin1_maps(Node& node, bool ignore_case);

bool class_escape_matches(char letter, char32_t c);
// Whether `name` (the text between the braces of \p{...}) names a property:
// a general category value, a binary property, or gc=, sc=, scx= (and their
// long forms) with a value of that property.
bool is_unicode_property(std::string_view name);
bool unicode_prop_matches(std::string_view name, char32_t c);
// The code points of a property (sorted, disjoint ranges); null for an unknown name.
const std::vector<std::pair<char32_t, char32_t>>* unicode_property_ranges(std::string_view name);
// Lists of inclusive code-point ranges: merged_ranges sorts a list and joins
// ranges that overlap or touch; complement_ranges gives what a merged list
// leaves out of 0..0x10FFFF.
std::vector<std::pair<char32_t, char32_t>> merged_ranges(std::vector<std::pair<char32_t, char32_t>> r);
std::vector<std::pair<char32_t, char32_t>> complement_ranges(const std::vector<std::pair<char32_t, char32_t>>& r);
// A property of strings (the emoji sequence sets, RGI_Emoji their union): its
// single code points as sorted, disjoint ranges and its longer sequences;
// null for a name that is not one.
struct StringProperty {
  std::vector<std::pair<char32_t, char32_t>> singles;
  std::vector<std::u32string> sequences;
};
const StringProperty* unicode_string_property(std::string_view name);
// The node for \p{name} of a property of strings outside a class (v flag);
// absent when `name` is not one.
std::optional<Node> string_property_node(std::string_view name);
bool is_unicode_symbol(char32_t c);

}  // namespace core_js::regex
