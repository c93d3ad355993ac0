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
#include <variant>
#include <vector>

#include "core_css/values.h"
#include "core_layout/svg.h"

namespace core_layout::canvas {

// Shared, read-only RGBA8 pixels.
using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// One recorded canvas call. Numbers are canvas pixels (angles in radians).
struct FillStyle { std::string style; };
struct StrokeStyle { std::string style; };
struct LineWidth { float width; };
struct GlobalAlpha { float alpha; };
struct Font { std::string family; float size; };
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
struct Fill {};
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

using CanvasOp = std::variant<FillStyle, StrokeStyle, LineWidth, GlobalAlpha, Font, TextAlign, Save, Restore,
                              Translate, Scale, Rotate, Transform, SetTransform, BeginPath, ClosePath, MoveTo,
                              LineTo, AddRect, Arc, QuadraticCurveTo, BezierCurveTo, Fill, Stroke, FillRect,
                              StrokeRect, ClearRect, FillText, StrokeText, DrawElement, DrawImage>;

// The graphics state; the member initialisers are its defaults.
struct State {
  std::string font_family = "sans-serif";
  std::string text_align = "start";
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
  std::uint32_t fill_color = 0xFF000000u;
  std::uint32_t stroke_color = 0xFF000000u;
  float line_width = 1.0f;
  float global_alpha = 1.0f;
  float font_size = 10.0f;
};

// Text drawing and measuring for canvas text. (x, y) is the anchor: y the
// alphabetic baseline, x the left end ("start", "left", others), the centre
// ("center") or the right end ("end", "right").
class CanvasText {
 public:
  virtual ~CanvasText() = default;
  virtual void fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                         std::string_view align, std::string_view family) = 0;
  virtual float text_width(std::string_view text, std::string_view family, float size) = 0;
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
// and returns width x height x 4 RGBA8 bytes, straight alpha. Text is drawn
// last, above every shape, through `text`.
std::vector<std::uint8_t> rasterize_canvas(std::span<const CanvasOp> ops, std::uint32_t width,
                                           std::uint32_t height, CanvasText& text, const ImageLookup& images);

// Draws an image onto a supersampled canvas through `transform` with opacity
// `alpha` (nearest-neighbour sampling); the source rectangle is in image
// pixels, the destination rectangle in canvas pixels. Nothing without pixels.
void blit_image(svg::Canvas& canvas, const std::array<float, 6>& transform, float alpha, const DrawImage& image);

}  // namespace core_layout::canvas
