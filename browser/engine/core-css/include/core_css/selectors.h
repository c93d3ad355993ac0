#pragma once
// Selectors: the pre-split form of one complex selector, the text splitters the
// rule index and specificity share, right-to-left matching against a document,
// specificity, and the structural and form-control pseudo-classes.
//
// Nothing here validates or reports errors: every text parses into something,
// and whatever the matcher does not understand matches nothing.
//
// All mutable state (the parse memos, the class-word cache, the hover set and
// the recursion guard of the functional pseudo-classes) is per thread.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"

namespace core_css::cascade {

// ---------------------------------------------------------------------------
// Parsing

// The simple-selector tokens of one compound ("div", ".a", "#b", "[c=d]",
// ":not(.e)", "::before").
using TokenList = std::vector<std::string>;
using TokenListRef = std::shared_ptr<const TokenList>;

// One complex selector, cut at top-level white space after combinator
// normalisation. `parts[i]` is a compound text or one of ">", "+", "~";
// `compounds[i]` holds the compound's tokens (empty for a combinator). Two
// compounds side by side are a descendant step.
struct ParsedSelector {
  std::vector<std::string> parts;
  std::vector<TokenListRef> compounds;
  // Set by parse_selector for texts the matcher refuses to run: functional
  // pseudo-classes nested deeper than MAX_PSEUDO_NESTING, or ":has" inside
  // ":has". Such a selector matches nothing.
  bool hostile = false;
};
using ParsedSelectorRef = std::shared_ptr<const ParsedSelector>;

// Parses one complex selector; repeated texts and compounds are answered from
// two per-thread memos. Never fails.
ParsedSelectorRef parse_selector(std::string_view text);

// Writes every ">", "+" and "~" at bracket depth zero as " > ".
std::string normalize_combinators(std::string_view text);
// Splits at Unicode white space at bracket depth zero; pieces are slices of
// `text` and never empty.
std::vector<std::string_view> split_ws_top_level(std::string_view text);
// Cuts one compound into its tokens, decoding backslash escapes.
TokenList split_compound(std::string_view compound);
// Cuts at "," at bracket depth zero; pieces are untrimmed slices of `text`;
// always at least one piece.
std::vector<std::string_view> split_top_commas(std::string_view text);

// Current entry counts of the two parse memos (compound lists by selector
// text, token lists by compound text). Each memo is emptied when an insertion
// finds MEMO_LIMIT or more entries.
inline constexpr std::size_t MEMO_LIMIT = 32768;
struct MemoSizes {
  std::size_t compounds = 0;
  std::size_t tokens = 0;
};
MemoSizes memo_sizes();

// ---------------------------------------------------------------------------
// Matching

// Where a rule came from, which decides the elements it may style.
struct RuleScope {
  enum class Kind : std::uint8_t { UserAgent = 0, Author = 1, Shadow = 2 };
  Kind kind = Kind::UserAgent;
  // The shadow root's node index, for Kind::Shadow only.
  std::size_t root = 0;

  static RuleScope user_agent() { return {Kind::UserAgent, 0}; }
  static RuleScope author() { return {Kind::Author, 0}; }
  static RuleScope shadow(std::size_t root_index) { return {Kind::Shadow, root_index}; }
  friend bool operator==(const RuleScope&, const RuleScope&) = default;
};

// Does node `node` match the complex selector `selector`? A top-level comma is
// not a list separator here; callers split selector lists first.
bool matches(const core_dom::Document& doc, std::size_t node, std::string_view selector);
bool matches_parsed(const core_dom::Document& doc, std::size_t node, const ParsedSelector& sel);
// Matching under a rule's scope. `shadow_context` is the node's containing
// shadow root (absent outside every shadow tree).
bool scoped_match(const core_dom::Document& doc, std::size_t node,
                  std::optional<std::size_t> shadow_context, const RuleScope& scope,
                  std::string_view selector_text, const ParsedSelector& sel);
// One compound: a non-element never matches; an element with no tokens does.
bool matches_compound_tokens(const core_dom::Document& doc, std::size_t node,
                             const TokenList& tokens);

// Replaces the set of node indices that ":hover" matches.
void set_hover_set(std::span<const std::size_t> nodes);

// Empties the class-word cache and records `doc` as the document being
// matched. The cascade driver calls this at the start of every cascade.
void reset_match_state(const core_dom::Document& doc);

// Functional pseudo-classes nested deeper than this (counted as nested
// parentheses of the selector text, and again while matching) make the whole
// selector match nothing, as does ":has" inside ":has" and a match that runs
// past MATCH_STEP_BUDGET compound tests. The cost of matching would otherwise
// grow with the power of the nesting depth.
inline constexpr int MAX_PSEUDO_NESTING = 32;
inline constexpr std::uint64_t MATCH_STEP_BUDGET = std::uint64_t{1} << 22;

// ---------------------------------------------------------------------------
// Specificity

struct Specificity {
  std::uint32_t a = 0;  // ids
  std::uint32_t b = 0;  // classes, attributes, pseudo-classes
  std::uint32_t c = 0;  // types, pseudo-elements
  friend auto operator<=>(const Specificity&, const Specificity&) = default;
};

// Counts the tokens of the selector text's white-space separated words.
Specificity specificity(std::string_view selector);

// ---------------------------------------------------------------------------
// Structural pseudo-classes

// The element children of the node's parent in order; the node alone when it
// has no parent.
std::vector<std::size_t> element_siblings(const core_dom::Document& doc, std::size_t node);
// Those element siblings whose tag equals the node's tag byte for byte.
std::vector<std::size_t> same_type_siblings(const core_dom::Document& doc, std::size_t node);
// Splits an ":nth-child" argument at its first " of " (any case) into the
// An+B text and the selector, both trimmed.
std::pair<std::string, std::optional<std::string>> nth_of_split(std::string_view arg);
// The siblings an ":nth-child" position is counted in: all of them, or those
// matching `selector`; empty when the node itself is filtered out.
std::vector<std::size_t> nth_pool(const core_dom::Document& doc, std::size_t node,
                                  const std::vector<std::size_t>& siblings,
                                  const std::optional<std::string>& selector);
// Does the 1-based `position` satisfy the An+B text?
bool nth_matches(std::string_view anb, std::size_t position);
// No child of kind Element or Text.
bool is_empty_element(const core_dom::Document& doc, std::size_t node);

// ---------------------------------------------------------------------------
// Form-control pseudo-classes

bool is_disabled(const core_dom::Document& doc, std::size_t node);
// The first submit button among the form's descendants, in document order.
std::optional<std::size_t> first_submit(const core_dom::Document& doc, std::size_t form);
// The node is the first submit button of its nearest "form" ancestor.
bool is_first_submit(const core_dom::Document& doc, std::size_t node);
// `lower_tag` is the element's tag, ASCII-lowercased.
bool is_textlike_input(const core_dom::Document& doc, std::size_t node, std::string_view lower_tag);

}  // namespace core_css::cascade
