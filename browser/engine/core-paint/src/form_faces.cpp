// Box painting of form-control faces and replaced content: fixed
// compositions of rectangles, rounded rectangles, polygons and labels, and
// images with object-fit or a placeholder.
#include <cmath>
#include <numbers>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_base/utf8.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"

namespace core_paint::detail {

namespace {

// Splits a 0xRRGGBB value into opaque channels; the casts keep the low eight bits after each
// shift, so 0x0075ff becomes 0, 117, 255.
constexpr Color rgb(std::uint32_t v) {
  return Color{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
}

constexpr Color FACE = rgb(0xefefef);
constexpr Color FRAME = rgb(0x767676);
constexpr Color RADIO_FRAME = rgb(0x999999);
constexpr Color ACCENT = rgb(0x0075ff);
constexpr Color DISABLED = rgb(0xd1d1d1);
constexpr Color METER_TRACK = rgb(0xcbcbcb);
constexpr Color METER_GOOD = rgb(0x107c10);
constexpr Color METER_FAIR = rgb(0xffb900);
constexpr Color METER_POOR = rgb(0xd83b01);
constexpr Color SELECTED_ROW = rgb(0xcecece);
constexpr Color PLACEHOLDER_FACE = rgb(0xebebeb);
constexpr Color PLACEHOLDER_FRAME = rgb(0xbebebe);
constexpr Color PLACEHOLDER_TEXT = rgb(0x646464);
constexpr Color MISSING_MARK = rgb(0xaaaaaa);
constexpr Color WHITE = rgb(0xffffff);

void rect(BoxCtx& c, const Rect& r, Color col) { c.out.push(SolidRect{r, col}); }
void rrect(BoxCtx& c, const Rect& r, Color col, float radius) { c.out.push(RoundRect{r, col, Radii::all(radius)}); }

// Centres one line of text vertically in the content box and starts it at x. The width is an
// estimate of 0.55 em per character: 11 characters at size 10 take 60.5. The length is read before
// the text is moved away.
void label(BoxCtx& c, float x, std::string text) {
  const Rect content = content_of(c.box);
  const float s = c.font_size;
  const float n = static_cast<float>(core_base::utf8_length(text));
  c.out.push(plain_text(Rect{x, content.y + (content.height - s) / 2.0f, n * s * 0.55f, s * 1.2f}, std::move(text),
                        c.color, s));
}

std::optional<float> payload_number(std::string_view text) { return num(text); }

// Face of a recognised control; false when the descriptor names none.
bool control_face(BoxCtx& c, std::string_view d) {
  const Rect r = content_of(c.box);
  const float x = r.x, y = r.y, w = r.width, h = r.height;
  // Descriptors start with the byte 1 and a short name. The literals are split because a letter
  // such as f or c right after the escape would be read as another hex digit.
  if (d == "\x01"
           "fil") {
    const float bw = std::fmin(w, 87.0f);
    rrect(c, Rect{x, y, bw, h}, FRAME, 2);
    rrect(c, Rect{x + 1, y + 1, std::fmax(bw - 2, 0.0f), std::fmax(h - 2, 0.0f)}, FACE, 2);
    // Centres the 11 letters of the label by the same 0.55 em estimate that label uses: at size 13
    // they take 78.65, so a button of 87 leaves 4.175 on either side.
    label(c, x + (bw - 11.0f * c.font_size * 0.55f) / 2.0f, "Choose File");
    label(c, x + bw + 5.0f, "No file chosen");
    return true;
  }
  if (d.starts_with("\x01"
                    "ctl")) {
    const std::string_view payload = d.substr(4);
    // A leading r means radio, a 1 anywhere means checked and a trailing d means disabled, so r1d
    // is a checked, disabled radio button. With an empty payload, back() reads the l of the prefix
    // and the control counts as enabled.
    const bool radio = !payload.empty() && payload.front() == 'r';
    const bool checked = payload.find('1') != std::string_view::npos;
    const bool disabled = d.back() == 'd';
    if (!radio) {
      if (!checked) {
        rrect(c, r, WHITE, 2);
        rrect(c, r, disabled ? DISABLED : FRAME, 2);
        rrect(c, Rect{x + 1, y + 1, w - 2, h - 2}, WHITE, 2);
      } else {
        rrect(c, r, disabled ? DISABLED : ACCENT, 2);
        const float t = std::fmax(0.135f * w, 1.0f);
        // The tick is one closed outline: three points along its upper side from left to right,
        // then three along the lower side back. t sets the stroke thickness, 2.7 for a box 20 wide
        // and never below 1.
        c.out.push(Polygon{{{x + 0.22f * w, y + 0.5f * h - t},
                            {x + 0.42f * w, y + 0.71f * h - 1.6f * t},
                            {x + 0.79f * w, y + 0.26f * h - t},
                            {x + 0.79f * w, y + 0.26f * h + t},
                            {x + 0.42f * w, y + 0.71f * h + t},
                            {x + 0.22f * w, y + 0.5f * h + t}},
                           disabled ? FACE : WHITE});
      }
      return true;
    }
    const Color edge = checked ? (disabled ? DISABLED : ACCENT) : (disabled ? DISABLED : RADIO_FRAME);
    // Discs painted over each other form the rings. At width 16 the edge has radius 8, the white
    // disc 7 and the checked dot 6, so the order of these calls matters.
    rrect(c, r, edge, w / 2.0f);
    rrect(c, Rect{x + 1, y + 1, w - 2, h - 2}, WHITE, (w - 2) / 2.0f);
    if (checked) rrect(c, Rect{x + 2, y + 2, w - 4, h - 4}, disabled ? DISABLED : ACCENT, (w - 4) / 2.0f);
    return true;
  }
  if (d.starts_with("\x01"
                    "rng")) {
    const auto v = payload_number(d.substr(4));
    // An unreadable number paints nothing and reports false, so the caller goes on to the
    // replaced-content path.
    if (!v) return false;
    const float th = std::fmin(h, 8.0f);
    const float ty = y + (h - th) / 2.0f;
    rrect(c, Rect{x, ty, w, th}, FACE, th / 2.0f);
    const float dia = std::fmin(w, h);
    // The knob centre travels from half a knob inside the left end to half a knob inside the right
    // end for values 0 to 1. With w = 100, h = 20 and a value of 0.5 it sits at x + 50.
    const float cx = x + dia / 2.0f + (w - dia) * *v;
    if (cx - x > 0.0f) rrect(c, Rect{x, ty, cx - x, th}, ACCENT, th / 2.0f);
    rrect(c, Rect{cx - dia / 2.0f, y + (h - dia) / 2.0f, dia, dia}, ACCENT, dia / 2.0f);
    return true;
  }
  // Bars take half the content height, centred: h = 16 gives a bar of 8 with 4 above it. The bar
  // is at least 1 high unless the box itself is lower.
  const float ph = std::fmin(h, std::fmax(std::round(h / 2.0f), 1.0f));
  const float pad = std::fmax((h - ph) / 2.0f, 0.0f);
  if (d.starts_with("\x01"
                    "prg")) {
    const auto v = payload_number(d.substr(4));
    if (!v) return false;
    rrect(c, Rect{x, y + pad, w, ph}, FACE, ph / 2.0f);
    // A negative value draws a fixed segment instead of a share of the track: at w = 100 it covers
    // 25 to 65.
    const float fw = *v < 0.0f ? w * 0.4f : w * *v;
    const float fx = *v < 0.0f ? x + 0.25f * w : x;
    if (fw > 0.0f) rrect(c, Rect{fx, y + pad, fw, ph}, ACCENT, ph / 2.0f);
    return true;
  }
  if (d.starts_with("\x01"
                    "mtr")) {
    const std::string_view payload = d.substr(4);
    const char level = payload.empty() ? 'g' : payload.front();
    // The first payload character picks the colour and the rest is the value, so y0.5 is a
    // half-full bar in METER_FAIR. An unreadable value counts as 0, and the result is clamped
    // before use.
    const float v = payload.empty() ? 0.0f : payload_number(payload.substr(1)).value_or(0.0f);
    const Color fill = level == 'y' ? METER_FAIR : (level == 'r' ? METER_POOR : METER_GOOD);
    rrect(c, Rect{x, y + pad, w, ph}, METER_TRACK, ph / 2.0f);
    const float iw = std::fmax(w - 2.0f, 0.0f);
    const float ih = std::fmax(ph - 2.0f, 0.0f);
    rrect(c, Rect{x + 1, y + pad + 1, iw, ih}, FACE, ih / 2.0f);
    const float fw = iw * clampf(v, 0.0f, 1.0f);
    if (fw > 0.0f) rrect(c, Rect{x + 1, y + pad + 1, fw, ih}, fill, ih / 2.0f);
    return true;
  }
  if (d.starts_with("\x01"
                    "col")) {
    rect(c, r, FRAME);
    rect(c, Rect{x + 1, y + 1, std::fmax(w - 2, 0.0f), std::fmax(h - 2, 0.0f)}, FACE);
    // The swatch needs room inside its margins; in a box up to 12 wide or 14 high only the frame
    // and face appear. A colour that cannot be parsed becomes fully transparent.
    if (w - 12.0f > 0.0f && h - 14.0f > 0.0f) {
      rect(c, Rect{x + 6, y + 7, w - 12, h - 14}, parse_color(d.substr(4)).value_or(Color{0, 0, 0, 0}));
    }
    return true;
  }
  return false;
}

void replaced_content(BoxCtx& c, bool underline) {
  const Rect r = content_of(c.box);
  const auto& aux = aux_text(c.box);
  if (c.box.image) {
    const core_layout::Image& img = *c.box.image;
    const auto [natural_width, natural_height] = core_layout::natural_size(img);
    const float iw = static_cast<float>(natural_width), ih = static_cast<float>(natural_height);
    Radii radius;
    if (auto br = prop(c.style, "border-radius")) radius = parse_border_radius(*br, r.width, r.height, c.font_size);
    const std::string fit(prop(c.style, "object-fit").value_or(""));
    Rect dest = r;
    bool clip = false;
    // An image with a zero natural side has no ratio to scale by; it keeps the whole content box
    // and skips the divisions.
    if (iw != 0.0f && ih != 0.0f) {
      // A negative scale means no listed fit matched, and the image is then stretched over the
      // content box. For a 200 by 100 image in a 100 by 100 box, contain gives 0.5 and 25 of space
      // above and below; cover gives 1 and 50 cut off on each side.
      float s = -1.0f;
      if (fit == "contain") {
        s = std::fmin(r.width / iw, r.height / ih);
      } else if (fit == "scale-down") {
        s = std::fmin(std::fmin(r.width / iw, r.height / ih), 1.0f);
      } else if (fit == "cover") {
        s = std::fmax(r.width / iw, r.height / ih);
        clip = true;
      } else if (fit == "none") {
        s = 1.0f;
        clip = true;
      }
      if (s >= 0.0f || fit == "none") {
        dest = Rect{r.x + (r.width - iw * s) / 2.0f, r.y + (r.height - ih * s) / 2.0f, iw * s, ih * s};
      }
    }
    Image item{dest, img.width, img.height, img.pixels, radius};
    if (clip) {
      ItemList one;
      one.push_back(std::move(item));
      c.out.push(Clipped{std::move(one), r, Radii{}, std::nullopt});
    } else {
      c.out.push(std::move(item));
    }
    // Children come after the image so that they are painted on top of it.
    for (const auto& child : c.box.children) {
      paint_styled(child, PaintContext{c.styles, Inherited{c.color_word, underline, c.font_size}}, c.out);
    }
    return;
  }
  if (bare_placeholder(c.box)) {
    // Without alternative text a small mark of at most 16 by 16 is drawn; text that is only blanks
    // draws nothing, and other text is clipped to the box.
    if (!aux) {
      c.out.push(Border{Rect{r.x, r.y, std::fmin(16.0f, r.width), std::fmin(16.0f, r.height)}, MISSING_MARK, 1.0f});
    } else if (!trim(*aux).empty()) {
      Text t = plain_text(r, *aux, c.color, c.font_size);
      t.underline = underline;
      ItemList one;
      one.push_back(std::move(t));
      c.out.push(Clipped{std::move(one), r, Radii{}, std::nullopt});
    }
    return;
  }
  rect(c, r, PLACEHOLDER_FACE);
  c.out.push(Border{r, PLACEHOLDER_FRAME, 1.0f});
  // Below a height of 14 the 11 unit text is left out and only the framed face remains.
  if (aux && r.height >= 14.0f && !trim(*aux).empty()) {
    c.out.push(plain_text(Rect{r.x + 4, r.y + 2, r.width, r.height}, *aux, PLACEHOLDER_TEXT, 11.0f));
  }
}

}  // namespace

// Paints the decorations first, which do not require a replaced box, then the face or image. The
// result is true only when a control face or an image was painted; a placeholder is painted too
// but still gives false.
bool paint_form_faces(BoxCtx& c, bool underline) {
  const auto& aux = aux_text(c.box);
  const std::string_view d = aux ? std::string_view(*aux) : std::string_view();
  const Rect bb = c.border_box;
  if (d == "\x01"
           "selrow") {
    rect(c, bb, SELECTED_ROW);
  }
  if (c.box.tag && *c.box.tag == "select" &&
      d != "\x01"
           "listbox") {
    const auto app = prop_first(c.style, {"appearance", "-webkit-appearance"});
    if (!app || !core_base::eq_ignore_ascii_case(*app, "none")) {
      const float R = bb.x + bb.width;
      const float M = bb.y + bb.height / 2.0f;
      // Two arms of 13 small squares each run down from the outer ends and meet at R - 8.5,
      // forming the arrow.
      for (int i = 0; i <= 12; ++i) {
        const float t = static_cast<float>(i) / 12.0f;
        const float yy = M - 1.25f + 4.5f * t;
        rect(c, Rect{R - 12.75f + 4.25f * t - 0.75f, yy - 0.75f, 1.5f, 1.5f}, c.color);
        rect(c, Rect{R - 4.25f - 4.25f * t - 0.75f, yy - 0.75f, 1.5f, 1.5f}, c.color);
      }
    }
  }
  const bool cal = d == "\x01"
                        "cal";
  const bool clk = d == "\x01"
                        "clk";
  if (cal || clk) {
    const float x0 = bb.x + bb.width - 16.0f;
    const float y0 = bb.y + std::fmax((bb.height - 12.0f) / 2.0f, 0.0f);
    if (cal) {
      // Each entry is x, y, width and height relative to x0 and y0.
      static constexpr float CAL[8][4] = {{2, 0, 1, 1},  {8, 0, 1, 1},  {1, 1, 9, 1},   {0, 2, 11, 2},
                                          {0, 4, 2, 6}, {9, 4, 2, 6}, {0, 10, 11, 1}, {1, 11, 9, 1}};
      for (const auto& p : CAL) rect(c, Rect{x0 + p[0], y0 + p[1], p[2], p[3]}, c.color);
    } else {
      // Forty unit squares on a circle of radius 5 form the dial; the two rectangles after the
      // loop are the hands.
      for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) / 40.0f * 2.0f * std::numbers::pi_v<float>;
        rect(c, Rect{x0 + 5.0f + 5.0f * std::cos(a), y0 + 5.5f + 5.0f * std::sin(a), 1, 1}, c.color);
      }
      rect(c, Rect{x0 + 5, y0 + 3, 1, 3.5f}, c.color);
      rect(c, Rect{x0 + 5.5f, y0 + 5.5f, 2.5f, 1}, c.color);
    }
  }
  if (d.starts_with("\x01"
                    "summ")) {
    const auto ls = prop_first(c.style, {"list-style-type", "list-style"});
    if (!ls || ls->find("none") == std::string_view::npos) {
      const Rect content = content_of(c.box);
      const float cx = content.x - 9.0f;
      const float cy = content.y + 0.62f * c.font_size;
      // The prefix is five bytes long, so index 5 is the first payload byte; when it is absent the
      // marker is drawn closed.
      const bool open = d.size() > 5 && d[5] == '1';
      // Builds a triangle from 15 strips whose half-length shrinks from 4.5 to 0, pointing down
      // when open and right when closed. Strips are 0.93 thick but only 0.43 apart, so they
      // overlap without gaps.
      for (int i = 0; i <= 14; ++i) {
        const float t = static_cast<float>(i) / 14.0f;
        const float half = (1.0f - t) * 4.5f;
        if (open) {
          rect(c, Rect{cx - half, cy - 3.0f + 6.0f * t, 2.0f * half, 0.92857146f}, c.color);
        } else {
          rect(c, Rect{cx - 3.0f + 6.0f * t, cy - half, 0.92857146f, 2.0f * half}, c.color);
        }
      }
    }
  }
  if (!is_replaced(c.box)) return false;
  // A recognised control takes precedence over an image; an unknown descriptor falls through to
  // the code below.
  if (!d.empty() && control_face(c, d)) return true;
  if (c.box.image) {
    replaced_content(c, underline);
    return true;
  }
  replaced_content(c, underline);
  return false;
}

}  // namespace core_paint::detail
