#pragma once
// Grid layout: track lists (grid-template-*, grid-auto-*) parsed into typed
// tracks, track sizing along one axis, the column layout of a grid container,
// named areas, line numbers and placements, and the grid branch of the block
// layout that places, measures, sizes and aligns the items.
//
// Page CSS cannot ask for unbounded grids: repeat() counts, track lists, line
// numbers and spans are all held to MAX_TRACKS.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout::grid {

using block::StyleMap;

// The largest number of tracks a track list yields, and the largest line
// number or span a placement may name.
inline constexpr std::size_t MAX_TRACKS = 10000;

enum class TrackKind : std::uint8_t { Fixed, Fr, Auto, MinContent, MaxContent, MinMaxFixed, MinMaxFr, FitContent };

// One sized track definition. Fixed: a = px. Fr: a = factor. MinMaxFixed:
// a = max px, b = min px. MinMaxFr: a = factor, b = min px. FitContent: a =
// the limit px (fit-content(): the content's size, at most the limit, at
// least the minimum content).
struct GridTrack {
  TrackKind kind = TrackKind::Auto;
  float a = 0.0f;
  float b = 0.0f;

  static GridTrack fixed(float px) { return {TrackKind::Fixed, px, 0.0f}; }
  static GridTrack fr(float f) { return {TrackKind::Fr, f, 0.0f}; }
  static GridTrack automatic() { return {TrackKind::Auto, 0.0f, 0.0f}; }
  static GridTrack minmax_fixed(float max_px, float min_px) { return {TrackKind::MinMaxFixed, max_px, min_px}; }
  static GridTrack minmax_fr(float factor, float min_px) { return {TrackKind::MinMaxFr, factor, min_px}; }
  friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

using LineNames = std::vector<std::pair<std::string, std::uint64_t>>;

// The resolved columns of a grid container.
struct GridColumns {
  std::vector<float> positions;  // page x of each column's start
  std::vector<float> widths;
  float column_gap = 0.0f;
  float row_gap = 0.0f;
  LineNames line_names;  // (name, line number from 1)
};

// A parent grid's columns handed to a subgrid item.
struct SubgridCols {
  std::vector<float> positions;
  std::vector<float> widths;
  float column_gap = 0.0f;
};

// A child's column for the column hints: (has column, column from 0, span).
struct ColumnPlacement {
  bool has_column = false;
  std::size_t column = 0;
  std::size_t span = 0;
};

// A number with % (of percent_base), px, em (of em_base) or no unit; 0 when
// absent or unreadable.
float len(std::optional<std::string_view> value, float percent_base, float em_base);
// Byte length of the first token: up to the first white space outside parentheses.
std::size_t top_token_end(std::string_view text);
// The parts before and after the first comma outside parentheses (not trimmed).
std::optional<std::pair<std::string, std::string>> split_top_comma(std::string_view text);

GridTrack parse_track(std::string_view text, float percent_base, float em_base);
// At most MAX_TRACKS tracks.
std::vector<GridTrack> parse_tracks(std::string_view text, float percent_base, float em_base, float gap);
// Number of tracks the text defines, at most MAX_TRACKS.
std::size_t count_tracks(std::string_view text);

// Whether auto tracks share the space the other tracks leave (justify- or
// align-content normal or stretch) or keep their content size.
enum class AutoTracks : std::uint8_t { Stretch, Keep };

// Whether an axis has a definite size to fill.
enum class AxisSize : std::uint8_t { Definite, Indefinite };

// One size per track.
std::vector<float> size_tracks(const std::vector<GridTrack>& tracks, const std::vector<float>& hints,
                               const std::vector<float>& min_hints, float available, float gap,
                               AutoTracks auto_tracks);

// One axis of a grid to size: its template and implicit track sizes, and the
// content sizes of its tracks.
struct TrackAxis {
  std::optional<std::string_view> template_text{};  // grid-template-*, line names removed
  std::optional<std::string_view> auto_text{};      // grid-auto-*: the first track sizes implicit tracks
  std::size_t count = 0;  // tracks wanted (the template is cut or extended); 0: at most one
  float percent_base = 0.0f;
  float available = 0.0f;  // the space to fill (AxisSize::Definite only)
  float em_base = 0.0f;
  float gap = 0.0f;
  // An indefinite axis is as long as its hints and gaps.
  AxisSize size = AxisSize::Definite;
  std::vector<float> hints{};  // content size per track (max- and min-content alike)
  AutoTracks auto_tracks = AutoTracks::Stretch;
};
std::vector<float> size_axis_tracks(const TrackAxis& axis);
// Makes the last track end exactly at start + container when the tracks come
// within half a pixel of it.
void snap_closing_track(std::vector<float>& sizes, float start, float gap, float container);

// The columns of a grid container; the lists are per child in child order.
GridColumns grid_columns(const LayoutBox& container, const StyleMap& styles, const std::vector<float>& max_widths,
                         const std::vector<float>& min_widths, float font_size,
                         const std::vector<ColumnPlacement>& placements);

// ---- placement ----

// Rows of area names from grid-template-areas.
using AreaRows = std::vector<std::vector<std::string>>;
AreaRows parse_areas(std::string_view text);

// A line number from 1 (negative numbers count from the end of `count` tracks).
std::optional<std::uint64_t> line_index(std::string_view text, std::size_t count);

struct Placement {
  bool has_line = false;
  std::uint64_t line = 0;  // from 1
  std::uint64_t span = 1;  // at least 1, at most MAX_TRACKS
  friend bool operator==(const Placement&, const Placement&) = default;
};
Placement parse_placement(std::optional<std::string_view> text, std::size_t count);
Placement resolve_placement(std::optional<std::string_view> text, const LineNames& names, std::size_t count);

// The grid branch of layout_block: lays out the items of a grid container
// (out-of-flow children already taken out) and sets its `rect` height.
// Returns the content extent (last row end minus the content top, at least 0).
float layout_grid(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer, float font_size,
                  std::optional<float> definite_height);

// Hands the columns col .. col + span - 1 of `cols` to the next grid layout
// when `node` is a subgrid (grid-template-columns: subgrid).
void maybe_set_subgrid(std::optional<std::uint64_t> node, const StyleMap& styles, const GridColumns& cols,
                       std::size_t col, std::size_t span);

}  // namespace core_layout::grid
