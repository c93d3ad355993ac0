#pragma once
// Shared between the selector matcher and the pseudo-class rules; not part of
// the library's interface.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/selectors.h"

namespace core_css::cascade::detail {

// Calls `f` with each word between Unicode white space (empty words dropped)
// until it returns true.
template <typename F>
void for_each_ws_word(std::string_view text, F&& f) {
  std::size_t pos = 0;
  std::size_t start = 0;
  bool open = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    if (core_base::is_white_space(cp)) {
      if (open && f(text.substr(start, at - start))) return;
      open = false;
    } else if (!open) {
      open = true;
      start = at;
    }
  }
  if (open) f(text.substr(start));
}

inline core_dom::NodeId nid(std::size_t index) { return core_dom::NodeId{index}; }

// The element's tag, or nullptr for non-elements and unknown ids.
inline const std::string* tag_of(const core_dom::Document& doc, std::size_t node) {
  const auto* el = doc.element(nid(node));
  return el ? &el->tag : nullptr;
}

inline bool has_attr(const core_dom::Document& doc, std::size_t node, std::string_view name) {
  return doc.get_attribute(nid(node), name).has_value();
}

inline std::optional<std::string_view> attr(const core_dom::Document& doc, std::size_t node,
                                            std::string_view name) {
  return doc.get_attribute(nid(node), name);
}

// Matches a selector text given as a functional pseudo-class's argument. Counts
// one level of nesting; past MAX_PSEUDO_NESTING the whole outer match fails.
bool nested_matches(const core_dom::Document& doc, std::size_t node, std::string_view selector);

// Structural and form-control pseudo-classes. `name` is ASCII-lowercased;
// `arg` is the raw argument. `handled` is set when the name belongs here.
bool match_structural_pseudo(const core_dom::Document& doc, std::size_t node, std::string_view name,
                             std::string_view arg, bool& handled);
bool match_form_pseudo(const core_dom::Document& doc, std::size_t node, std::string_view name,
                       bool& handled);

// One of the twelve text-like input types (already ASCII-lowercased).
bool is_textlike_type(std::string_view lowered_type);

// RAII scope for every public entry point that may match selectors: the
// outermost scope resets the recursion guard; nested scopes leave it alone.
class MatchScope {
 public:
  MatchScope();
  ~MatchScope();
  MatchScope(const MatchScope&) = delete;
  MatchScope& operator=(const MatchScope&) = delete;
  // `result`, unless the guard gave up on the selector during this scope.
  bool finish(bool result) const;
};

}  // namespace core_css::cascade::detail
