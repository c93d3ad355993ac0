#pragma once
// Container queries: the parsed "@container" prelude, its evaluation against
// one container's size, and the per-thread table of laid-out container sizes
// that layout installs between its two style passes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core_css::container {

// One parsed "@container" prelude.
struct ContainerQuery {
  // The container name the query targets, ASCII-lowercased; absent when unnamed.
  std::optional<std::string> name;
  // The condition text, trimmed; empty means always true.
  std::string condition;

  // Parses the prelude text after "@container".
  static ContainerQuery parse(std::string_view prelude);

  bool operator==(const ContainerQuery&) const = default;
};

// True when one of the white-space-separated names in `names` (a container's
// lowercased container-name) equals the query name exactly. The cascade uses
// it to pick the nearest container a named query targets.
bool has_container_name(std::string_view names, std::string_view name);

// True when the condition holds for a container of the given size. A height
// of NaN (an inline-size container) makes every block-axis test fail. em and ch
// in the condition use `font_size`. Too deeply nested conditions are false.
bool cond_matches(std::string_view condition, float width, float height, float font_size);

// One size feature: the text inside one pair of parentheses.
bool feature_matches(std::string_view feature, float width, float height, float font_size);

// Splits at every top-level, case-insensitive occurrence of `keyword` that is
// preceded by white space (or the start of the text) and followed by white
// space, "(" or the end. Absent when the keyword never occurs or any piece is
// empty. Pieces are trimmed.
std::optional<std::vector<std::string_view>> split_top_level(std::string_view text,
                                                             std::string_view keyword);

// True when `keyword` (lowercase) occurs at `pos`, case-insensitively, with the
// boundaries described for `split_top_level`.
bool is_keyword_at(std::string_view text, std::size_t pos, std::string_view keyword);

// The text after a leading "not" keyword, trimmed; absent when there is none.
std::optional<std::string_view> strip_keyword(std::string_view text);

enum class Axis { Inline, Block, None };
// "width"/"inline-size" are inline, "height"/"block-size" block, with an
// optional "min-"/"max-" prefix; case-insensitive.
Axis axis_of(std::string_view name);

// A length in a container condition: calc(...) (em and rem at 16 px), or a
// number with px, rem (16 px), em (font size), ch (half the font size) or no unit.
std::optional<float> length_px(std::string_view text, float font_size);

// Node index -> laid-out (width, height) in CSS px.
using ContainerSizes = std::unordered_map<std::size_t, std::pair<float, float>>;

// Replaces this thread's size table.
void set_container_sizes(ContainerSizes sizes);

// Looks up a node in this thread's size table.
std::optional<std::pair<float, float>> container_size(std::size_t node_index);

}  // namespace core_css::container
