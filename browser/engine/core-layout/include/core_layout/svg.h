#pragma once
// The vector renderer shared by SVG and canvas replay: a supersampled RGBA
// canvas with polygon filling, polyline stroking, single-pixel compositing and a
// 2x2 box-filter reduction. Coverage is all-or-nothing (pixel centres); smooth
// edges come from drawing at twice the output size and downsampling.
//
// Colours are packed 32-bit values: red in bits 0-7, green 8-15, blue 16-23,
// alpha 24-31, straight (not premultiplied) alpha.
//
// The SVG renderer draws an svg element of a document into RGBA pixels on that
// canvas: paint contexts from presentation attributes, style attributes and
// the SVG's own style sheet, paths and basic shapes flattened to polylines,
// colour and gradient fills, strokes, use, nested svg viewports and text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_dom {
class Document;
struct NodeId;
}  // namespace core_dom
namespace core_css {
struct Rule;
namespace cascade {
struct VarSet;
}  // namespace cascade
}  // namespace core_css
namespace core_layout::canvas {
class CanvasText;
}  // namespace core_layout::canvas

namespace core_layout::svg {

using Point = std::pair<float, float>;
using Contour = std::vector<Point>;

// A clip rectangle in device pixels; a pixel is painted only when its centre
// (x + 0.5, y + 0.5) lies inside, both bounds inclusive.
struct ClipRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Canvas {
  std::vector<std::uint8_t> pixels;  // RGBA8, straight alpha, row-major
  std::optional<ClipRect> clip;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;  // user-to-device: device = user * scale + offset
  float offset_x = 0.0f;
  float offset_y = 0.0f;

  // A transparent-black canvas without clip.
  static Canvas blank(std::uint32_t width, std::uint32_t height, float scale = 1.0f, float offset_x = 0.0f,
                      float offset_y = 0.0f);

  // Reduces a canvas of at least 2*width x 2*height pixels with a 2x2 box filter
  // (each byte the sum of four shifted right by 2). Missing source pixels read as 0.
  std::vector<std::uint8_t> downsample(std::uint32_t width, std::uint32_t height) const;
};

// Fills the union of the contours (user units, implicitly closed) with the
// even-odd rule when `even_odd`, else non-zero winding.
void fill_contours(Canvas& canvas, std::span<const Contour> contours, std::uint32_t color, bool even_odd);

// Fills one polygon given in device pixels with the even-odd rule.
void fill_device_polygon(Canvas& canvas, std::span<const Point> points, std::uint32_t color);

// Source-over composites one colour over device pixel (x, y), honouring the clip.
void blend(Canvas& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t color);

// The pen of one stroked segment: half width in device pixels, colour, and
// whether round ends (12-gon discs at both ends) are drawn.
struct SegmentPen {
  float half_width = 0.5f;
  std::uint32_t color = 0xFF000000u;
  bool round = false;
};

// Position in a dash pattern; lives for one polyline.
struct DashState {
  std::size_t index = 0;
  float remaining = 0.0f;
  bool drawing = true;
  std::uint32_t steps = 0;  // dash walk steps taken, bounded per polyline
};

// Upper bound on dash steps walked for one polyline; a pattern that would need
// more stops drawing there.
inline constexpr std::uint32_t MAX_DASH_STEPS = 1u << 20;

// Strokes one straight segment given in user units.
void stroke_segment(const SegmentPen& pen, Canvas& canvas, float x0, float y0, float x1, float y1);

// Strokes the dashes of one segment (user units) and advances the dash state.
void stroke_dashed_segment(const SegmentPen& pen, std::span<const float> dashes, Canvas& canvas, DashState& state,
                           Point from, Point to);

// How a polyline is stroked: colour, width in user units, dash pattern (none:
// solid), whether the last point joins the first, and the shape of its ends
// and joins.
enum class PathShape : std::uint8_t { Open, Closed };
enum class StrokeEnds : std::uint8_t { Butt, Round };
struct PolylineStroke {
  std::uint32_t color = 0;
  float width = 1.0f;
  std::span<const float> dashes;
  PathShape shape = PathShape::Open;
  StrokeEnds ends = StrokeEnds::Butt;
};
void stroke_polyline_styled(Canvas& canvas, std::span<const Point> points, const PolylineStroke& stroke);

// ---------------------------------------------------------------------------
// SVG paint state
// ---------------------------------------------------------------------------

struct GradientStop {
  float offset = 0.0f;  // 0..1
  std::uint32_t color = 0xFF000000u;
};

struct SvgGradient {
  std::vector<GradientStop> stops;  // sorted by offset
  // Linear: x1, y1, x2, y2. Radial: cx, cy, r, 0.
  std::array<float, 4> geometry{0, 0, 1, 0};
  bool radial = false;
  bool user_space = false;  // gradientUnits="userSpaceOnUse"; else bounding box
};

// The paint state of one element, inherited by its children.
struct Ctx {
  std::vector<float> dashes;             // user units; empty = solid
  std::optional<SvgGradient> gradient;   // replaces the fill colour when set
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};  // element to root user units
  float stroke_width = 1.0f;
  float opacity = 1.0f;                  // product over the ancestors
  std::uint32_t current_color = 0xFF000000u;
  std::optional<std::uint32_t> fill = 0xFF000000u;
  std::optional<std::uint32_t> stroke;
  bool round_cap = false;                // round or square line caps
  bool even_odd = false;                 // fill-rule: evenodd

  // The context at the root of a rendering.
  static Ctx initial(std::uint32_t current_color);
};

// The element's paint state from its parent's.
Ctx ctx_from(const core_dom::Document& doc, core_dom::NodeId node, const Ctx& parent);

// none, currentcolor, #rgb[a], #rrggbb[aa], rgb()/rgba() and a short name list.
std::optional<std::uint32_t> parse_paint(std::string_view text, std::uint32_t current_color);

// A x B for 2D affine matrices (B applied first).
std::array<float, 6> mat_mul(const std::array<float, 6>& a, const std::array<float, 6>& b);

// The SVG transform attribute syntax (translate, scale, rotate, skewX, skewY, matrix).
std::array<float, 6> parse_svg_transform(std::string_view text);

std::vector<GradientStop> collect_stops(const core_dom::Document& doc, core_dom::NodeId gradient);
std::optional<SvgGradient> resolve_gradient(const core_dom::Document& doc, core_dom::NodeId gradient);
float gradient_coord(float fallback, const core_dom::Document& doc, core_dom::NodeId node, std::string_view name);

// ---------------------------------------------------------------------------
// Property lookup
// ---------------------------------------------------------------------------


// Upper bound on the length of a value that var() substitution may produce;
// a pass that would exceed it is not applied.
inline constexpr std::size_t MAX_SUBST_BYTES = std::size_t{1} << 18;

// A property of an element: style attribute (first declaration), then the SVG
// sheet (last matching declaration), then the presentation attribute; var()
// substituted.
std::optional<std::string> prop(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name);
std::string subst_vars(std::string_view text);
// Gathers the text of the style elements of the document `node` is in (under
// `node` alone when it is not connected) and installs their rules.
void install_svg_styles(const core_dom::Document& doc, core_dom::NodeId node);
void collect_svg_styles(const core_dom::Document& doc, core_dom::NodeId node, std::string& out);
// Pre-order search under `start` for the first node whose id attribute is `id`.
std::optional<core_dom::NodeId> find_by_id(const core_dom::Document& doc, core_dom::NodeId start, std::string_view id);

// ---------------------------------------------------------------------------
// Paths and shapes
// ---------------------------------------------------------------------------

struct PathResult {
  std::vector<Contour> contours;
  std::vector<bool> closed;  // per contour: ended by Z
};

PathResult parse_path_flags(std::string_view d);
Contour ellipse_contour(float cx, float cy, float rx, float ry);  // 64 points
Contour rounded_rect_contour(float x, float y, float w, float h, float rx, float ry);  // 36 points
// Strokes an open polyline with the context's stroke.
void stroke_only(Canvas& canvas, std::span<const Point> points, const Ctx& ctx);
// Fills and strokes a shape; closed flags may be fewer than contours (missing = closed).
void paint_shape_flags(Canvas& canvas, std::span<const Contour> contours, const std::vector<bool>& closed,
                       const Ctx& ctx);

// Attribute numbers: trimmed, trailing "px" removed, 0 when missing or bad.
float number_attr(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name);
std::optional<float> parse_number(std::string_view text);
// Numbers separated by white space and commas; bad pieces dropped.
std::vector<float> number_list(std::string_view text);

// ---------------------------------------------------------------------------
// Document rendering
// ---------------------------------------------------------------------------

struct ViewBox {
  float min_x = 0, min_y = 0, width = 0, height = 0;
};

struct SvgImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA8, straight alpha
};

// Bounds of one rendering: element nesting depth drawn, and the number of
// elements drawn through use references.
inline constexpr std::size_t MAX_DRAW_DEPTH = 256;
inline constexpr std::size_t MAX_USE_DRAWS = 200000;

std::optional<ViewBox> viewbox_of(const core_dom::Document& doc, core_dom::NodeId node);
// Rasterises the children of `node` into width x height pixels (rounded,
// clamped to 1..4096); text is drawn through `text` when given.
std::optional<SvgImage> rasterize_with_text(const core_dom::Document& doc, core_dom::NodeId node,
                                            std::uint32_t current_color, canvas::CanvasText* text, float width,
                                            float height);
std::optional<SvgImage> rasterize(const core_dom::Document& doc, core_dom::NodeId node, std::uint32_t current_color,
                                  float width, float height);
void draw_node(const core_dom::Document& doc, core_dom::NodeId node, Canvas& canvas, Ctx parent);
// Where SVG text is drawn: an RGBA image of width x height pixels, user units
// mapped to its pixels by (x, y) -> (x * scale + offset_x, y * scale + offset_y).
struct TextTarget {
  std::span<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
};
void draw_svg_texts(const core_dom::Document& doc, core_dom::NodeId node, const Ctx& parent, const TextTarget& target,
                    canvas::CanvasText& text);

}  // namespace core_layout::svg
