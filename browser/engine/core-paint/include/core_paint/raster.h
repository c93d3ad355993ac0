#pragma once
// Software rasteriser: the RGBA frame, its pixel primitives (integer
// source-over blend, rectangles, rounded shapes, polygons, shadows, gradients,
// background images), the blur, and the display-list painter with its entry
// points. Everything runs on the caller's thread; results are the same bytes
// on every machine (integer compositing, no fused multiply-add).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core_paint/display_list.h"

namespace core_paint::raster {

// Frames larger than this many bytes are refused rather than allocated (the
// byte count is checked in 64-bit arithmetic, never wrapped).
inline constexpr std::uint64_t MAX_FRAME_BYTES = 0xFFFFFFFFull;
// Largest side of an offscreen layer.
inline constexpr std::uint32_t MAX_LAYER_SIDE = 20000;
// Largest area of an offscreen layer in pixels (128 MiB of RGBA, the size of
// the GPU blur buffers). A filter, transform or mask group whose layer would be
// larger paints nothing, as one with a side above MAX_LAYER_SIDE: a page-sized
// blur radius or element must not make the rasteriser allocate gigabytes.
inline constexpr std::uint64_t MAX_LAYER_PIXELS = 33554432;
// Largest total area of the offscreen layers being painted at once (a group
// nested in groups paints into a layer while the outer layers are held): a
// nested group whose layer would pass it paints nothing.
inline constexpr std::uint64_t MAX_LIVE_LAYER_PIXELS = 4 * MAX_LAYER_PIXELS;
// Group items nested deeper than this paint nothing (keeps the painter's
// recursion bounded on hostile lists).
inline constexpr std::size_t MAX_GROUP_DEPTH = 1024;

// An RGBA frame, 8 bits per channel, straight alpha, rows top-down without
// padding: pixel (x, y) starts at byte (x + y * width) * 4.
// Invariant: pixels.size() == width * height * 4; a frame that breaks it is
// left untouched by every operation here.
struct Framebuffer {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Optional owner id per pixel; painting with enough opacity writes `owner`.
  std::optional<std::vector<std::uint32_t>> owners;
  std::uint32_t owner = 0;

  // An empty 0 x 0 frame.
  Framebuffer() = default;
  // An opaque white frame (every byte 0xFF). A frame above MAX_FRAME_BYTES is
  // refused: the result is then the empty 0 x 0 frame.
  Framebuffer(std::uint32_t w, std::uint32_t h);
  // A transparent black frame (every byte 0); refused frames as above.
  static Framebuffer transparent(std::uint32_t w, std::uint32_t h);
  // Either constructor with an explicit refusal: nothing when w * h * 4
  // exceeds MAX_FRAME_BYTES.
  static std::optional<Framebuffer> try_create(std::uint32_t w, std::uint32_t h, std::uint8_t fill);
  static bool fits(std::uint32_t w, std::uint32_t h);

  bool consistent() const;
  std::size_t index(std::uint32_t x, std::uint32_t y) const {
    return (std::size_t(x) + std::size_t(y) * width) * 4;
  }

  // Source-over composite of one pixel with an 8-bit coverage.
  void blend(std::int32_t x, std::int32_t y, Color c, std::uint8_t coverage);
  // Axis-aligned rectangle, no anti-aliasing.
  void fill_rect(Color c, float x, float y, float w, float h);
  // Tiled background image clipped to a rounded rectangle.
  // Nothing without pixels.
  void blit_background(const BgImage& image);

  void fill_round_rect(Color c, const Radii& radius, float x, float y, float w, float h);
  void fill_round_ring(const Radii& radius, Color c, float x, float y, float w, float h, float inset);
  void fill_polygon(std::span<const Point> points, Color c);
  void fill_box_shadow(Color c, const Radii& radius, const std::optional<Knockout>& knockout,
                       float x, float y, float w, float h, float blur);
  // Paints within `clip` (the rectangle itself when absent) all but the
  // rounded rectangle x, y, w, h, whose edge is blurred over `blur`.
  void fill_inset_shadow(Color c, const Radii& radius, const std::optional<Knockout>& clip, float x, float y, float w,
                         float h, float blur);

  void fill_linear_gradient(std::span<const GradientStop> stops, const Radii& radius, float x,
                            float y, float w, float h, float angle);
  void fill_radial_gradient(const RadialGradient& gradient);
  void fill_conic_gradient(const ConicGradient& gradient);
};

// Coverage (0..1) of the pixel centre (px, py) by the rounded rectangle
// (x, y, w, h) under the general corner rule.
float rr_fill_coverage(const Radii& radius, float px, float py, float x, float y, float w, float h);

// Colour of a stop list at t (the list must not be empty).
Color gradient_color_at(std::span<const GradientStop> stops, float t);

// ---- blur ----
// A blur hook: blurs the frame in place with sigma and returns true, or
// declines (returns false) and leaves the frame unchanged.
using BlurAccelerator = bool (*)(Framebuffer& frame, float sigma);
// Installs the calling thread's hook, replacing any earlier one.
void set_blur_accelerator(BlurAccelerator hook);
// Approximate Gaussian: three horizontal + vertical box passes of radius
// round(sigma) (at least 1), unless the thread's hook takes the work. Within
// a raster_items call, false with the frame unchanged once the layers blurred
// since the call began hold more than MAX_BLURRED_PIXELS pixels: a page of
// thousands of blurred shadows each took a blur of a megapixel layer. The call
// then says so on standard error.
inline constexpr std::uint64_t MAX_BLURRED_PIXELS = 16ull << 20;
bool box_blur(Framebuffer& frame, float sigma);
// One box pass of radius r along rows (horizontal) or columns.
void blur_axis(Framebuffer& frame, std::int32_t radius, bool horizontal);

// ---- colour filters ----
// Applies one filter function (a FilterOp tag) with its amount to every pixel.
void color_filter(Framebuffer& frame, std::uint32_t tag, float amount);

// ---- fonts ----
// One glyph as the font package rasterises it.
struct GlyphBitmap {
  std::int32_t xmin = 0;  // left edge relative to the pen
  std::int32_t ymin = 0;  // bottom edge relative to the baseline, upwards positive
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance = 0;                   // advance width in pixels
  std::vector<std::uint8_t> coverage;  // width x height bytes, rows top-down
};

// What the text painter needs of a loaded font. The font package implements it.
class Font {
 public:
  virtual ~Font() = default;
  // The glyph index of a character, or nothing when the font does not map it.
  virtual std::optional<std::uint16_t> glyph_index(char32_t ch) const = 0;
  // Kerning in font units for the ordered glyph pair, if the font has one.
  virtual std::optional<float> kerning(std::uint16_t left, std::uint16_t right) const = 0;
  virtual float units_per_em() const = 0;
  // Ascent in font units from the horizontal line metrics, if present.
  virtual std::optional<float> ascent() const = 0;
  virtual GlyphBitmap rasterize(std::uint16_t glyph, float size_px) const = 0;
  // The same glyph as rasterize gives it, shared: a font may keep glyphs it
  // has rasterised and hand the kept bitmap out again (the bytes are the same
  // either way). The default rasterises anew on every call.
  virtual std::shared_ptr<const GlyphBitmap> glyph(std::uint16_t glyph, float size_px) const {
    return std::make_shared<const GlyphBitmap>(rasterize(glyph, size_px));
  }
  // Whether glyph_shifted gives glyphs moved by quarter pixels: the painter
  // then places glyphs at quarter-pixel positions, otherwise at the nearest
  // whole pixel.
  virtual bool places_at_quarters() const { return false; }
  // The glyph with its outline moved right by `quarter` quarters of a pixel
  // (0..3) before rasterising; by default the unmoved glyph.
  virtual std::shared_ptr<const GlyphBitmap> glyph_shifted(std::uint16_t glyph, float size_px,
                                                           unsigned quarter) const {
    (void)quarter;
    return this->glyph(glyph, size_px);
  }
  // The font's declared glyph bounds at a pixel size: (highest top above the
  // baseline, lowest bottom below it, both in pixels, the bottom negative
  // below the baseline), or nothing when the font declares none. Text items
  // whose rows cannot reach the frame by these bounds are not painted.
  virtual std::optional<std::pair<float, float>> vertical_bounds(float size_px) const {
    (void)size_px;
    return std::nullopt;
  }
};
using FontRef = std::shared_ptr<const Font>;
// The loaded fonts handed to every rasterisation call; a font slot indexes it.
using Fonts = std::span<const FontRef>;

// Paints one text run. With an empty font list nothing is painted.
void paint_text(Framebuffer& frame, const Text& item, Fonts fonts);
// One decoration line from x0 to x1 with its top at y (style: 0 solid,
// 1 double, 2 dotted, 3 dashed, 4 wavy).
void draw_deco_line(Framebuffer& frame, Color c, std::uint8_t style, float x0, float x1, float y,
                    float size, float thickness);

// ---- display lists ----
// Bounds (min x, min y, max x, max y); the empty bounds use the largest finite f32.
struct Bounds {
  float min_x;
  float min_y;
  float max_x;
  float max_y;

  static Bounds empty();
  // Empty for every purpose when max <= min on either axis (or NaN).
  bool is_empty() const;
  // Component-wise union; a NaN component takes the other side's value.
  Bounds unite(const Bounds& o) const;
  Bounds grow(float by) const;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

Bounds item_bounds(const DisplayItem& item);
Bounds cull_bounds(const DisplayItem& item);
DisplayItem shift_item(DisplayItem item, float dx, float dy);

// Paints the items onto the frame in list order.
void raster_items(Framebuffer& frame, std::span<const DisplayItem> items, Fonts fonts);
// A new transparent w x h frame with the items painted.
Framebuffer rasterize_layer(std::span<const DisplayItem> items, std::uint32_t w, std::uint32_t h,
                            Fonts fonts);

// ---- entry points ----
// A whole opaque-white frame with the list painted.
Framebuffer rasterize_with_fonts(std::span<const DisplayItem> items, std::uint32_t width,
                                 std::uint32_t height, Fonts fonts);
// An opaque-white width x height frame showing page rows y0 .. y0 + height.
Framebuffer rasterize_band(std::span<const DisplayItem> items, std::uint32_t width,
                           std::uint32_t height, Fonts fonts, float y0);
// A transparent frame with the list painted.
Framebuffer rasterize_transparent(std::span<const DisplayItem> items, std::uint32_t width,
                                  std::uint32_t height, Fonts fonts);
// A transparent frame with every item moved by (dx, dy) first.
Framebuffer rasterize_shifted_transparent(std::span<const DisplayItem> items, std::uint32_t width,
                                          std::uint32_t height, Fonts fonts, float dx, float dy);
// Union of the items' bounds; the empty bounds for an empty list.
Bounds list_item_bounds(std::span<const DisplayItem> items);

}  // namespace core_paint::raster
