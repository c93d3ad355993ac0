#pragma once
// The display list: the painting program of one page. A flat, ordered list of
// display items (later items paint over earlier ones); group items own a
// nested list and apply their effect to it as a whole. Plain data: items copy
// deeply (image pixels are shared by reference count) and every coordinate is
// a final page coordinate in CSS pixels (f32, x right, y down).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core_layout/rect.h"

namespace core_paint {

// An axis-aligned rectangle in page coordinates: layout's own rectangle, so
// that box geometry goes into display items as it is.
using core_layout::Rect;

// A point in page coordinates.
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// sRGB colour with straight (not premultiplied) alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  // The colour as one word: r + g * 2^8 + b * 2^16 + a * 2^24.
  constexpr std::uint32_t packed() const {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) |
           (std::uint32_t(a) << 24);
  }
  static constexpr Color from_packed(std::uint32_t w) {
    return Color{std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                 std::uint8_t(w >> 24)};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

// Corner radii: four (horizontal, vertical) pairs in the order top-left,
// top-right, bottom-right, bottom-left. All zero means square corners.
struct Radii {
  std::array<Point, 4> c{};

  static Radii all(float r) { return Radii{{Point{r, r}, Point{r, r}, Point{r, r}, Point{r, r}}}; }
  // The common circle radius when all eight components lie within 1e-6 of
  // the first one (NaN anywhere: none). Picks the circular-corner paths.
  std::optional<float> uniform_circular() const;
  bool all_zero() const;
  friend bool operator==(const Radii&, const Radii&) = default;
};

// One gradient stop: position as a fraction of the gradient line, colour.
struct GradientStop {
  float pos = 0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
using Stops = std::vector<GradientStop>;

// The font family class of a text run: Sans 0, Serif 1, Mono 2, Custom 3
// (payload: the registered web-font face, which is also its font slot).
struct FontFamily {
  enum class Kind : std::uint16_t { Sans = 0, Serif = 1, Mono = 2, Custom = 3 };
  Kind kind = Kind::Sans;
  std::uint16_t payload = 0;

  static FontFamily custom(std::uint16_t face) { return FontFamily{Kind::Custom, face}; }
  // "Sans", "Serif", "Mono" or "Custom(n)".
  std::string text() const;
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// One CSS filter function. The tag values are part of the display list's
// contract (Blur 0 ... DropShadow 9).
struct FilterOp {
  enum class Kind : std::uint32_t {
    Blur = 0,
    Grayscale = 1,
    Brightness = 2,
    Contrast = 3,
    Invert = 4,
    Saturate = 5,
    Sepia = 6,
    Opacity = 7,
    HueRotate = 8,
    DropShadow = 9,
  };
  Kind kind = Kind::Blur;
  // Blur: radius in pixels; HueRotate: degrees; DropShadow: unused; others: amount.
  float amount = 0;
  // DropShadow only: offsets, blur radius (pixels) and colour.
  float dx = 0;
  float dy = 0;
  float blur = 0;
  Color color;

  static FilterOp of(Kind k, float amount) { return FilterOp{k, amount, 0, 0, 0, Color{}}; }
  static FilterOp drop_shadow(float dx, float dy, float blur, Color c) {
    return FilterOp{Kind::DropShadow, 0, dx, dy, blur, c};
  }
  std::uint32_t tag() const { return static_cast<std::uint32_t>(kind); }
  friend bool operator==(const FilterOp&, const FilterOp&) = default;
};

// Separable blend modes of a Blended group (there is no normal mode).
enum class BlendMode : std::uint8_t {
  Multiply = 0,
  Screen = 1,
  Overlay = 2,
  Darken = 3,
  Lighten = 4,
  ColorDodge = 5,
  ColorBurn = 6,
  HardLight = 7,
  SoftLight = 8,
  Difference = 9,
  Exclusion = 10,
};
const char* blend_mode_name(BlendMode m);

// The blend function B(cb, cs) of one colour channel (fractions 0..1).
float blend_channel(BlendMode mode, float cb, float cs);

// The gradient of a CSS mask image; only the stops' alpha is used.
struct MaskLinear {
  float angle = 0;
  Stops stops;
  friend bool operator==(const MaskLinear&, const MaskLinear&) = default;
};
struct MaskRadial {
  Stops stops;
  friend bool operator==(const MaskRadial&, const MaskRadial&) = default;
};
struct MaskGradient {
  using Linear = MaskLinear;
  using Radial = MaskRadial;
  std::variant<Linear, Radial> v;
  const Stops& stops() const;
  friend bool operator==(const MaskGradient&, const MaskGradient&) = default;
};

// A gradient that fills glyphs instead of the text colour, laid out over
// `rect` (the box whose background the text shows).
struct TextFillLinear {
  Rect rect;
  float angle = 0;
  Stops stops;
  friend bool operator==(const TextFillLinear&, const TextFillLinear&) = default;
};
struct TextFillRadial {
  Rect rect;
  Stops stops;
  friend bool operator==(const TextFillRadial&, const TextFillRadial&) = default;
};
struct TextFillConic {
  Rect rect;
  float from_deg = 0;
  Stops stops;
  friend bool operator==(const TextFillConic&, const TextFillConic&) = default;
};
struct TextFill {
  using Linear = TextFillLinear;
  using Radial = TextFillRadial;
  using Conic = TextFillConic;
  std::variant<Linear, Radial, Conic> v;
  Rect& rect();
  const Rect& rect() const;
  const Stops& stops() const;
  friend bool operator==(const TextFill&, const TextFill&) = default;
};

// Shared, immutable image pixels: width x height x 4 bytes, RGBA, rows top-down.
using ImagePixels = std::shared_ptr<const std::vector<std::uint8_t>>;

struct DisplayItem;
using ItemList = std::vector<DisplayItem>;

// ---- the nineteen item kinds, in variant order ----

struct SolidRect {  // 0
  Rect rect;
  Color color;
};
struct RoundRect {  // 1
  Rect rect;
  Color color;
  Radii radius;
};
struct RoundRing {  // 2: a band of width `inset` along the inside of the rounded rect
  Rect rect;
  Radii radius;
  float inset = 0;
  Color color;
};
// The rounded rectangle an outer shadow does not paint into; for an inset
// shadow, the padding box it paints within.
struct Knockout {
  Rect rect;
  Radii radius;
};
// An inset shadow's `rect` and `radius` are the hole its shadow surrounds.
struct BoxShadow {  // 3
  Rect rect;
  Color color;
  Radii radius;
  float blur = 0;
  bool inset = false;
  std::optional<Knockout> knockout;
};
struct LinearGradient {  // 4
  Rect rect;
  float angle = 0;
  Stops stops;
  Radii radius;
};
struct RadialGradient {  // 5
  Rect rect;
  Stops stops;
  Radii radius;
  Point center;  // fractions of rect's width and height
  Point extent;  // ending-shape radii as fractions of rect's width and height
};
struct BgImage {  // 6
  Rect rect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImagePixels rgba;
  Radii radius;
  float tile_w = 0;
  float tile_h = 0;
  float pos_x = 0;
  float pos_y = 0;
  bool rep_x = false;
  bool rep_y = false;
};
struct ConicGradient {  // 7
  Rect rect;
  float from_deg = 0;
  Stops stops;
  Radii radius;
  Point center;
};
struct Transformed {  // 8: x' = a x + c y + e, y' = b x + d y + f
  ItemList list;
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};
};
struct Filtered {  // 9
  ItemList list;
  std::vector<FilterOp> ops;
};
struct BackdropFilter {  // 10
  Rect rect;
  std::vector<FilterOp> ops;
  Radii radius;
};
struct Blended {  // 11
  ItemList list;
  BlendMode mode = BlendMode::Multiply;
};
struct Clipped {  // 12
  ItemList list;
  Rect rect;
  Radii radius;
  std::optional<std::vector<Point>> contour;
};
struct Polygon {  // 13
  std::vector<Point> points;
  Color color;
};
struct Border {  // 14
  Rect rect;
  Color color;
  float width = 0;
};
struct Text {  // 15
  Rect rect;
  std::string text;
  Color color;
  float size = 0;
  bool underline = false;
  FontFamily family;
  float letter_spacing = 0;
  bool strike = false;
  bool bold = false;
  bool italic = false;
  std::optional<Color> deco_color;
  std::optional<TextFill> fill;
  bool overline = false;
  std::optional<float> deco_thickness;
  float deco_offset = 0;
  std::uint8_t deco_style = 0;  // 0 solid, 1 double, 2 dotted, 3 dashed, 4 wavy
};
struct Image {  // 16
  Rect rect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImagePixels rgba;
  Radii radius;
};
struct Transformed3D {  // 17: X = (h0 x + h1 y + h2) / w, Y = (h3 x + h4 y + h5) / w, w = h6 x + h7 y + h8
  ItemList list;
  std::array<float, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
struct Masked {  // 18
  ItemList list;
  Rect rect;
  MaskGradient mask;
};

using ItemVariant = std::variant<SolidRect, RoundRect, RoundRing, BoxShadow, LinearGradient,
                                 RadialGradient, BgImage, ConicGradient, Transformed, Filtered,
                                 BackdropFilter, Blended, Clipped, Polygon, Border, Text, Image,
                                 Transformed3D, Masked>;

struct DisplayItem {
  ItemVariant v;

  DisplayItem() = default;
  template <class T>
    requires std::is_constructible_v<ItemVariant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, DisplayItem>)
  DisplayItem(T&& item) : v(std::forward<T>(item)) {}

  // Variant index: SolidRect 0 ... Masked 18.
  std::size_t kind() const { return v.index(); }
  // The nested list of a group item, or null for a leaf.
  const ItemList* children() const;
  ItemList* children();
};

// The list under construction.
struct DisplayList {
  ItemList items;
  void push(DisplayItem item) { items.push_back(std::move(item)); }
};

// ---- canonical text form ----
// Every item prints deterministically: the variant name, then each field in
// declared order with nested lists, stops, points and image pixels included by
// content. Equal items print equally; any field change changes the text.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void put(std::string_view bytes) = 0;
};
void write_item_text(TextSink& out, const DisplayItem& item);
std::string item_text(const DisplayItem& item);
std::string list_text(const ItemList& items);

// ---- diagnostics ----
// The outer box-shadow diagnostic: when TOLVAR_SHADOW_DEBUG is set (read anew
// on every call) writes one "[shadow] tag=..." line to standard error.
void shadow_debug(const std::optional<std::string>& tag, float off_x, float off_y, float blur,
                  float spread, const Rect& shadow_rect, const Rect& border_box, Color color);
// The line itself (without the trailing line feed), for callers and tests.
std::string shadow_debug_line(const std::optional<std::string>& tag, float off_x, float off_y,
                              float blur, float spread, const Rect& shadow_rect,
                              const Rect& border_box, Color color);

}  // namespace core_paint
