// Pseudo-classes that depend on an element's place among its element siblings,
// and ":empty". Sibling lists and An+B texts are built and parsed afresh on
// every test; nothing is cached.
#include <charconv>
#include <cmath>

#include "core_base/text.h"
#include "core_css/selectors.h"
#include "selectors_internal.h"

namespace core_css::cascade {

using core_dom::Document;
using detail::nid;

// The list is in document order and holds an element's own index too. A node without a parent is
// returned as its own only sibling, so a detached element is first, last and only child at once.
std::vector<std::size_t> element_siblings(const Document& doc, std::size_t node) {
  const auto parent = doc.node(nid(node)).parent;
  if (!parent) return {node};
  std::vector<std::size_t> out;
  // An unknown parent gives an empty list. index_in then finds no position, and the child and type
  // tests fail.
  if (!doc.contains(*parent)) return out;
  for (core_dom::NodeId child : doc.node(*parent).children) {
    if (doc.node(child).kind.is_element()) out.push_back(child.index);
  }
  return out;
}

// Narrows element_siblings to equal tags, compared byte for byte. Order is kept, so an index in
// the result is the place the of-type tests count from.
std::vector<std::size_t> same_type_siblings(const Document& doc, std::size_t node) {
  std::vector<std::size_t> out;
  const std::string* tag = detail::tag_of(doc, node);
  if (!tag) return out;
  for (std::size_t sib : element_siblings(doc, node)) {
    const std::string* other = detail::tag_of(doc, sib);
    if (other && *other == *tag) out.push_back(sib);
  }
  return out;
}

std::pair<std::string, std::optional<std::string>> nth_of_split(std::string_view arg) {
  // Lowering touches ASCII letters only and keeps the length, so an offset found in the copy also
  // fits the raw argument. The selector is cut from the raw text to keep its case: "2N OF .Item"
  // gives "2N" and ".Item".
  const std::string lowered = core_base::to_ascii_lower(arg);
  const std::size_t at = lowered.find(" of ");
  if (at == std::string::npos) return {std::string(core_base::trim_white_space(arg)), std::nullopt};
  return {std::string(core_base::trim_white_space(arg.substr(0, at))),
          std::string(core_base::trim_white_space(arg.substr(at + 4)))};
}

std::vector<std::size_t> nth_pool(const Document& doc, std::size_t node,
                                  const std::vector<std::size_t>& siblings,
                                  const std::optional<std::string>& selector) {
  if (!selector) return siblings;
  // As the outermost scope this resets the guard. Inside a running match it leaves the counters
  // alone, so these tests spend the same step budget.
  detail::MatchScope scope;
  std::vector<std::size_t> pool;
  bool self_in = false;
  for (std::size_t sib : siblings) {
    if (detail::nested_matches(doc, sib, *selector)) {
      pool.push_back(sib);
      self_in = self_in || sib == node;
    }
  }
  // A node that fails the selector itself has no place in the count. The pool is also dropped when
  // the guard gave up, since the list may then lack siblings that were not really tested.
  if (!self_in || !scope.finish(true)) pool.clear();
  return pool;
}

namespace {

// An optional "+" or "-" and then only decimal digits, within 64 bits.
std::optional<std::int64_t> parse_int(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!core_base::is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string text = negative ? "-" : "";
  text.append(s);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number outside 64 bits sets ec and yields nothing, not a clipped value.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Position of `node` in `list` (0-based), or nothing.
std::optional<std::size_t> index_in(const std::vector<std::size_t>& list, std::size_t node) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == node) return i;
  }
  return std::nullopt;
}

}  // namespace

// `position` counts from 1, unlike the index that index_in returns.
bool nth_matches(std::string_view anb, std::size_t position) {
  const std::string text = core_base::to_ascii_lower(core_base::trim_white_space(anb));
  // The keywords go first because "even" contains an "n" and would otherwise be read as An+B.
  if (text == "even") return position % 2 == 0;
  if (text == "odd") return position % 2 == 1;
  if (text != "+" && text != "-") {
    // A plain number picks one place. Zero and negative numbers match nothing, and the sign test
    // must come before the cast to unsigned.
    if (auto exact = parse_int(text)) return *exact > 0 && static_cast<std::uint64_t>(*exact) == position;
  }
  const std::size_t n_at = text.find('n');
  if (n_at == std::string::npos) return false;

  const std::string_view a_text = core_base::trim_white_space(std::string_view(text).substr(0, n_at));
  std::int64_t a = 0;
  if (a_text.empty() || a_text == "+") {
    a = 1;
  } else if (a_text == "-") {
    a = -1;
  } else {
    a = parse_int(a_text).value_or(0);
  }

  // Spaces inside the B part are dropped so that "2n + 1" leaves "+1", which parse_int accepts.
  std::string b_text;
  for (char c : std::string_view(text).substr(n_at + 1)) {
    if (c != ' ') b_text.push_back(c);
  }
  std::int64_t b = 0;
  if (!b_text.empty() && b_text != "+" && b_text != "-") b = parse_int(b_text).value_or(0);

  // A zero step would divide by zero below, so "0n+3" is answered here and matches position 3
  // alone.
  if (a == 0) return b > 0 && static_cast<std::uint64_t>(b) == position;
  // Solves position = a*k + b for a whole k of at least 0. For "-n+3", position 2 gives (2-3)/-1 =
  // 1 and matches, while position 4 gives -1 and fails.
  const double k = (static_cast<double>(position) - static_cast<double>(b)) / static_cast<double>(a);
  return k >= 0.0 && std::trunc(k) == k;
}

// Text of any content counts, even white space alone; children that are neither element nor text,
// such as comments, do not.
bool is_empty_element(const Document& doc, std::size_t node) {
  for (core_dom::NodeId child : doc.node(nid(node)).children) {
    const auto& kind = doc.node(child).kind;
    if (kind.is_element() || kind.is_text()) return false;
  }
  return true;
}

namespace detail {

bool match_structural_pseudo(const Document& doc, std::size_t node, std::string_view name,
                             std::string_view arg, bool& handled) {
  handled = true;
  if (name == "empty") return is_empty_element(doc, node);

  const bool of_type = name == "first-of-type" || name == "last-of-type" || name == "only-of-type" ||
                       name == "nth-of-type" || name == "nth-last-of-type";
  const bool child = name == "first-child" || name == "last-child" || name == "only-child" ||
                     name == "nth-child" || name == "nth-last-child";
  if (!of_type && !child) {
    handled = false;
    return false;
  }

  std::vector<std::size_t> list = of_type ? same_type_siblings(doc, node) : element_siblings(doc, node);
  std::string anb(arg);
  // Only the two child forms take "of S", which may shrink the list before the node's place is
  // looked up.
  if (name == "nth-child" || name == "nth-last-child") {
    auto [text, selector] = nth_of_split(arg);
    anb = std::move(text);
    list = nth_pool(doc, node, list, selector);
  }
  const auto at = index_in(list, node);
  if (!at) return false;

  if (name == "first-child" || name == "first-of-type") return *at == 0;
  if (name == "last-child" || name == "last-of-type") return *at + 1 == list.size();
  if (name == "only-child" || name == "only-of-type") return list.size() == 1;
  if (name == "nth-child" || name == "nth-of-type") return nth_matches(anb, *at + 1);
  // Counts from the end: the fourth of five has index 3 and gets position 5 - 3 = 2.
  return nth_matches(anb, list.size() - *at);
}

}  // namespace detail

}  // namespace core_css::cascade
