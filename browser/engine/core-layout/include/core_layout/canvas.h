#pragma once
// Canvas 2D: the recorded drawing operations of a canvas element, their replay
// into RGBA pixels, the canvas colour parser and the text renderer interface.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core_css/values.h"
#include "core_layout/svg.h"

namespace core_layout::canvas {

// Shared, read-only RGBA8 pixels.
using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// A colour stop of a gradient: offset in 0..1 and packed colour.
struct ColorStop {
  float offset;
  std::uint32_t color;
};

// A gradient or pattern used as fill or stroke style. Coordinates are in the
// user space in force when a shape is painted with it.
struct Paint {
  enum class Kind : std::uint8_t { Linear, Radial, Conic, Pattern };
  Kind kind = Kind::Linear;
  // Linear: x0, y0, x1, y1. Radial: x0, y0, r0, x1, y1, r1. Conic: start
  // angle, x, y.
  std::array<float, 6> geometry{};
  std::vector<ColorStop> stops;  // in the order they were added
  // Pattern: its own pixels, else the element looked up at replay time.
  SharedPixels pixels;
  std::uint32_t width = 0, height = 0;
  std::optional<std::size_t> node;
  bool repeat_x = true, repeat_y = true;
  // Made from a picture scripts may not read: painting with it taints the canvas.
  bool origin_tainted = false;
};
using SharedPaint = std::shared_ptr<const Paint>;

// One recorded canvas call. Numbers are canvas pixels (angles in radians).
// A style with a paint uses it; otherwise the text is parsed as a colour.
struct FillStyle { std::string style; SharedPaint paint = nullptr; };
struct StrokeStyle { std::string style; SharedPaint paint = nullptr; };
struct LineWidth { float width; };
struct GlobalAlpha { float alpha; };
// font: the family list, the pixel size, the weight (100..900) and whether italic.
struct Font { std::string family; float size; std::uint16_t weight = 400; bool italic = false; };
struct TextAlign { std::string align; };
struct Save {};
struct Restore {};
struct Translate { float x, y; };
struct Scale { float x, y; };
struct Rotate { float angle; };
struct Transform { float a, b, c, d, e, f; };
struct SetTransform { float a, b, c, d, e, f; };
struct BeginPath {};
struct ClosePath {};
struct MoveTo { float x, y; };
struct LineTo { float x, y; };
struct AddRect { float x, y, width, height; };
struct Arc { float x, y, radius, start_angle, end_angle; bool anticlockwise; };
struct QuadraticCurveTo { float cpx, cpy, x, y; };
struct BezierCurveTo { float cp1x, cp1y, cp2x, cp2y, x, y; };
struct Fill { bool even_odd = false; };
struct Stroke {};
struct FillRect { float x, y, width, height; };
struct StrokeRect { float x, y, width, height; };
struct ClearRect { float x, y, width, height; };
struct FillText { std::string text; float x, y; };
struct StrokeText { std::string text; float x, y; };
// drawImage() with an element (img or canvas) as source; `node` is its
// document node index.
struct DrawElement {
  std::size_t node;
  float sx, sy;
  std::optional<float> sw, sh;
  float dx, dy;
  std::optional<float> dw, dh;
};
// drawImage() with pixels the script engine holds itself (a video frame).
struct DrawImage {
  SharedPixels pixels;
  std::uint32_t width, height;
  float sx, sy;
  std::optional<float> sw, sh;
  float dx, dy;
  std::optional<float> dw, dh;
};

// clip() with the current path.
struct Clip { bool even_odd = false; };
struct ArcTo { float x1, y1, x2, y2, radius; };
struct Ellipse { float x, y, radius_x, radius_y, rotation, start_angle, end_angle; bool anticlockwise; };
// roundRect(): the corner radii as (x, y) pairs, top-left, top-right,
// bottom-right, bottom-left.
struct RoundRect { float x, y, width, height; std::array<float, 8> radii; };
// reset(): a fresh context and a transparent canvas.
struct Reset {};
// The state members that only the replay reads, set by name.
enum class StateKey : std::uint8_t {
  LineCap,           // text: butt, round, square
  LineJoin,          // text: miter, round, bevel
  MiterLimit,        // number
  LineDash,          // list
  LineDashOffset,    // number
  Composite,         // text: a globalCompositeOperation name
  ShadowColor,       // text
  ShadowBlur,        // number
  ShadowOffsetX,     // number
  ShadowOffsetY,     // number
  ImageSmoothing,    // number: 0 or 1
  TextBaseline,      // text
};
struct SetState {
  StateKey key;
  float number = 0;
  std::string text;
  std::vector<float> list;
};
// putImageData(): straight RGBA8 pixels of width x height, the part inside the
// dirty rectangle (image pixels) written at (dx, dy) + its offset.
struct PutImageData {
  SharedPixels pixels;
  std::uint32_t width, height;
  std::int64_t dx, dy;
  std::int64_t dirty_x, dirty_y, dirty_width, dirty_height;
};
// fill(path), stroke(path) and clip(path) with a Path2D: the path's own
// building calls, replayed under the transform in force; the context's
// current path is left as it was.
struct PathOps;
struct DrawPath {
  enum class Use : std::uint8_t { Fill, Stroke, Clip };
  std::shared_ptr<const PathOps> path;
  Use use = Use::Fill;
  bool even_odd = false;
};

using CanvasOp = std::variant<FillStyle, StrokeStyle, LineWidth, GlobalAlpha, Font, TextAlign, Save, Restore,
                              Translate, Scale, Rotate, Transform, SetTransform, BeginPath, ClosePath, MoveTo,
                              LineTo, AddRect, Arc, QuadraticCurveTo, BezierCurveTo, Fill, Stroke, FillRect,
                              StrokeRect, ClearRect, FillText, StrokeText, DrawElement, DrawImage, Clip, ArcTo,
                              Ellipse, RoundRect, Reset, SetState, PutImageData, DrawPath>;

// The calls that built a Path2D, in its own coordinates: MoveTo, LineTo,
// AddRect, Arc, QuadraticCurveTo, BezierCurveTo, ClosePath, ArcTo, Ellipse and
// RoundRect; a path added with a matrix sits between Save + Transform and
// Restore. Other operations in the list are ignored.
struct PathOps {
  std::vector<CanvasOp> ops;
};

// The face a canvas font asks for besides its family.
struct TextStyle {
  std::uint16_t weight = 400;
  bool italic = false;
};

// Glyph outlines of a text in pixels: closed contours of (x, y) points with
// the pen's start at (0, 0) on the alphabetic baseline, y downwards, to be
// filled by the non-zero rule; `advance` is the text's width.
struct TextOutline {
  std::vector<std::vector<std::array<float, 2>>> contours;
  float advance = 0;
};

// The ink of a text run: the extent of its glyph outlines around the pen's
// start on the alphabetic baseline, in pixels. `left` and `right` are x
// positions (left of the start is negative), `ascent` is how far the ink
// reaches above the baseline and `descent` how far below it.
struct InkBox {
  float left = 0;
  float right = 0;
  float ascent = 0;
  float descent = 0;
};

// Text drawing and measuring for canvas text. (x, y) is the anchor: y the
// alphabetic baseline, x the left end ("start", "left", others), the centre
// ("center") or the right end ("end", "right").
class CanvasText {
 public:
  virtual ~CanvasText() = default;
  // fill_text and text_width in the face the style selects (a bold face, or
  // the regular one emboldened); a renderer without faces draws the regular one.
  virtual void fill_styled_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                                std::string_view align, std::string_view family, TextStyle style) {
    (void)style;
    fill_text(pixels, width, height, text, x, y, size, color, align, family);
  }
  virtual float styled_text_width(std::string_view text, std::string_view family, float size, TextStyle style) {
    (void)style;
    return text_width(text, family, size);
  }
  // The text's glyph outlines at `size` px, for text that is stroked or drawn
  // under a rotation or skew; none when the renderer has no outlines (the
  // text is then drawn as upright glyphs).
  virtual std::optional<TextOutline> text_outline(std::string_view text, std::string_view family, float size,
                                                  TextStyle style) {
    (void)text, (void)family, (void)size, (void)style;
    return std::nullopt;
  }
  // The ink box of the text in the face the style selects (all zero for text
  // that draws no ink); none when the renderer has no outlines.
  virtual std::optional<InkBox> ink_box(std::string_view text, std::string_view family, float size, TextStyle style) {
    (void)text, (void)family, (void)size, (void)style;
    return std::nullopt;
  }
  virtual void fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                         std::string_view align, std::string_view family) = 0;
  virtual float text_width(std::string_view text, std::string_view family, float size) = 0;
  // The font's ascent and descent above and below the alphabetic baseline, in
  // pixels (both positive); 0.8 and 0.2 of the size unless the renderer knows
  // its fonts.
  virtual std::pair<float, float> font_extent(std::string_view family, float size) {
    (void)family;
    return {0.8f * size, 0.2f * size};
  }
};

// An element's current pixels, as the image lookup returns them. A picture
// decoded at a reduced scale gives its declared size as natural_width x
// natural_height (0: the size of the pixels): drawImage's source rectangle and
// default destination size are in those units.
struct CanvasImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SharedPixels pixels;
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
};
using ImageLookup = std::function<std::optional<CanvasImage>(std::size_t node)>;

// Parses a fillStyle/strokeStyle colour: core_css::values::parse_canvas_color
// (#rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba(), hsl()/hsla() and 28 names;
// packed red in bits 0-7 ... alpha 24-31). Kept under this name for the
// script bindings.
inline std::optional<std::uint32_t> parse_color(std::string_view text) {
  return core_css::values::parse_canvas_color(text);
}

// Replays `ops` on a canvas of width x height pixels (each clamped to 1..4096)
// in order, text included, and returns width x height x 4 RGBA8 bytes,
// straight alpha. Shapes are anti-aliased by their exact pixel coverage.
std::vector<std::uint8_t> rasterize_canvas(std::span<const CanvasOp> ops, std::uint32_t width,
                                           std::uint32_t height, CanvasText& text, const ImageLookup& images);

// Whether canvas point (x, y) lies in the current path after `ops` (or in
// `path`, when given, under the transform in force then) by the fill rule; with
// `stroke`, whether it lies in the path's stroke drawn with the line state then.
bool point_in_path(std::span<const CanvasOp> ops, const PathOps* path, float x, float y, bool even_odd,
                   bool stroke);

// The transform in force after `ops` (save/restore, reset and the transform
// calls followed), as (a, b, c, d, e, f).
std::array<float, 6> transform_after(std::span<const CanvasOp> ops);

}  // namespace core_layout::canvas
