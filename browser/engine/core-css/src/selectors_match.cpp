// Selector matching: right to left over compounds and combinators, greedily
// and without backtracking (the nearest ancestor or sibling that fits is taken
// and a later failure is final), and inside a compound token by token.
// Functional pseudo-classes match their arguments by matching again on the
// same document.
#include <unordered_set>

#include "core_base/fx_hash.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/counter_style.h"
#include "core_css/selectors.h"
#include "selectors_internal.h"

namespace core_css::cascade {

using core_dom::Document;
using detail::attr;
using detail::for_each_ws_word;
using detail::has_attr;
using detail::nid;
using detail::tag_of;

namespace {

// ---------------------------------------------------------------------------
// Per-thread state

struct ClassWord {
  // Kept in its original case for the exact comparison that follows a hash hit.
  std::string word;
  std::uint64_t lower_hash = 0;  // Fx hash of the ASCII-lowercased word
};
using ClassWords = std::shared_ptr<const std::vector<ClassWord>>;

// Class words per node index, valid for one (document, generation) pair. The
// document's generation advances on every change, so a class edited after a
// cascade is never answered from the old list.
struct ClassCache {
  std::uint64_t doc_id = 0;
  std::uint64_t generation = 0;
  // False until the first sync, so that the zero defaults are not taken for a real document's id
  // and generation.
  bool keyed = false;
  // Indexed by node. A null slot means "not read yet", while an element without classes holds a
  // non-null, empty list.
  std::vector<ClassWords> slots;
};
thread_local ClassCache CLASS_CACHE;

// Holds bare node indexes with no link to a document, so it has to be set again when another
// document or pointer position applies.
thread_local std::unordered_set<std::size_t> HOVER_SET;

// Recursion guard of the functional pseudo-classes.
struct MatchGuard {
  int scopes = 0;          // open MatchScope objects
  int depth = 0;           // functional pseudo-class nesting
  int has_depth = 0;       // active ":has" evaluations
  std::uint64_t steps = 0; // compound tests in this outermost match
  bool gave_up = false;    // the selector is hostile: the outer match fails
};
thread_local MatchGuard GUARD;

void sync_class_cache(const Document& doc) {
  ClassCache& cc = CLASS_CACHE;
  // Any difference in document or generation drops all the slots, since a node index alone does
  // not say which document or state it came from.
  if (!cc.keyed || cc.doc_id != doc.doc_id() || cc.generation != doc.generation()) {
    cc.slots.clear();
    cc.doc_id = doc.doc_id();
    cc.generation = doc.generation();
    cc.keyed = true;
  }
}

// Both the stored words and the selector's names go through this one function; hashes made in
// another way could not be compared.
std::uint64_t lower_hash(std::string_view s) {
  return core_base::FxHasher::hash_str(core_base::to_ascii_lower(s));
}

// The shared pointer is returned by value, so the caller's list stays alive even if the cache is
// cleared or resized while it is in use.
ClassWords class_words(const Document& doc, std::size_t node) {
  sync_class_cache(doc);
  std::vector<ClassWords>& slots = CLASS_CACHE.slots;
  if (node < slots.size() && slots[node]) return slots[node];
  auto words = std::make_shared<std::vector<ClassWord>>();
  if (auto cls = attr(doc, node, "class")) {
    for_each_ws_word(*cls, [&](std::string_view w) {
      words->push_back({std::string(w), lower_hash(w)});
      // Returning false tells for_each_ws_word to go on to the next word.
      return false;
    });
  }
  // Grows only as far as the highest node asked for, so the slots can be fewer than the document's
  // nodes.
  if (slots.size() <= node) slots.resize(node + 1);
  slots[node] = words;
  return words;
}

// ---------------------------------------------------------------------------
// Simple selectors

bool match_class(const Document& doc, std::size_t node, std::string_view name) {
  if (name.empty()) return false;
  const std::uint64_t h = lower_hash(name);
  const ClassWords words = class_words(doc, node);
  for (const ClassWord& w : *words) {
    // The hash ignores ASCII case and serves as a quick filter. The comparison of the words
    // decides, so ".Note" does not match class "note".
    if (w.lower_hash == h && w.word == name) return true;
  }
  return false;
}

// Takes off every leading and trailing `q`, not just one pair.
std::string_view strip_all(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

// The attribute a selector's name picks out. In an HTML document the name is
// compared ASCII case-insensitively: lowered for an HTML element (whose names
// are stored lowered), and against each stored name of another element, whose
// names keep their case (`[viewbox]` and `[viewBox]` both find an SVG viewBox).
std::optional<std::string_view> selector_attr(const Document& doc, std::size_t node, std::string_view name) {
  const auto* el = doc.element(detail::nid(node));
  if (el == nullptr || el->attrs.empty()) return std::nullopt;
  if (el->ns == core_dom::NS_HTML) return attr(doc, node, name);
  // An exact name wins over one that differs in case, which matters when an element carries both.
  if (auto exact = doc.get_attribute_exact(detail::nid(node), name)) return exact;
  for (const auto& [stored, value] : el->attrs)
    if (core_base::eq_ignore_ascii_case(stored, name)) return std::string_view(value);
  return std::nullopt;
}

bool match_attribute(const Document& doc, std::size_t node, std::string_view token) {
  // The length test comes first because substr below subtracts two from the size.
  if (token.size() < 2 || token.back() != ']') return false;
  std::string_view body = core_base::trim_white_space(token.substr(1, token.size() - 2));

  bool fold = false;
  if (body.size() >= 2) {
    const std::string_view tail = body.substr(body.size() - 2);
    const std::string_view head = body.substr(0, body.size() - 2);
    // The flag counts only after an operator. In `[type="A" i]` the last two characters are " i"
    // and the rest contains "=", so the flag is cut off and folding is turned on.
    if (head.find('=') != std::string_view::npos) {
      if (tail == " i" || tail == " I") {
        body = core_base::trim_white_space_end(head);
        fold = true;
      } else if (tail == " s" || tail == " S") {
        // "s" asks for the default exact comparison, so it is removed and `fold` stays false.
        body = core_base::trim_white_space_end(head);
      }
    }
  }

  // The operator is the first "=" (with the character before it when that is
  // one of ~ ^ $ * |): a value may itself hold "=" or "~=" (`[title="a~=b"]`).
  const std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return selector_attr(doc, node, body).has_value();
  std::size_t op_at = eq;
  std::string_view op = "=";
  // For "lang|=en" the "=" is at 5 and the "|" at 4, so the operator is "|=", the name is "lang"
  // and the value "en". The test on `eq` keeps the look-back inside the text.
  if (eq > 0 && std::string_view("~^$*|").find(body[eq - 1]) != std::string_view::npos) {
    op_at = eq - 1;
    op = body.substr(op_at, 2);
  }

  const std::string_view name = core_base::trim_white_space(body.substr(0, op_at));
  const std::string_view raw = core_base::trim_white_space(body.substr(eq + 1));
  // A quoted or escaped value is decoded (`"a\"b"`, `\31 23`); a plain one is
  // read in place.
  std::string decoded;
  std::string_view value = raw;
  if (raw.find('\\') != std::string_view::npos || (!raw.empty() && (raw.front() == '"' || raw.front() == '\''))) {
    decoded = counter_token(raw);
    value = decoded;
  }
  const auto found = selector_attr(doc, node, name);
  // An absent attribute fails under every operator, while one that is present but empty can still
  // match "=" with an empty value.
  if (!found) return false;

  std::string a_buf;
  std::string v_buf;
  std::string_view a = *found;
  std::string_view v = value;
  if (fold) {
    // The lowered copies live in buffers declared outside the block because `a` and `v` are only
    // views into them. Both sides must be folded for the operators to compare alike.
    a_buf = core_base::to_ascii_lower(a);
    v_buf = core_base::to_ascii_lower(v);
    a = a_buf;
    v = v_buf;
  }

  if (op == "=") return a == v;
  // "en" matches "en" and "en-US" but not "english". The size test guards the read of a[v.size()].
  if (op == "|=") return a == v || (a.size() > v.size() && a.starts_with(v) && a[v.size()] == '-');
  // Every string starts with, ends with and contains the empty string, so an empty value has to be
  // refused before these operators.
  if (v.empty()) return false;
  if (op == "^=") return a.starts_with(v);
  if (op == "$=") return a.ends_with(v);
  if (op == "*=") return a.find(v) != std::string_view::npos;
  // "~="
  bool hit = false;
  // The assignment is also the return value, so the walk stops at the first equal word.
  for_each_ws_word(a, [&](std::string_view w) { return hit = (w == v); });
  return hit;
}

// ---------------------------------------------------------------------------
// Pseudo-classes

std::vector<std::size_t> siblings_for_combinator(const Document& doc, std::size_t node) {
  return element_siblings(doc, node);
}

// ":lang": the nearest non-blank "lang" (or, on a node without "lang", its
// "xml:lang") value, ASCII-lowercased; empty when there is none.
std::string computed_lang(const Document& doc, std::size_t node) {
  std::optional<core_dom::NodeId> cur = nid(node);
  while (cur) {
    auto value = doc.get_attribute(*cur, "lang");
    if (!value) value = doc.get_attribute(*cur, "xml:lang");
    if (value) {
      const std::string_view trimmed = core_base::trim_white_space(*value);
      // A blank value does not end the search; the climb goes on to the parent.
      if (!trimmed.empty()) return core_base::to_ascii_lower(trimmed);
    }
    cur = doc.node(*cur).parent;
  }
  return {};
}

// A range matches the whole language or a prefix that ends at a "-": "en" fits "en-gb" but not
// "eng". Both sides are lowered first.
bool match_lang(const Document& doc, std::size_t node, std::string_view arg) {
  const std::string lang = computed_lang(doc, node);
  for (std::string_view piece : split_top_commas(arg)) {
    std::string_view p = core_base::trim_white_space(piece);
    p = strip_all(strip_all(p, '"'), '\'');
    // Empty ranges are skipped, so an element without a language, whose value is an empty string,
    // matches no range.
    if (p.empty()) continue;
    const std::string range = core_base::to_ascii_lower(p);
    if (lang == range) return true;
    if (lang.size() > range.size() && lang.starts_with(range) && lang[range.size()] == '-') return true;
  }
  return false;
}

// The nearest "ltr" or "rtl" on the node or above it decides. Other values, such as "auto", are
// passed over, and the result is "ltr" when nothing is found.
bool match_dir(const Document& doc, std::size_t node, std::string_view arg) {
  std::string_view dir = "ltr";
  std::optional<core_dom::NodeId> cur = nid(node);
  while (cur) {
    if (auto value = doc.get_attribute(*cur, "dir")) {
      const std::string v = core_base::to_ascii_lower(core_base::trim_white_space(*value));
      if (v == "ltr" || v == "rtl") {
        dir = v == "ltr" ? "ltr" : "rtl";
        break;
      }
    }
    cur = doc.node(*cur).parent;
  }
  return core_base::to_ascii_lower(core_base::trim_white_space(arg)) == dir;
}

// Climbs from the focused node instead of searching below `node`, so the cost is the depth of the
// tree. The focused element itself counts as well.
bool match_focus_within(const Document& doc, std::size_t node) {
  std::optional<core_dom::NodeId> cur = doc.focus();
  while (cur) {
    if (cur->index == node) return true;
    cur = doc.node(*cur).parent;
  }
  return false;
}

// Scope of one ":has" evaluation: a ":has" met while another is active makes
// the selector hostile.
struct HasScope {
  // Tied to an object so that every return path of match_has lowers the count again.
  HasScope() { ++GUARD.has_depth; }
  ~HasScope() { --GUARD.has_depth; }
};

bool match_has(const Document& doc, std::size_t node, std::string_view arg) {
  // One evaluation may visit a whole subtree, and nesting would multiply those visits, so an inner
  // ":has" fails the whole outer match.
  if (GUARD.has_depth > 0) {
    GUARD.gave_up = true;
    return false;
  }
  HasScope has_scope;
  for (std::string_view raw : split_top_commas(arg)) {
    std::string_view piece = core_base::trim_white_space(raw);
    if (piece.empty()) continue;
    const char first = piece.front();
    // A leading combinator limits the search to children, to the next sibling or to later
    // siblings. Without one, all descendants are tried.
    if (first == '>' || first == '+' || first == '~') {
      const std::string_view s = core_base::trim_white_space(piece.substr(1));
      if (first == '>') {
        if (s.empty()) continue;
        for (core_dom::NodeId child : doc.node(nid(node)).children) {
          if (doc.node(child).kind.is_element() && detail::nested_matches(doc, child.index, s)) return true;
        }
        continue;
      }
      const std::vector<std::size_t> sibs = siblings_for_combinator(doc, node);
      std::size_t i = 0;
      while (i < sibs.size() && sibs[i] != node) ++i;
      // A node missing from its own sibling list, such as one that is not an element, has nothing
      // after it to test.
      if (i == sibs.size()) continue;
      if (first == '+') {
        if (i + 1 < sibs.size() && detail::nested_matches(doc, sibs[i + 1], s)) return true;
      } else {
        for (std::size_t j = i + 1; j < sibs.size(); ++j) {
          if (detail::nested_matches(doc, sibs[j], s)) return true;
        }
      }
      if (GUARD.gave_up) return false;
      continue;
    }
    // Any element below, depth first over the children lists.
    std::vector<core_dom::NodeId> stack;
    const auto& kids = doc.node(nid(node)).children;
    // Children are pushed in reverse so that the first child is on top and nodes are visited in
    // document order.
    stack.assign(kids.rbegin(), kids.rend());
    while (!stack.empty()) {
      const core_dom::NodeId cur = stack.back();
      stack.pop_back();
      const core_dom::NodeData& data = doc.node(cur);
      if (data.kind.is_element() && detail::nested_matches(doc, cur.index, piece)) return true;
      // Once the guard has given up no test can succeed, so the rest of the subtree is left
      // unvisited.
      if (GUARD.gave_up) return false;
      stack.insert(stack.end(), data.children.rbegin(), data.children.rend());
    }
  }
  return false;
}

// True at the first piece that matches. False can mean either "no piece matches" or "gave up", so
// a caller that negates the result must check the guard.
bool any_piece_matches(const Document& doc, std::size_t node, std::string_view arg) {
  for (std::string_view piece : split_top_commas(arg)) {
    if (detail::nested_matches(doc, node, core_base::trim_white_space(piece))) return true;
    if (GUARD.gave_up) return false;
  }
  return false;
}

bool match_pseudo_class(const Document& doc, std::size_t node, std::string_view token) {
  // Pseudo-elements do not select the element itself, so a double colon fails here.
  if (token.size() > 1 && token.starts_with("::")) return false;
  const std::size_t name_at = token.find_first_not_of(':');
  std::string_view rest = name_at == std::string_view::npos ? std::string_view{} : token.substr(name_at);
  std::string_view raw_name = rest;
  std::string_view arg;
  if (std::size_t paren = rest.find('('); paren != std::string_view::npos) {
    raw_name = rest.substr(0, paren);
    arg = rest.substr(paren + 1);
    while (!arg.empty() && arg.back() == ')') arg.remove_suffix(1);
  }
  const std::string name = core_base::to_ascii_lower(raw_name);
  // Names with a leading "-" are refused before any lookup, as is a token that consists of colons
  // alone.
  if (name.empty() || name.front() == '-') return false;

  if (name == "is" || name == "where" || name == "any" || name == "matches") {
    return any_piece_matches(doc, node, arg);
  }
  if (name == "not") {
    // any_piece_matches also returns false when the guard gives up. Without the second test,
    // ":not" would turn that failure into a match.
    return !any_piece_matches(doc, node, arg) && !GUARD.gave_up;
  }
  if (name == "has") return match_has(doc, node, arg);
  if (name == "host") {
    // Only an element that has a shadow root can be a host. The optional argument must then match
    // that same element.
    if (!doc.shadow_root(nid(node))) return false;
    if (arg.empty()) return true;
    return any_piece_matches(doc, node, arg);
  }
  if (name == "root" || name == "scope") {
    const std::string* tag = tag_of(doc, node);
    return tag && core_base::eq_ignore_ascii_case(*tag, "html");
  }
  if (name == "link" || name == "any-link") {
    const std::string* tag = tag_of(doc, node);
    if (!tag) return false;
    const std::string t = core_base::to_ascii_lower(*tag);
    return (t == "a" || t == "area" || t == "link") && has_attr(doc, node, "href");
  }
  // Only nodes listed in the set count. Ancestors of a hovered node match if the caller of
  // set_hover_set included them.
  if (name == "hover") return HOVER_SET.contains(node);
  if (name == "focus") return doc.focus() && doc.focus()->index == node;
  if (name == "focus-within") return match_focus_within(doc, node);
  if (name == "lang") return match_lang(doc, node, arg);
  if (name == "dir") return match_dir(doc, node, arg);
  if (name == "defined") return true;

  // `handled` separates "not one of my names" from "my name, but no match". The form rules are
  // asked only in the first case, and a name that nobody knows fails.
  bool handled = false;
  const bool structural = detail::match_structural_pseudo(doc, node, name, arg, handled);
  if (handled) return structural;
  const bool form = detail::match_form_pseudo(doc, node, name, handled);
  if (handled) return form;
  return false;
}

bool compound_matches(const Document& doc, std::size_t node, const TokenList& tokens) {
  if (GUARD.gave_up) return false;
  // One budget covers all compound tests of the outermost match, nested selectors included. Going
  // over it sets `gave_up`, and later tests then return at once.
  if (++GUARD.steps > MATCH_STEP_BUDGET) {
    GUARD.gave_up = true;
    return false;
  }
  const std::string* tag = tag_of(doc, node);
  // Text nodes, comments and the document have no tag and match nothing, not even "*".
  if (!tag) return false;
  for (const std::string& tok : tokens) {
    bool ok = false;
    // Reads the first character without a check, so tokens must not be empty. An empty token list,
    // by contrast, matches any element.
    switch (tok.front()) {
      case '#': {
        const auto id = attr(doc, node, "id");
        ok = id && *id == std::string_view(tok).substr(1);
        break;
      }
      case '.':
        ok = match_class(doc, node, std::string_view(tok).substr(1));
        break;
      case '[':
        ok = match_attribute(doc, node, tok);
        break;
      case ':':
        ok = match_pseudo_class(doc, node, tok);
        break;
      default:
        // The size comparison is cheap and rules out most other tags before the case-insensitive
        // one.
        ok = tok == "*" || (tok.size() == tag->size() && core_base::eq_ignore_ascii_case(tok, *tag));
        break;
    }
    if (!ok) return false;
  }
  return true;
}

bool is_combinator(const std::string& part, char c) { return part.size() == 1 && part[0] == c; }

// `parts` holds compounds and the combinators ">", "+" and "~"; two compounds side by side mean
// descendant. For "ul > li a", "a" is tested on the node, "li" is sought among its ancestors, and
// "ul" must be that element's parent.
bool walk_parsed(const Document& doc, std::size_t node, const ParsedSelector& sel) {
  if (sel.hostile) {
    GUARD.gave_up = true;
    return false;
  }
  const std::size_t n = sel.parts.size();
  // Both lists must have the same length, since one index is used for both below.
  if (n == 0 || sel.compounds.size() != n) return false;
  if (!compound_matches(doc, node, *sel.compounds[n - 1])) return false;
  if (n == 1) return true;

  std::size_t cur = node;
  // t counts down from n - 2; `left` is t + 1 so that it stays unsigned.
  std::size_t left = n - 1;
  while (left > 0) {
    const std::size_t t = left - 1;
    const std::string& part = sel.parts[t];
    if (is_combinator(part, '+') || is_combinator(part, '~')) {
      // With nothing to its left, a combinator has no compound to test, and t - 1 would wrap
      // around.
      if (t == 0) return false;
      const std::vector<std::size_t> sibs = siblings_for_combinator(doc, cur);
      std::size_t i = 0;
      while (i < sibs.size() && sibs[i] != cur) ++i;
      if (i == sibs.size()) return false;
      const TokenList& want = *sel.compounds[t - 1];
      bool found = false;
      if (part[0] == '+') {
        if (i > 0 && compound_matches(doc, sibs[i - 1], want)) {
          cur = sibs[i - 1];
          found = true;
        }
      } else {
        // Goes from the nearest earlier sibling outward, starting just before `cur`, and stops at
        // the first that fits.
        for (std::size_t j = i; j-- > 0;) {
          if (compound_matches(doc, sibs[j], want)) {
            cur = sibs[j];
            found = true;
            break;
          }
        }
      }
      if (!found) return false;
      // The combinator and the compound before it are both done, hence two parts. The descendant
      // case below uses up one.
      left -= 2;
    } else if (is_combinator(part, '>')) {
      if (t == 0) return false;
      const auto parent = doc.node(nid(cur)).parent;
      // The top element's parent is not an element, so "x > html" fails here.
      if (!parent || !doc.node(*parent).kind.is_element()) return false;
      if (!compound_matches(doc, parent->index, *sel.compounds[t - 1])) return false;
      cur = parent->index;
      left -= 2;
    } else {
      const TokenList& want = *sel.compounds[t];
      auto up = doc.node(nid(cur)).parent;
      bool found = false;
      while (up) {
        // Ancestors that are not elements are stepped over without spending a step of the budget.
        if (doc.node(*up).kind.is_element() && compound_matches(doc, up->index, want)) {
          cur = up->index;
          found = true;
          break;
        }
        // A failed test may mean the guard gave up. Stopping here saves the climb to the top.
        if (GUARD.gave_up) return false;
        up = doc.node(*up).parent;
      }
      if (!found) return false;
      left -= 1;
    }
  }
  return true;
}

bool match_text(const Document& doc, std::size_t node, std::string_view selector) {
  // The local reference keeps the parsed selector alive for the whole walk, even if the walk
  // parses other selectors.
  const ParsedSelectorRef sel = parse_selector(selector);
  return walk_parsed(doc, node, *sel);
}

}  // namespace

// ---------------------------------------------------------------------------
// Guard

namespace detail {

MatchScope::MatchScope() {
  // Only the first open scope on the thread starts from zero. Resetting in a nested one would wipe
  // `gave_up` and hand the selector a fresh budget.
  if (GUARD.scopes++ == 0) {
    GUARD.depth = 0;
    GUARD.has_depth = 0;
    GUARD.steps = 0;
    GUARD.gave_up = false;
  }
}

MatchScope::~MatchScope() { --GUARD.scopes; }

// Every entry point has to pass its result through here, since a match may look successful
// although the guard gave up on the way.
bool MatchScope::finish(bool result) const { return result && !GUARD.gave_up; }

bool nested_matches(const Document& doc, std::size_t node, std::string_view selector) {
  if (GUARD.gave_up) return false;
  // Limits how deep functional pseudo-classes can recurse. Reaching the limit fails the outer
  // match as a whole, not just this branch.
  if (GUARD.depth >= MAX_PSEUDO_NESTING) {
    GUARD.gave_up = true;
    return false;
  }
  ++GUARD.depth;
  const bool r = match_text(doc, node, selector);
  // Paired with the increment above, so sibling arguments such as those of ":is(.a, .b)" are each
  // tested at the same depth.
  --GUARD.depth;
  return r;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public entry points

bool matches(const Document& doc, std::size_t node, std::string_view selector) {
  detail::MatchScope scope;
  sync_class_cache(doc);
  return scope.finish(match_text(doc, node, selector));
}

bool matches_parsed(const Document& doc, std::size_t node, const ParsedSelector& sel) {
  detail::MatchScope scope;
  return scope.finish(walk_parsed(doc, node, sel));
}

bool matches_compound_tokens(const Document& doc, std::size_t node, const TokenList& tokens) {
  detail::MatchScope scope;
  return scope.finish(compound_matches(doc, node, tokens));
}

// Applies the origin rules before matching. Browser rules reach every element, author rules only
// elements outside shadow trees, and a shadow sheet its own tree plus, through ":host", the
// element that owns it.
bool scoped_match(const Document& doc, std::size_t node, std::optional<std::size_t> shadow_context,
                  const RuleScope& scope, std::string_view selector_text, const ParsedSelector& sel) {
  detail::MatchScope guard;
  switch (scope.kind) {
    case RuleScope::Kind::UserAgent:
      return guard.finish(walk_parsed(doc, node, sel));
    case RuleScope::Kind::Author:
      if (shadow_context) return false;
      return guard.finish(walk_parsed(doc, node, sel));
    case RuleScope::Kind::Shadow:
      break;
  }
  if (shadow_context && *shadow_context == scope.root) return guard.finish(walk_parsed(doc, node, sel));
  const auto own_root = doc.shadow_root(nid(node));
  if (!own_root || own_root->index != scope.root) return false;
  // The host itself: only the whole texts ":host" and ":host(S)" reach it.
  const std::string_view text = core_base::trim_white_space(selector_text);
  // Answered without a walk, since the root comparison above has already shown that this node is
  // the host.
  if (text == ":host") return true;
  if (text.size() > 6 && text.starts_with(":host(") && text.ends_with(")")) {
    // The prefix ":host(" is 6 characters and the closing parenthesis 1, so ":host(.a)" with 9
    // characters leaves 2, ".a".
    const std::string_view inner = core_base::trim_white_space(text.substr(6, text.size() - 7));
    return guard.finish(detail::nested_matches(doc, node, inner));
  }
  return false;
}

// Replaces the whole set for this thread; an empty span clears it.
void set_hover_set(std::span<const std::size_t> nodes) {
  HOVER_SET.clear();
  HOVER_SET.insert(nodes.begin(), nodes.end());
}

// Drops the class lists even when id and generation are unchanged, which sync_class_cache would
// not do. The hover set and the guard are left alone.
void reset_match_state(const Document& doc) {
  CLASS_CACHE.slots.clear();
  CLASS_CACHE.doc_id = doc.doc_id();
  CLASS_CACHE.generation = doc.generation();
  CLASS_CACHE.keyed = true;
}

}  // namespace core_css::cascade
