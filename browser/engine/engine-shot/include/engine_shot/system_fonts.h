#pragma once
// System fonts: the default font list (sans, mono, serif and an optional
// wide-coverage fallback, read from fixed font files with the embedded fonts
// standing in), and the installation of the system faces of the families a
// page's style text names (found through fontconfig's exact family listing),
// with optical-size instances of variable faces and tracking curves handed to
// layout. File contents and gathered faces are cached process-wide.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/font_registry.h"
#include "engine_shot/measurer.h"

namespace engine_shot::system_fonts {

// One usable face of a system family; font->data() is the whole font file
// (mapped once per process and shared by the faces of that file).
struct SystemFace {
  FontRef font;
  std::uint16_t weight = 400;
  bool italic = false;
};

// The fixed font files by role; a list is tried in order and the first
// readable file wins.
struct FontPaths {
  std::span<const std::string_view> sans;
  std::span<const std::string_view> mono;
  std::span<const std::string_view> serif;
  std::span<const std::string_view> wide;
};
const FontPaths& default_paths();

// Optical sizes (points) at which variable faces with an "opsz" axis are cut.
inline constexpr float OPSZ_TARGETS[16] = {17, 18, 19, 20, 21, 22, 24, 26, 28, 30, 32, 36, 40, 48, 64, 96};

// The default font list: 3 or 4 font files in slot order.
std::vector<std::vector<std::uint8_t>> generic_chain();

// The first readable file of the list with a copy of its bytes, through the
// process-wide byte cache (a failed read is remembered and never retried).
std::optional<std::pair<std::string, std::vector<std::uint8_t>>> read_first_with_path(
    std::span<const std::string_view> paths);

// The faces of a font file in file order, each packed as face index (bits
// 0..31), weight (bits 32..47) and italic (bit 48).
std::vector<std::uint64_t> sfnt_face_axes(std::span<const std::uint8_t> data);

// Up to 6 faces of the family whose first readable file is in the list,
// with the other styles of its family, best first.
std::vector<SystemFace> family_faces_from(std::span<const std::string_view> paths);

// The file bytes and face index of the installed font whose full name or,
// failing that, PostScript name is `name` (what @font-face's local() names),
// as fontconfig lists them; nothing when none is installed or readable.
std::optional<std::pair<std::vector<std::uint8_t>, int>> local_font(std::string_view name);

// The family names the style text declares (font-family first, then the font
// shorthand), lower case, in first-seen order.
std::vector<std::string> family_names(std::string_view css);

// Appends the system faces of the families the style text names to the font
// list and the face list (which holds the page's web faces when called), then
// installs faces, optical-size variants and tracking in layout's registries.
void install_system_faces(FontList& fonts, std::string_view css, std::vector<core_layout::WebFace>& faces);

}  // namespace engine_shot::system_fonts

namespace engine_shot {

// Fresh copies of the embedded fonts: IBM Plex Mono Regular and Playfair
// Display Regular (TrueType).
std::vector<std::uint8_t> mono_font();
std::vector<std::uint8_t> test_font();

// The default font list (system_fonts::generic_chain).
std::vector<std::vector<std::uint8_t>> system_font_chain();
// parse_fonts(system_font_chain()) without reading or copying the files: the
// fonts are parsed over the files mapped once per process.
std::expected<FontList, std::string> default_fonts();

// The style text that the start-up warm-up installs.
inline constexpr std::string_view WARM_UP_CSS =
    "body{font-family:system-ui,-apple-system,Helvetica,Arial,Georgia,\"Times New Roman\",Verdana,sans-serif,"
    "serif} code{font-family:Menlo,Consolas,monospace}";

// Appends "x{", the style attribute as written, "}" and a line break for the
// node and every node below it (depth first) whose style attribute, in ASCII
// lower case, contains "font-family" or "font:". The text only names families
// for install_system_faces; it is never applied as style.
void collect_inline_font_styles(const core_dom::Document& doc, core_dom::NodeId node, std::string& out);

// Fills the process-wide system-font caches (run once at start on a thread of
// its own).
void warm_system_fonts();

}  // namespace engine_shot

namespace engine_shot {

// The style text that names a page's font families for
// system_fonts::install_system_faces: the style elements' text, the inline
// font rules of the whole document, a line break, then `extra`.
std::string css_for_font_names(const core_dom::Document& doc, std::string_view extra);

}  // namespace engine_shot
