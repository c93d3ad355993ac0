/*
 * Provides what display items share: radius queries, per-channel blend formulas, access to
 * gradient stops and nested lists, and a text form of a whole item tree. The text path runs from
 * item_text, list_text or write_item_text into write_item, which visits the variant and prints its
 * fields through a Printer; nested lists go to write_list, which calls write_item again for each
 * entry. Everything is put into one TextSink in output order, so a tree can be streamed without
 * first building a string. Apart from that, a shadow can be described as one line and sent to
 * standard error when an environment variable is set.
 */
#include "core_paint/display_list.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "core_base/env.h"
#include "core_base/float_text.h"

namespace core_paint {

// Compares all eight components with the first one, within 1e-6. Four corners of 8 by 8 give 8,
// corners of 8 by 4 give nullopt, and all-zero radii give 0 rather than nullopt. The negated
// comparisons make NaN fail the test.
std::optional<float> Radii::uniform_circular() const {
  const float r0 = c[0].x;
  for (const Point& p : c) {
    if (!(std::fabs(p.x - r0) < 1e-6f) || !(std::fabs(p.y - r0) < 1e-6f)) return std::nullopt;
  }
  return r0;
}

// The comparison is exact, unlike the tolerance in uniform_circular: a radius of 1e-9 counts as
// non-zero here, and so does NaN.
bool Radii::all_zero() const {
  for (const Point& p : c) {
    if (p.x != 0 || p.y != 0) return false;
  }
  return true;
}

std::string FontFamily::text() const {
  switch (kind) {
    case Kind::Sans:
      return "Sans";
    case Kind::Serif:
      return "Serif";
    case Kind::Mono:
      return "Mono";
    case Kind::Custom:
      return "Custom(" + std::to_string(payload) + ")";
  }
  // Reached only by a value outside the listed kinds; printing its number keeps the text form
  // usable for it.
  return "Kind(" + std::to_string(static_cast<unsigned>(kind)) + ")";
}

// Returns null for a value outside the enumerators. Callers must test for that, as write_item does
// before falling back to the number.
const char* blend_mode_name(BlendMode m) {
  switch (m) {
    case BlendMode::Multiply: return "Multiply";
    case BlendMode::Screen: return "Screen";
    case BlendMode::Overlay: return "Overlay";
    case BlendMode::Darken: return "Darken";
    case BlendMode::Lighten: return "Lighten";
    case BlendMode::ColorDodge: return "ColorDodge";
    case BlendMode::ColorBurn: return "ColorBurn";
    case BlendMode::HardLight: return "HardLight";
    case BlendMode::SoftLight: return "SoftLight";
    case BlendMode::Difference: return "Difference";
    case BlendMode::Exclusion: return "Exclusion";
  }
  return nullptr;
}

// Blends one colour channel, with cb the backdrop and cs the source, both expected in 0 to 1.
// Alpha plays no part here. A mode that matches no case yields the source unchanged, as in normal
// painting.
float blend_channel(BlendMode mode, float cb, float cs) {
  switch (mode) {
    case BlendMode::Multiply:
      return cb * cs;
    case BlendMode::Screen:
      return cb + cs - cb * cs;
    case BlendMode::Overlay:
      // This is HardLight with the two inputs swapped, so the backdrop picks the branch. A source
      // of 0.5 leaves the backdrop as it is: cb = 0.75 gives 1 - 2 * 0.25 * 0.5 = 0.75.
      return cb <= 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cb) * (1.0f - cs);
    case BlendMode::Darken:
      return std::fmin(cb, cs);
    case BlendMode::Lighten:
      return std::fmax(cb, cs);
    case BlendMode::ColorDodge:
      // The black backdrop must be tested first: with cs = 1 the division below would be 0 / 0.
      // The next test then covers division by zero for other backdrops. For cb = 0.2 and cs = 0.5
      // the result is 0.4.
      if (cb == 0.0f) return 0.0f;
      if (cs >= 1.0f) return 1.0f;
      return std::fmin(1.0f, cb / (1.0f - cs));
    case BlendMode::ColorBurn:
      // Mirrors ColorDodge: a white backdrop stays white even under a black source, and the second
      // test keeps cs = 0 out of the division. For cb = 0.8 and cs = 0.5 the result is 1 - 0.4 =
      // 0.6.
      if (cb >= 1.0f) return 1.0f;
      if (cs <= 0.0f) return 0.0f;
      return 1.0f - std::fmin(1.0f, (1.0f - cb) / cs);
    case BlendMode::HardLight:
      return cs <= 0.5f ? cb * 2.0f * cs : 1.0f - (1.0f - cs) * 2.0f * (1.0f - cb);
    case BlendMode::SoftLight: {
      if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
      // The polynomial and the square root meet at cb = 0.25, where both give 0.5, so there is no
      // jump between the two ranges.
      const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
      return cb + (2.0f * cs - 1.0f) * (d - cb);
    }
    case BlendMode::Difference:
      return std::fabs(cb - cs);
    case BlendMode::Exclusion:
      return cb + cs - 2.0f * cb * cs;
  }
  return cs;
}

const Stops& MaskGradient::stops() const {
  // The explicit reference return type matters: without it the lambda would return a copy and
  // stops() a dangling reference. The result points into this gradient and lives no longer than it
  // does.
  return std::visit([](const auto& g) -> const Stops& { return g.stops; }, v);
}

// The mutable overload lets a caller change the rectangle in place, whichever gradient kind is
// held.
Rect& TextFill::rect() {
  return std::visit([](auto& g) -> Rect& { return g.rect; }, v);
}
const Rect& TextFill::rect() const {
  return std::visit([](const auto& g) -> const Rect& { return g.rect; }, v);
}
const Stops& TextFill::stops() const {
  return std::visit([](const auto& g) -> const Stops& { return g.stops; }, v);
}

// Finds the nested list at compile time by asking whether the held type has a member named list,
// so a new container item is picked up if it uses that name. Items without one give null. Only the
// direct children are returned; going deeper is up to the caller.
const ItemList* DisplayItem::children() const {
  return std::visit(
      [](const auto& it) -> const ItemList* {
        if constexpr (requires { it.list; }) {
          return &it.list;
        } else {
          return nullptr;
        }
      },
      v);
}

ItemList* DisplayItem::children() {
  // Casting const away is valid because this overload is only called on a non-const item.
  return const_cast<ItemList*>(static_cast<const DisplayItem*>(this)->children());
}

// ---------------------------------------------------------------------------
// Canonical text form
// ---------------------------------------------------------------------------
namespace {

class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& s) : s_(s) {}
  void put(std::string_view bytes) override { s_.append(bytes); }

 private:
  // Held by reference, so the string must outlive the sink.
  std::string& s_;
};

// Small helper that writes "name{field:value,...}" forms.
class Printer {
 public:
  explicit Printer(TextSink& out) : out_(out) {}

  void raw(std::string_view s) { out_.put(s); }
  // The buffer is reused between numbers to save allocations. It has to be cleared first because
  // append_float_text adds to what is already there.
  void num(float v) {
    buf_.clear();
    core_base::append_float_text(buf_, v);
    out_.put(buf_);
  }
  void u(std::uint64_t v) { out_.put(std::to_string(v)); }
  void boolean(bool b) { out_.put(b ? "true" : "false"); }
  // An optional value: "Some(" and what `write` writes for it and ")", or "None".
  template <typename T, typename Write>
  void optional(const std::optional<T>& v, Write write) {
    if (!v) {
      raw("None");
      return;
    }
    raw("Some(");
    write(*v);
    raw(")");
  }
  // Writes a comma before each field except the first one after open, so callers never handle
  // separators themselves.
  void field(std::string_view name) {
    if (!first_) out_.put(",");
    first_ = false;
    out_.put(name);
    out_.put(":");
  }
  void open(std::string_view name) {
    out_.put(name);
    out_.put("{");
    first_ = true;
  }
  // Clearing the flag here gives a field that follows a closed form its comma.
  void close() {
    out_.put("}");
    first_ = false;
  }

  void rect(const Rect& r) {
    raw("(");
    num(r.x);
    raw(",");
    num(r.y);
    raw(",");
    num(r.width);
    raw(",");
    num(r.height);
    raw(")");
  }
  void point(const Point& p) {
    raw("(");
    num(p.x);
    raw(",");
    num(p.y);
    raw(")");
  }
  void color(const Color& c) {
    raw("(");
    u(c.r);
    raw(",");
    u(c.g);
    raw(",");
    u(c.b);
    raw(",");
    u(c.a);
    raw(")");
  }
  void radii(const Radii& r) {
    raw("(");
    for (int i = 0; i < 4; ++i) {
      if (i) raw(",");
      point(r.c[i]);
    }
    raw(")");
  }
  void stops(const Stops& s) {
    raw("[");
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i) raw(",");
      raw("(");
      num(s[i].pos);
      raw(",");
      color(s[i].color);
      raw(")");
    }
    raw("]");
  }
  void points(const std::vector<Point>& pts) {
    raw("[");
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i) raw(",");
      point(pts[i]);
    }
    raw("]");
  }
  void floats(std::span<const float> v) {
    raw("(");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) raw(",");
      num(v[i]);
    }
    raw(")");
  }
  // Copies runs of ordinary bytes whole and escapes only the double quote and the backslash; other
  // bytes, newlines included, pass through unchanged. For a"b it puts a, then the escaped quote,
  // then b.
  void str(std::string_view s) {
    raw("\"");
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '"' || s[i] == '\\') {
        raw(s.substr(start, i - start));
        raw(s[i] == '"' ? "\\\"" : "\\\\");
        start = i + 1;
      }
    }
    raw(s.substr(start));
    raw("\"");
  }
  // Writes two lowercase hex digits per byte. A null buffer prints None, while an empty one prints
  // just 0x, so the two stay distinct.
  void pixels(const ImagePixels& px) {
    if (!px) {
      raw("None");
      return;
    }
    static const char* hex = "0123456789abcdef";
    raw("0x");
    // Gathers digits so the sink is called once per 256 pixel bytes instead of for each one. Two
    // digits are added at a time and the size is even, so n reaches it exactly and never steps
    // over.
    char chunk[512];
    std::size_t n = 0;
    for (std::uint8_t b : *px) {
      chunk[n++] = hex[b >> 4];
      chunk[n++] = hex[b & 15];
      if (n == sizeof chunk) {
        raw(std::string_view(chunk, n));
        n = 0;
      }
    }
    // Flushes the remainder, which is empty when the digits filled the last chunk exactly.
    raw(std::string_view(chunk, n));
  }
  void ops(const std::vector<FilterOp>& ops) {
    // Indexed by FilterOp::tag(), so the order of the names must follow the tag values. A new tag
    // needs an entry here and a higher bound in the test below; until then it prints as Op and its
    // number.
    static const char* names[] = {"Blur",    "Grayscale", "Brightness", "Contrast",  "Invert",
                                  "Saturate", "Sepia",    "Opacity",    "HueRotate", "DropShadow"};
    raw("[");
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (i) raw(",");
      const FilterOp& op = ops[i];
      const std::uint32_t tag = op.tag();
      if (tag < 10) {
        raw(names[tag]);
      } else {
        raw("Op");
        u(tag);
      }
      raw("(");
      if (op.kind == FilterOp::Kind::DropShadow) {
        num(op.dx);
        raw(",");
        num(op.dy);
        raw(",");
        num(op.blur);
        raw(",");
        color(op.color);
      } else {
        num(op.amount);
      }
      raw(")");
    }
    raw("]");
  }
  // Despite its name this writes the whole fill: kind, rectangle, any angle, then the stops. The
  // last branch takes everything that is neither Linear nor Radial and reads from_deg.
  void stops_of(const TextFill& f) {
    std::visit(
        [&](const auto& g) {
          using T = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<T, TextFill::Linear>) {
            raw("Linear{rect:");
            rect(g.rect);
            raw(",angle:");
            num(g.angle);
          } else if constexpr (std::is_same_v<T, TextFill::Radial>) {
            raw("Radial{rect:");
            rect(g.rect);
          } else {
            raw("Conic{rect:");
            rect(g.rect);
            raw(",from_deg:");
            num(g.from_deg);
          }
          raw(",stops:");
          stops(g.stops);
          raw("}");
        },
        f.v);
  }

 private:
  TextSink& out_;
  std::string buf_;
  // True between open and the first field.
  bool first_ = true;
};

// Declared ahead because write_item and write_list call each other.
void write_list(TextSink& out, const ItemList& list);

// Each item gets its own Printer, so a nested list cannot disturb the comma state of the item
// around it. A type without a branch would compile but print only a closing brace, so every new
// item type needs one here.
void write_item(TextSink& out, const DisplayItem& item) {
  Printer p(out);
  std::visit(
      [&](const auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, SolidRect>) {
          p.open("SolidRect");
          // The comma operator runs left to right, which guarantees the name is written before the
          // value.
          p.field("rect"), p.rect(it.rect);
          p.field("color"), p.color(it.color);
        } else if constexpr (std::is_same_v<T, RoundRect>) {
          p.open("RoundRect");
          p.field("rect"), p.rect(it.rect);
          p.field("color"), p.color(it.color);
          p.field("radius"), p.radii(it.radius);
        } else if constexpr (std::is_same_v<T, RoundRing>) {
          p.open("RoundRing");
          p.field("rect"), p.rect(it.rect);
          p.field("radius"), p.radii(it.radius);
          p.field("inset"), p.num(it.inset);
          p.field("color"), p.color(it.color);
        } else if constexpr (std::is_same_v<T, BoxShadow>) {
          p.open("BoxShadow");
          p.field("rect"), p.rect(it.rect);
          p.field("color"), p.color(it.color);
          p.field("radius"), p.radii(it.radius);
          p.field("blur"), p.num(it.blur);
          p.field("inset"), p.boolean(it.inset);
          p.field("knockout");
          // A present knockout prints its rectangle and radii inside Some(), separated by a comma.
          p.optional(it.knockout, [&](const auto& k) {
            p.rect(k.rect);
            p.raw(",");
            p.radii(k.radius);
          });
        } else if constexpr (std::is_same_v<T, LinearGradient>) {
          p.open("LinearGradient");
          p.field("rect"), p.rect(it.rect);
          p.field("angle"), p.num(it.angle);
          p.field("stops"), p.stops(it.stops);
          p.field("radius"), p.radii(it.radius);
        } else if constexpr (std::is_same_v<T, RadialGradient>) {
          p.open("RadialGradient");
          p.field("rect"), p.rect(it.rect);
          p.field("stops"), p.stops(it.stops);
          p.field("radius"), p.radii(it.radius);
          p.field("center"), p.point(it.center);
          p.field("extent"), p.point(it.extent);
        } else if constexpr (std::is_same_v<T, BgImage>) {
          p.open("BgImage");
          p.field("rect"), p.rect(it.rect);
          p.field("width"), p.u(it.width);
          p.field("height"), p.u(it.height);
          p.field("rgba"), p.pixels(it.rgba);
          p.field("radius"), p.radii(it.radius);
          p.field("tile_w"), p.num(it.tile_w);
          p.field("tile_h"), p.num(it.tile_h);
          p.field("pos_x"), p.num(it.pos_x);
          p.field("pos_y"), p.num(it.pos_y);
          p.field("rep_x"), p.boolean(it.rep_x);
          p.field("rep_y"), p.boolean(it.rep_y);
        } else if constexpr (std::is_same_v<T, ConicGradient>) {
          p.open("ConicGradient");
          p.field("rect"), p.rect(it.rect);
          p.field("from_deg"), p.num(it.from_deg);
          p.field("stops"), p.stops(it.stops);
          p.field("radius"), p.radii(it.radius);
          p.field("center"), p.point(it.center);
        } else if constexpr (std::is_same_v<T, Transformed>) {
          p.open("Transformed");
          // The list is written straight to the sink behind p. That keeps the order right because
          // Printer holds no bytes back between calls.
          p.field("list"), write_list(out, it.list);
          p.field("m"), p.floats(it.m);
        } else if constexpr (std::is_same_v<T, Filtered>) {
          p.open("Filtered");
          p.field("list"), write_list(out, it.list);
          p.field("ops"), p.ops(it.ops);
        } else if constexpr (std::is_same_v<T, BackdropFilter>) {
          p.open("BackdropFilter");
          p.field("rect"), p.rect(it.rect);
          p.field("ops"), p.ops(it.ops);
          p.field("radius"), p.radii(it.radius);
        } else if constexpr (std::is_same_v<T, Blended>) {
          p.open("Blended");
          p.field("list"), write_list(out, it.list);
          p.field("mode");
          if (const char* name = blend_mode_name(it.mode)) {
            p.raw(name);
          } else {
            p.raw("Mode");
            p.u(static_cast<unsigned>(it.mode));
          }
        } else if constexpr (std::is_same_v<T, Clipped>) {
          p.open("Clipped");
          p.field("list"), write_list(out, it.list);
          p.field("rect"), p.rect(it.rect);
          p.field("radius"), p.radii(it.radius);
          p.field("contour");
          p.optional(it.contour, [&](const auto& points) { p.points(points); });
        } else if constexpr (std::is_same_v<T, Polygon>) {
          p.open("Polygon");
          p.field("points"), p.points(it.points);
          p.field("color"), p.color(it.color);
        } else if constexpr (std::is_same_v<T, Border>) {
          p.open("Border");
          p.field("rect"), p.rect(it.rect);
          p.field("color"), p.color(it.color);
          p.field("width"), p.num(it.width);
        } else if constexpr (std::is_same_v<T, Text>) {
          p.open("Text");
          p.field("rect"), p.rect(it.rect);
          p.field("text"), p.str(it.text);
          p.field("color"), p.color(it.color);
          p.field("size"), p.num(it.size);
          p.field("underline"), p.boolean(it.underline);
          p.field("family"), p.raw(it.family.text());
          p.field("letter_spacing"), p.num(it.letter_spacing);
          p.field("strike"), p.boolean(it.strike);
          p.field("bold"), p.boolean(it.bold);
          p.field("italic"), p.boolean(it.italic);
          p.field("deco_color");
          p.optional(it.deco_color, [&](const Color& c) { p.color(c); });
          p.field("fill");
          p.optional(it.fill, [&](const TextFill& f) { p.stops_of(f); });
          p.field("overline"), p.boolean(it.overline);
          p.field("deco_thickness");
          p.optional(it.deco_thickness, [&](float t) { p.num(t); });
          p.field("deco_offset"), p.num(it.deco_offset);
          p.field("deco_style"), p.u(it.deco_style);
        } else if constexpr (std::is_same_v<T, Image>) {
          p.open("Image");
          p.field("rect"), p.rect(it.rect);
          p.field("width"), p.u(it.width);
          p.field("height"), p.u(it.height);
          p.field("rgba"), p.pixels(it.rgba);
          p.field("radius"), p.radii(it.radius);
        } else if constexpr (std::is_same_v<T, Transformed3D>) {
          p.open("Transformed3D");
          p.field("list"), write_list(out, it.list);
          p.field("h"), p.floats(it.h);
        } else if constexpr (std::is_same_v<T, Masked>) {
          p.open("Masked");
          p.field("list"), write_list(out, it.list);
          p.field("rect"), p.rect(it.rect);
          p.field("mask");
          // The mask is itself a variant; whatever is not Linear is printed as Radial, which has
          // only stops.
          std::visit(
              [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, MaskGradient::Linear>) {
                  p.raw("Linear{angle:");
                  p.num(g.angle);
                  p.raw(",stops:");
                } else {
                  p.raw("Radial{stops:");
                }
                p.stops(g.stops);
                p.raw("}");
              },
              it.mask.v);
        }
        p.close();
      },
      item.v);
}

// An empty list gives []. Recursion goes as deep as the items are nested.
void write_list(TextSink& out, const ItemList& list) {
  out.put("[");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.put(",");
    write_item(out, list[i]);
  }
  out.put("]");
}

}  // namespace

void write_item_text(TextSink& out, const DisplayItem& item) { write_item(out, item); }

std::string item_text(const DisplayItem& item) {
  std::string s;
  // The sink appends to s directly, so s is complete once write_item returns.
  StringSink sink(s);
  write_item(sink, item);
  return s;
}

std::string list_text(const ItemList& items) {
  std::string s;
  StringSink sink(s);
  write_list(sink, items);
  return s;
}

// ---------------------------------------------------------------------------
// Shadow diagnostic
// ---------------------------------------------------------------------------
namespace {
// Uses a comma and a space between values, unlike Printer::rect, so the two are not
// interchangeable in output that is compared as text.
void append_rect_tuple(std::string& s, const Rect& r) {
  s += "(";
  core_base::append_float_text(s, r.x);
  s += ", ";
  core_base::append_float_text(s, r.y);
  s += ", ";
  core_base::append_float_text(s, r.width);
  s += ", ";
  core_base::append_float_text(s, r.height);
  s += ")";
}
}  // namespace

std::string shadow_debug_line(const std::optional<std::string>& tag, float off_x, float off_y,
                              float blur, float spread, const Rect& shadow_rect,
                              const Rect& border_box, Color color) {
  std::string s = "[shadow] tag=";
  if (tag) {
    s += "Some(\"";
    // Quotes and backslashes get a leading backslash, so the end of the tag stays recognisable. A
    // missing tag prints None without quotes.
    for (char ch : *tag) {
      if (ch == '"' || ch == '\\') s += '\\';
      s += ch;
    }
    s += "\")";
  } else {
    s += "None";
  }
  s += " off=(";
  core_base::append_float_text(s, off_x);
  s += ",";
  core_base::append_float_text(s, off_y);
  s += ") blur=";
  core_base::append_float_text(s, blur);
  s += " spread=";
  core_base::append_float_text(s, spread);
  s += " rect=";
  append_rect_tuple(s, shadow_rect);
  s += " bb=";
  append_rect_tuple(s, border_box);
  // to_string widens the small channel values to integers, so 255 is printed as digits and not as
  // a character.
  s += " col=(" + std::to_string(color.r) + ", " + std::to_string(color.g) + ", " +
       std::to_string(color.b) + ", " + std::to_string(color.a) + ")";
  return s;
}

void shadow_debug(const std::optional<std::string>& tag, float off_x, float off_y, float blur,
                  float spread, const Rect& shadow_rect, const Rect& border_box, Color color) {
  // Tested before any formatting, so a disabled diagnostic costs just this lookup, repeated on
  // every call. Only the presence of a value counts, not its text.
  if (!core_base::env_value("TOLVAR_SHADOW_DEBUG")) return;
  const std::string line =
      shadow_debug_line(tag, off_x, off_y, blur, spread, shadow_rect, border_box, color) + "\n";
  // The newline is already part of the line, so one write sends it whole. Passing the length means
  // a zero byte in the tag does not cut it short.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace core_paint
