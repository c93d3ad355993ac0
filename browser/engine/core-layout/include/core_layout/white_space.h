#pragma once
// White-space modes, collapsing, the text boxes of DOM text nodes, the text
// content of form controls and the white-space-only test of elements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"

namespace core_layout {

enum class WsMode : std::uint8_t { Collapse, Pre, PreWrap, PreLine };

// The mode of a white-space value (trimmed, case-sensitive); none when the value
// is not recognised (the inherited mode then stays in force).
std::optional<WsMode> ws_mode_of(std::string_view value);

// Collapsible white space: White_Space except U+00A0, U+2007 and U+202F.
bool is_collapsible_space(char32_t c);

// Each maximal run of collapsible white space becomes one U+0020; nothing is trimmed.
std::string collapse_ws(std::string_view text);

// The text box of a text node in the given mode, or none.
std::optional<LayoutBox> build_text_box(const core_dom::Document& doc, core_dom::NodeId node, WsMode mode);

// The concatenated text of every text node under `node`, in document order.
std::string collect_text(const core_dom::Document& doc, core_dom::NodeId node);

// True for an inline (or unstyled) element whose subtree shows no visible text
// but holds white space.
bool whitespace_only_element(const core_dom::Document& doc, core_dom::NodeId node, StyleMapRef styles);

// Whether the subtree under `node` holds no visible text; sets `saw_space` when
// it meets white space.
bool walk_for_ink(const core_dom::Document& doc, core_dom::NodeId node, StyleMapRef styles, bool& saw_space);

// Memoised form of the two tests above for one box-tree build: each node's
// subtree is walked once however often it is asked about, and without recursion.
// The document and the style map must outlive the cache.
class InkCache {
 public:
  InkCache(const core_dom::Document& doc, StyleMapRef styles);
  bool whitespace_only_element(core_dom::NodeId node);
  // (no visible text, saw white space) of the subtree under `node`.
  std::pair<bool, bool> ink(core_dom::NodeId node);

 private:
  bool wso_given_ink(core_dom::NodeId node, std::pair<bool, bool> ink) const;
  const core_dom::Document& doc_;
  StyleMapRef styles_;
  std::vector<std::uint8_t> memo_;  // bit 0 known, bit 1 ink free, bit 2 saw space
};

}  // namespace core_layout
