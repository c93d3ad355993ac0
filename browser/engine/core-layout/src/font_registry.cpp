// The per-thread font-face registry and the face, weight, style, slot,
// optical-size and tracking lookups built on it.
#include "core_layout/font_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core_base/env.h"
#include "core_base/float_text.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "text_util.h"

namespace core_layout {

namespace {

// Turns a CSS family list with a weight and a style into a face slot or a generic family, then
// refines that slot by code point or size. The tables are per thread and each setter replaces its
// table whole, so a thread must fill its own before its lookups can find anything. resolve_face
// tries each listed name against the loaded faces through best_face_in, then as a generic name
// through classify_generic_token. The later lookups take a slot number and leave the choice
// unchanged when their table has no entry for it.
thread_local std::vector<WebFace> WEB_FONTS;
thread_local std::vector<OpszEntry> OPSZ_VARIANTS;
thread_local std::vector<TrakEntry> TRAK;

// The variable is looked up on the first call and the answer kept for the whole process, so
// setting it later changes nothing. Its presence counts, not its text.
bool font_debug() {
  static const bool FONT_DEBUG = core_base::env_value_once("TOLVAR_FONT_DEBUG").has_value();
  return FONT_DEBUG;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Strips runs of either quote character without pairing them, so a lone quote at one end goes too.
std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Bold is synthesized when the request is 600 or more and the face is below 600: 700 on a 400 face
// is emboldened, 700 on a 600 face is not. An italic face picked for an upright request is used as
// it is.
ResolvedFace face_result(const FaceChoice& face, std::uint16_t weight, bool italic) {
  return ResolvedFace{FontFamily::custom(face.slot), weight >= 600 && face.weight < 600, italic && !face.italic};
}

// These are the lower-case names under which a page may have loaded its own face for a generic
// family, so they must match what best_face_in compares.
std::string_view bucket_name(FontFamily f) {
  switch (f.kind) {
    case FontFamily::Kind::Serif:
      return "serif";
    case FontFamily::Kind::Mono:
      return "monospace";
    default:
      return "sans-serif";
  }
}

// The family list quoted the way a debug print shows a string.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = core_base::decode_utf8_at(s, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          core_base::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Debug forms
// ---------------------------------------------------------------------------

std::string debug_string(FontFamily f) {
  switch (f.kind) {
    case FontFamily::Kind::Sans:
      return "Sans";
    case FontFamily::Kind::Serif:
      return "Serif";
    case FontFamily::Kind::Mono:
      return "Mono";
    case FontFamily::Kind::Custom:
      return "Custom(" + std::to_string(f.slot) + ")";
  }
  return "Sans";
}

std::ostream& operator<<(std::ostream& os, FontFamily f) { return os << debug_string(f); }

std::string debug_string(const ResolvedFace& f) {
  return "ResolvedFace { family: " + debug_string(f.family) + ", synth_bold: " + (f.synth_bold ? "true" : "false") +
         ", synth_italic: " + (f.synth_italic ? "true" : "false") + " }";
}

std::ostream& operator<<(std::ostream& os, const ResolvedFace& f) { return os << debug_string(f); }

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

void set_web_fonts(std::vector<WebFace> faces) {
  // best_face_in compares names with ==, and resolve_face lower-cases the requested name, so
  // stored names must be lower-cased here or mixed-case families would not be found.
  for (WebFace& f : faces) core_base::make_ascii_lower(f.family);
  WEB_FONTS = std::move(faces);
}

void set_opsz_variants(std::vector<OpszEntry> table) { OPSZ_VARIANTS = std::move(table); }

// trak_px interpolates between neighbouring points, so each entry's points must be in ascending
// order of size.
void set_trak(std::vector<TrakEntry> table) { TRAK = std::move(table); }

// The reference is to this thread's live table; the next set_web_fonts on the thread replaces what
// it shows.
const std::vector<WebFace>& web_fonts() { return WEB_FONTS; }

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

std::optional<FaceChoice> best_face_in(const std::vector<WebFace>& faces, std::string_view name,
                                       std::uint16_t weight, bool italic) {
  // Style outranks weight. The first pass finds out whether the family has a face of the wanted
  // style; if so, the second pass skips the others. With an upright 400 and an italic 700, a
  // request for italic 400 gets the italic 700.
  bool any_family = false;
  bool any_style = false;
  for (const WebFace& f : faces) {
    if (f.family != name) continue;
    any_family = true;
    if (f.italic == italic) any_style = true;
  }
  if (!any_family) return std::nullopt;
  const int w = weight;
  // Breaks ties in distance: requests from 600 up lean to the heavier face, lower ones to the
  // lighter. For 500 with faces 400 and 600 the 400 wins; for 700 with 600 and 800 the 800 wins.
  auto dispreferred = [w](int face_weight) { return w >= 600 ? face_weight < w : face_weight > w; };
  const WebFace* best = nullptr;
  for (const WebFace& f : faces) {
    if (f.family != name) continue;
    if (any_style && f.italic != italic) continue;
    if (best == nullptr) {
      best = &f;
      continue;
    }
    int d = std::abs(int(f.weight) - w);
    int best_d = std::abs(int(best->weight) - w);
    // A full tie keeps the earlier face, so among subset faces of equal weight and style the first
    // in the table is chosen, and subset_slot_for finds its siblings later.
    if (d < best_d || (d == best_d && !dispreferred(f.weight) && dispreferred(best->weight))) best = &f;
  }
  return FaceChoice{best->slot, best->weight, best->italic};
}

// Expects a lower-case name. The order of the tests matters: mono comes first, so "dejavu sans
// mono" is monospace although it also contains "sans".
std::optional<FontFamily> classify_generic_token(std::string_view n) {
  if (n == "monospace" || contains(n, "mono") || contains(n, "courier") || contains(n, "consol") ||
      contains(n, "menlo") || contains(n, "monaco")) {
    return FontFamily::mono();
  }
  if (n == "serif" || n == "times" || contains(n, "times") || contains(n, "georgia") || contains(n, "garamond") ||
      contains(n, "cambria") || contains(n, "playfair")) {
    return FontFamily::serif();
  }
  // The "sans" check keeps "sans-serif" and "ms sans serif" out of the serif family, while
  // "ui-serif" still lands in it.
  if (n.ends_with("serif") && !contains(n, "sans")) return FontFamily::serif();
  if (n == "sans-serif" || n == "ui-sans-serif" || n == "system-ui" || contains(n, "sans") || contains(n, "arial") ||
      contains(n, "helvetica") || contains(n, "segoe") || contains(n, "roboto") || contains(n, "inter")) {
    return FontFamily::sans();
  }
  return std::nullopt;
}

bool font_debug_on() { return font_debug(); }

// The first name that gives an answer ends the walk. With no faces loaded, "Foo, Georgia, Arial"
// skips Foo, which is neither loaded nor generic, and stops at Georgia with the serif family.
ResolvedFace resolve_face(std::string_view families, std::uint16_t weight, bool italic) {
  const std::vector<WebFace>& faces = WEB_FONTS;
  std::optional<ResolvedFace> result;
  std::string_view rest = families;
  while (!result) {
    std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    // The second trim removes white space that stood inside the quotes.
    std::string_view name = detail::trim(trim_quotes(detail::trim(part)));
    if (!name.empty()) {
      std::string lower = core_base::to_ascii_lower(name);
      if (auto face = best_face_in(faces, lower, weight, italic)) {
        result = face_result(*face, weight, italic);
      } else if (auto bucket = classify_generic_token(lower)) {
        // A face loaded under the generic name itself wins over the built-in family.
        if (auto generic = best_face_in(faces, bucket_name(*bucket), weight, italic)) {
          result = face_result(*generic, weight, italic);
        } else {
          // No loaded face is known here, so the synthesis flags follow from the request alone.
          result = ResolvedFace{*bucket, weight >= 600, italic};
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // No name matched, or the list was empty: fall back to sans-serif, again trying a loaded face
  // first.
  if (!result) {
    if (auto face = best_face_in(faces, "sans-serif", weight, italic)) {
      result = face_result(*face, weight, italic);
    } else {
      result = ResolvedFace{FontFamily::sans(), weight >= 600, italic};
    }
  }
  if (font_debug()) {
    std::string line = "resolve " + quoted(families) + " w=" + std::to_string(weight) +
                       " i=" + (italic ? "true" : "false") + " -> " + debug_string(*result) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return *result;
}

// The lookup is fixed at upright 400, so a Custom result holds the slot nearest to regular, not
// the one a bold request would get.
FontFamily classify_family(std::string_view families) { return resolve_face(families, 400, false).family; }

// ---------------------------------------------------------------------------
// Property values
// ---------------------------------------------------------------------------

bool style_is_italic(std::string_view value) {
  std::string_view v = detail::trim(value);
  if (core_base::eq_ignore_ascii_case(v, "italic")) return true;
  // A prefix test, so that "oblique 10deg" counts as italic; the angle is not used.
  return v.size() >= 7 && core_base::starts_with_ignore_ascii_case(v, "oblique");
}

std::uint16_t parse_font_weight(std::string_view value) {
  std::string_view v = detail::trim(value);
  // The parent's weight is not known here, so the relative keywords map to fixed values.
  if (core_base::eq_ignore_ascii_case(v, "bold") || core_base::eq_ignore_ascii_case(v, "bolder")) return 700;
  if (core_base::eq_ignore_ascii_case(v, "lighter")) return 300;
  if (core_base::eq_ignore_ascii_case(v, "normal")) return 400;
  // The first white-space-separated word (v is trimmed, so it starts here).
  std::size_t end = 0;
  // A two-value range such as "100 900" therefore yields 100.
  while (end < v.size()) {
    std::size_t next = end;
    if (core_base::is_white_space(core_base::decode_utf8_at(v, next))) break;
    end = next;
  }
  std::string_view word = v.substr(0, end);
  if (word.empty()) return 400;
  auto n = detail::parse_f32(word);
  if (!n) return 400;
  // Must come before the clamp: fmax returns its other argument for NaN, which would turn NaN into
  // 1.
  if (std::isnan(*n)) return 0;
  // The clamp keeps the cast in range, infinities included: 0 becomes 1, 1200 becomes 1000, and
  // 450.7 is then cut to 450.
  float clamped = std::fmin(std::fmax(*n, 1.0f), 1000.0f);
  return static_cast<std::uint16_t>(clamped);
}

// ---------------------------------------------------------------------------
// Slot lookups
// ---------------------------------------------------------------------------

namespace {

// A face without ranges covers every code point; both ends of a range are inclusive.
bool covers(const WebFace& f, std::uint32_t c) {
  if (f.ranges.empty()) return true;
  for (const auto& [first, last] : f.ranges) {
    if (first <= c && c <= last) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint16_t> subset_slot_for(std::uint16_t slot, std::uint32_t code_point) {
  const WebFace* face = nullptr;
  for (const WebFace& f : WEB_FONTS) {
    if (f.slot == slot) {
      face = &f;
      break;
    }
  }
  // No value means "keep the slot": it is unknown, already covers the character, or has no sibling
  // that does.
  if (face == nullptr || covers(*face, code_point)) return std::nullopt;
  for (const WebFace& f : WEB_FONTS) {
    // Family, weight and style must all agree, so that the text changes subset but not look. The
    // first match in the table wins.
    if (f.family == face->family && f.weight == face->weight && f.italic == face->italic && covers(f, code_point)) {
      return f.slot;
    }
  }
  return std::nullopt;
}

// The chain order is sans, mono, serif. A family whose position is not loaded uses position 0.
std::size_t family_chain_slot(FontFamily family, std::size_t loaded) {
  switch (family.kind) {
    case FontFamily::Kind::Sans:
      return 0;
    case FontFamily::Kind::Mono:
      return loaded >= 2 ? 1 : 0;
    case FontFamily::Kind::Serif:
      return loaded >= 3 ? 2 : 0;
    case FontFamily::Kind::Custom:
      // Without this test, loaded - 1 below would wrap round to a huge index. Otherwise a slot
      // past the end is held to the last font: slot 7 of 3 gives 2.
      if (loaded == 0) return 0;
      return std::min<std::size_t>(family.slot, loaded - 1);
  }
  return 0;
}

// Picks the variant nearest in size. With variants at 12 and 24, 20 px takes 24; at 18 px both are
// 6 away and the earlier entry stays.
std::uint16_t opsz_slot(std::uint16_t slot, float px) {
  for (const OpszEntry& e : OPSZ_VARIANTS) {
    if (e.slot != slot) continue;
    if (e.variants.empty()) return slot;
    const auto* best = &e.variants.front();
    float best_d = std::fabs(best->first - px);
    for (const auto& v : e.variants) {
      float d = std::fabs(v.first - px);
      if (d < best_d) {
        best = &v;
        best_d = d;
      }
    }
    return best->second;
  }
  return slot;
}

float trak_px(std::uint16_t slot, float px) {
  for (const TrakEntry& e : TRAK) {
    if (e.slot != slot) continue;
    // Written as a negated comparison so that NaN is rejected along with zero and negative values
    // before the division.
    if (e.points.empty() || !(e.units_per_em > 0.0f)) return 0.0f;
    const auto& pts = e.points;
    float v = pts.front().second;
    // Sizes outside the table take the value of the nearest end point instead of being
    // extrapolated.
    if (px <= pts.front().first) {
      v = pts.front().second;
    } else if (px >= pts.back().first) {
      v = pts.back().second;
    } else {
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        auto [a, va] = pts[i];
        auto [b, vb] = pts[i + 1];
        if (a <= px && px <= b) {
          // Linear interpolation; the test avoids dividing by a zero gap. With points (12, 0) and
          // (24, -24), 18 px gives -12.
          v = std::fabs(b - a) < std::numeric_limits<float>::epsilon() ? va : va + (vb - va) * (px - a) / (b - a);
          break;
        }
      }
    }
    // Scales font units to pixels: -12 at 18 px with 1000 units per em gives -0.216 px.
    return px * (v / e.units_per_em);
  }
  return 0.0f;
}

}  // namespace core_layout
