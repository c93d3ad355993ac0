#pragma once
// Layout's view of fonts: the per-thread registry of web font faces installed by
// the page pipeline, face selection for a CSS family list, font-style and
// font-weight reading, and the slot lookups (family chain, unicode-range
// subsets, optical-size variants, tracking) that the painter and the page
// pipeline's text measurer ask for. Fonts are named by slot: the index of a font
// in the measurer's font list. Every table is thread-local.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_layout {

// The family argument of every TextMeasurer operation: a 16-bit tag and a
// 16-bit payload (the slot of a registered face for Custom).
struct FontFamily {
  enum class Kind : std::uint16_t { Sans, Serif, Mono, Custom };
  Kind kind = Kind::Sans;
  std::uint16_t slot = 0;  // meaningful for Custom only

  static constexpr FontFamily sans() { return {Kind::Sans, 0}; }
  static constexpr FontFamily serif() { return {Kind::Serif, 0}; }
  static constexpr FontFamily mono() { return {Kind::Mono, 0}; }
  static constexpr FontFamily custom(std::uint16_t s) { return {Kind::Custom, s}; }

  friend constexpr bool operator==(FontFamily a, FontFamily b) {
    return a.kind == b.kind && (a.kind != Kind::Custom || a.slot == b.slot);
  }
};
static_assert(sizeof(FontFamily) == 4);

// "Sans", "Serif", "Mono", "Custom(3)".
std::string debug_string(FontFamily f);
std::ostream& operator<<(std::ostream& os, FontFamily f);

struct ResolvedFace {
  FontFamily family;
  bool synth_bold = false;    // the caller must embolden synthetically
  bool synth_italic = false;  // the caller must slant synthetically

  friend bool operator==(const ResolvedFace&, const ResolvedFace&) = default;
};

// "ResolvedFace { family: Custom(3), synth_bold: true, synth_italic: false }".
std::string debug_string(const ResolvedFace& f);
std::ostream& operator<<(std::ostream& os, const ResolvedFace& f);

// One registered face.
struct WebFace {
  std::string family;  // lower-cased (ASCII) when registered
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // inclusive; empty covers all
  std::uint16_t slot = 0;
  std::uint16_t weight = 400;
  bool italic = false;
};

// Optical-size variants of one font: (optical size in px, variant slot).
struct OpszEntry {
  std::uint16_t slot = 0;
  std::vector<std::pair<float, std::uint16_t>> variants;
};

// Tracking of one font: (size px, tracking in font units) points in increasing
// size order, and the font's units per em.
struct TrakEntry {
  std::uint16_t slot = 0;
  std::vector<std::pair<float, float>> points;
  float units_per_em = 0.0f;
};

// The chosen face of best_face_in.
struct FaceChoice {
  std::uint16_t slot = 0;
  std::uint16_t weight = 0;
  bool italic = false;

  friend bool operator==(const FaceChoice&, const FaceChoice&) = default;
};

// ---- the thread's tables (each setter replaces the whole table) ----
void set_web_fonts(std::vector<WebFace> faces);  // lower-cases every family name
void set_opsz_variants(std::vector<OpszEntry> table);
void set_trak(std::vector<TrakEntry> table);
// The thread's WEB_FONTS as installed.
const std::vector<WebFace>& web_fonts();

// ---- selection ----
// The face a CSS family list selects for a weight and style.
ResolvedFace resolve_face(std::string_view families, std::uint16_t weight, bool italic);
// The best face of family `name` (lower case) among `faces`, or none.
std::optional<FaceChoice> best_face_in(const std::vector<WebFace>& faces, std::string_view name,
                                       std::uint16_t weight, bool italic);
// The generic bucket (Sans, Serif, Mono) of a lower-cased family name, or none.
std::optional<FontFamily> classify_generic_token(std::string_view name);
// resolve_face(list, 400, not italic).family.
FontFamily classify_family(std::string_view families);

// ---- property values ----
bool style_is_italic(std::string_view value);
std::uint16_t parse_font_weight(std::string_view value);

// ---- slot lookups ----
// A sibling face's slot covering `code_point` when the face of `slot` does not.
std::optional<std::uint16_t> subset_slot_for(std::uint16_t slot, std::uint32_t code_point);
// Index into a measurer font list of `loaded` fonts serving `family`.
std::size_t family_chain_slot(FontFamily family, std::size_t loaded);
// The optical-size variant of `slot` nearest to `px`, else the slot itself.
std::uint16_t opsz_slot(std::uint16_t slot, float px);
// Tracking in px that the font of `slot` asks for at `px`.
float trak_px(std::uint16_t slot, float px);

}  // namespace core_layout
