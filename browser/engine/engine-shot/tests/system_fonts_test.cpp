/*
 * Checks how system fonts are found, parsed and handed to layout, mostly with small fonts built in
 * memory. The helpers form a chain: a description is built into bytes, written to a private folder
 * and registered with fontconfig, after which a test asks for the family by name or through page
 * CSS. Installing appends fonts to one vector and face records to another, and a face's slot is
 * its index in the first. Fontconfig registrations and remembered file reads last for the whole
 * process, so each registered family has its own name. Tests that need the Liberation fonts are
 * skipped where these are absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fontconfig/fontconfig.h>

#include "../src/system_fonts_internal.h"
#include "../../core-layout/tests/font_tables_reset.h"
#include "core_layout/font_registry.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/varfont.h"
#include "font_builder.h"

using namespace engine_shot;
using namespace engine_shot::system_fonts;
using Bytes = std::vector<std::uint8_t>;
namespace fb = font_builder;
namespace fs = std::filesystem;

namespace {

const char* LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

bool exists(const char* path) { return fs::exists(path); }

// A private folder of font files that fontconfig learns about as
// application fonts; removed when the tests end.
fs::path font_dir() {
  // The folder is created once, on the first call, and the process id in its name keeps test runs
  // going on at the same time apart.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tolvar-system-fonts-test-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Removes the font folder after the last test. It cannot go earlier, because fontconfig knows the
// registered fonts by their paths in it and later tests may still open them.
class RemoveFontDir : public ::testing::Environment {
 public:
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal does not break the end
    // of the run.
    std::error_code ec;
    fs::remove_all(font_dir(), ec);
  }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* const REMOVE_FONT_DIR = ::testing::AddGlobalTestEnvironment(new RemoveFontDir);

// Returns the full path as a string, which callers keep alive while views in their path lists
// point to it. The file is closed before the return, so it can be read at once.
std::string write_font(const std::string& name, const Bytes& data) {
  const fs::path p = font_dir() / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return p.string();
}

// A null configuration means fontconfig's current one. The font stays registered for the rest of
// the process, so later tests see it too. The assertion returns from this helper only; the calling
// test goes on.
void add_to_fontconfig(const std::string& path) {
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())));
}

// Describes a font with two boxes as glyphs. Glyph 1, the one for 'a', advances 600 units, a
// number that the optical-size test builds on.
fb::FontDesc face(const std::string& family, std::uint16_t weight, bool italic) {
  fb::FontDesc s;
  s.family = family;
  s.weight = weight;
  s.italic = italic;
  s.glyphs = {fb::box(0, 0, 500, 700, 500), fb::box(0, 0, 600, 700, 600)};
  s.cmap = {{U'a', 1}};
  return s;
}

// Joins complete fonts into one collection. The first pass writes the position of each font and
// the second appends the fonts. Table offsets count from the start of the whole file, so each
// font's own offsets are raised by the position where it lands.
Bytes ttc_of(const std::vector<Bytes>& fonts) {
  Bytes out;
  for (char c : std::string("ttcf")) out.push_back(std::uint8_t(c));
  fb::put32(out, 0x00010000);
  fb::put32(out, std::uint32_t(fonts.size()));
  // The header takes 12 bytes and each font 4 more for its position, so with two fonts the first
  // begins at 12 + 8 = 20.
  std::uint32_t at = std::uint32_t(12 + 4 * fonts.size());
  for (const auto& f : fonts) {
    fb::put32(out, at);
    at += std::uint32_t(f.size());
  }
  // The position starts over, and the second pass steps through the same values as the first,
  // since shifting offsets does not change a font's size.
  at = std::uint32_t(12 + 4 * fonts.size());
  for (const auto& f : fonts) {
    Bytes shifted = f;
    // The number of tables is a big-endian 16-bit value at byte 4 of the font.
    const std::size_t n = std::size_t((f[4] << 8) | f[5]);
    for (std::size_t i = 0; i < n; ++i) {
      // Table records are 16 bytes each and follow the 12-byte font header, with the offset at
      // byte 8 of the record. For the second record that is 12 + 16 + 8 = 36.
      const std::size_t o = 12 + 16 * i + 8;
      const std::uint32_t v = ((std::uint32_t(f[o]) << 24) | (std::uint32_t(f[o + 1]) << 16) |
                               (std::uint32_t(f[o + 2]) << 8) | f[o + 3]) + at;
      // The sum is written back with the high byte first: k = 0 stores bits 24 to 31 and k = 3 the
      // lowest eight.
      for (int k = 0; k < 4; ++k) shifted[o + std::size_t(k)] = std::uint8_t(v >> (24 - 8 * k));
    }
    out.insert(out.end(), shifted.begin(), shifted.end());
    at += std::uint32_t(f.size());
  }
  return out;
}

// One face of a font file in readable form. The defaulted comparison lets the tests compare whole
// vectors.
struct Axes {
  std::uint32_t index;
  std::uint16_t weight;
  bool italic;
  bool operator==(const Axes&) const = default;
};
std::vector<Axes> axes_of(const Bytes& data) {
  std::vector<Axes> out;
  // Each face is packed into one number: the index in the low 32 bits, the weight in the next 16
  // and the italic flag at bit 48. Thus 1 + (700 << 32) + (1 << 48) unpacks to face 1, weight 700,
  // italic. The narrowing casts cut off the higher fields.
  for (const std::uint64_t v : sfnt_face_axes(data))
    out.push_back({std::uint32_t(v), std::uint16_t(v >> 32), ((v >> 48) & 1) != 0});
  return out;
}

using SystemFonts = core_layout_test::FontTablesReset;

}  // namespace

TEST_F(SystemFonts, FaceAxesOfFilesAndCollections) {
  EXPECT_EQ(axes_of(fb::build(face("x", 700, true))), (std::vector<Axes>{{0, 700, true}}));
  // Weights are held to the range 1 to 1000, so 0 becomes 1 here and 1200 becomes 1000 in the next
  // check.
  EXPECT_EQ(axes_of(fb::build(face("x", 0, false))), (std::vector<Axes>{{0, 1, false}}));
  EXPECT_EQ(axes_of(fb::build(face("x", 1200, false))), (std::vector<Axes>{{0, 1000, false}}));
  const Bytes ttc = ttc_of({fb::build(face("x", 300, false)), fb::build(face("x", 700, true))});
  EXPECT_EQ(axes_of(ttc), (std::vector<Axes>{{0, 300, false}, {1, 700, true}}));
  // A collection header claiming more faces than it holds offsets for.
  Bytes lying = ttc;
  // Byte 11 is the low byte of the face count, so the header now claims 40 faces while only two
  // real offsets follow.
  lying[11] = 40;
  const auto capped = axes_of(lying);  // at most 16 offsets are read
  ASSERT_EQ(capped.size(), 16u);
  EXPECT_EQ(capped[1], (Axes{1, 700, true}));
  // Data that starts as a collection but ends before its face count gives no face, unlike data
  // that is no font at all, which gives one default face.
  EXPECT_TRUE(axes_of(Bytes{'t', 't', 'c', 'f', 0, 1}).empty());
  // Not a font: one face with the defaults.
  EXPECT_EQ(axes_of(Bytes{1, 2, 3}), (std::vector<Axes>{{0, 400, false}}));
  // An OS/2 record pointing outside the data.
  Bytes out = fb::build(face("x", 700, true));
  // The position of an entry here is used as the position of its record in the file. Setting the
  // top byte of that record's offset to 0x7F moves the table far beyond the end of the data, and
  // the face falls back to weight 400 and upright.
  auto dir = varfont::tables(out);
  for (std::size_t i = 0; i < dir->size(); ++i)
    if ((*dir)[i].tag == fb::tag("OS/2")) out[12 + 16 * i + 8] = 0x7F;
  EXPECT_EQ(axes_of(out), (std::vector<Axes>{{0, 400, false}}));
}

// Names come out in lower case and without duplicates.
TEST_F(SystemFonts, FamilyNamesFromStyleText) {
  struct Case {
    const char* css;
    std::vector<std::string> want;
  };
  // The font-family declarations come before the font shorthands whatever their order in the text,
  // so "b" precedes "a". A property must match by its whole name, which rules out
  // -webkit-font-family, xfont and afont-family. Numbers and empty strings are dropped, as is a
  // name of 49 characters, while one of 48 is kept.
  const Case cases[] = {
      {"p{font-family:Helvetica}", {"helvetica"}},
      {"font-family: Helvetica", {"helvetica"}},
      {"p{-webkit-font-family:Helvetica}", {}},
      {"p{xfont:Helvetica} q{afont-family:Arial}", {}},
      {"p{font:italic bold 12px/30px Georgia, serif}", {"georgia", "serif"}},
      {"p{font: bold 16px/1.5 'Helvetica Neue'}", {"helvetica neue"}},
      {"p{font:Menlo}", {"menlo"}},
      {"p{font-family:\"Times New Roman\", Times}", {"times new roman", "times"}},
      {"a{font:12px A}b{font-family:B;color:red}", {"b", "a"}},
      {"p{font-family:x, x, X, 123, '', abcdefghijabcdefghijabcdefghijabcdefghijabcdefghi}", {"x"}},
      {"p{font-family:abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh}",
       {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh"}},
      {"p{font-family:  ' spaced name '  ;}", {"spaced name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(family_names(c.css), c.want) << c.css;
}

// The first path that can be read wins, and its path is returned together with the bytes.
TEST_F(SystemFonts, ReadFirstWithPathCachesFailures) {
  const std::string later = (font_dir() / "appears-later.bin").string();
  const std::string there = write_font("there.bin", Bytes{1, 2, 3});
  const std::string_view paths[] = {later, there};
  auto r = read_first_with_path(paths);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, there);
  EXPECT_EQ(r->second, (Bytes{1, 2, 3}));
  // The file now exists and stands first in the list, yet the earlier failure still decides. A
  // test that needs a file to be found must therefore write it before the first read of that path.
  write_font("appears-later.bin", Bytes{9});
  r = read_first_with_path(paths);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, there);  // the failed read is remembered
  const std::string_view none[] = {"/nonexistent/tolvar/font.ttf"};
  EXPECT_FALSE(read_first_with_path(none));
}

TEST_F(SystemFonts, EmbeddedFonts) {
  const Bytes mono = mono_font();
  const Bytes serif = test_font();
  ASSERT_GE(mono.size(), 4u);
  ASSERT_GE(serif.size(), 4u);
  // 00 01 00 00 is the version tag of a font with TrueType outlines.
  EXPECT_EQ(Bytes(mono.begin(), mono.begin() + 4), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(Bytes(serif.begin(), serif.begin() + 4), (Bytes{0, 1, 0, 0}));
  EXPECT_NE(mono, serif);
  // parse_fonts keeps the order given, so index 1 below is the monospaced font.
  const std::vector<Bytes> both = {serif, mono};
  auto fonts = parse_fonts(both);
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->size(), 2u);
  EXPECT_TRUE((*fonts)[1]->has_glyph(U'a'));
  // Neither carries a kern table.
  for (const auto& f : *fonts) EXPECT_FALSE(f->kerning(*f->glyph_index(U'A'), *f->glyph_index(U'V')));
}

// The chain has fixed slots: sans-serif, monospace, serif and an optional wide one. The first
// three get an embedded font when no file is found, with the same one serving slots 0 and 2.
TEST_F(SystemFonts, DefaultListFallsBackToTheEmbeddedFonts) {
  const std::string_view missing[] = {"/nonexistent/tolvar/a.ttf", "/nonexistent/tolvar/b.ttf"};
  const FontPaths none{missing, missing, missing, missing};
  const auto chain = generic_chain_from(none);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], test_font());
  EXPECT_EQ(chain[1], mono_font());
  EXPECT_EQ(chain[2], test_font());

  const std::string wide = write_font("wide.ttf", fb::build(face("Wide", 400, false)));
  const std::string_view wide_paths[] = {"/nonexistent/tolvar/c.ttf", wide};
  // The fourth slot exists only if one of its paths can be read, so this chain has four entries
  // where the one above has three. Its first path is missing and the second is used.
  const auto four = generic_chain_from(FontPaths{missing, missing, missing, wide_paths});
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[3], fb::build(face("Wide", 400, false)));
}

// The mapped default list gives the same fonts in the same slots as parsing
// copies of the files: missing files, embedded stand-ins, a damaged file left
// out (its slot closing up), the optional wide slot.
TEST_F(SystemFonts, MappedDefaultListMatchesTheCopiedOne) {
  const std::string_view missing[] = {"/nonexistent/tolvar/a.ttf"};
  const std::string wide = write_font("wide2.ttf", fb::build(face("Wide", 400, false)));
  const std::string bad = write_font("bad.ttf", Bytes(100, 7));
  const std::string empty = write_font("empty.ttf", Bytes{});
  const std::string_view wide_paths[] = {"/nonexistent/tolvar/c.ttf", wide};
  const std::string_view bad_paths[] = {bad};
  // An empty file stands before a good one, so both ways of loading must agree on whether it
  // counts as found.
  const std::string_view empty_paths[] = {empty, wide};
  // The rows go from nothing found, through the wide slot alone, to a damaged file in the first
  // list with the empty file in the third, and then to the damaged file in the second list with
  // the empty one in the fourth.
  const FontPaths tables[] = {{missing, missing, missing, missing},
                              {missing, missing, missing, wide_paths},
                              {bad_paths, missing, empty_paths, wide_paths},
                              {wide_paths, bad_paths, missing, empty_paths}};
  for (std::size_t i = 0; i < std::size(tables); ++i) {
    const auto copied = parse_fonts(generic_chain_from(tables[i]));
    const auto mapped = default_fonts_from(tables[i]);
    ASSERT_EQ(copied.has_value(), mapped.has_value()) << i;
    ASSERT_EQ(copied->size(), mapped->size()) << i;
    for (std::size_t k = 0; k < copied->size(); ++k) {
      // The bytes themselves are compared, not the pointers, since one side holds copies and the
      // other mapped files.
      EXPECT_EQ(*(*copied)[k]->bytes(), *(*mapped)[k]->bytes()) << i << " slot " << k;
      EXPECT_EQ((*copied)[k]->glyph_count(), (*mapped)[k]->glyph_count());
    }
  }
}

TEST_F(SystemFonts, DebianDefaultList) {
  if (!exists(LIBERATION_SANS)) GTEST_SKIP() << "fonts-liberation2 is not installed";
  const auto chain = system_font_chain();
  ASSERT_GE(chain.size(), 3u);
  std::ifstream in(LIBERATION_SANS, std::ios::binary);
  // Slot 0 has to be the installed file byte for byte, which shows that it was preferred to the
  // embedded font.
  EXPECT_EQ(chain[0], Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  auto fonts = parse_fonts(chain);
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->size(), chain.size());
  const auto mapped = default_fonts();
  ASSERT_TRUE(mapped);
  ASSERT_EQ(mapped->size(), fonts->size());
  for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(*(*mapped)[i]->bytes(), chain[i]) << i;
  // The fourth slot depends on which fonts the machine has, so these checks run only where it was
  // filled.
  if (fonts->size() == 4) {
    // The wide-coverage fallback serves CJK text.
    FontMeasurer m(*fonts);
    EXPECT_EQ(m.pick_slot(U'\u4E2D', core_layout::FontFamily::sans()), 3);
    const auto& cjk = *(*fonts)[3];
    // Width and height above 8 pixels at size 16 show that a glyph of real extent was drawn and
    // not an empty one.
    const auto g = cjk.rasterize(cjk.glyph_or_zero(U'\u4E2D'), 16.0f);
    EXPECT_GT(g.width, 8u);
    EXPECT_GT(g.height, 8u);
    EXPECT_GT(m.text_width("\u4E2D", false, core_layout::FontFamily::sans(), 16.0f), 10.0f);
  }
}

// The list names only the regular file. The other three styles have to be found as members of the
// same family, and they come in a fixed order: regular, bold, italic, bold italic.
TEST_F(SystemFonts, FamilyFromAPathListTakesItsSiblingStyles) {
  if (!exists(LIBERATION_SANS)) GTEST_SKIP() << "fonts-liberation2 is not installed";
  const std::string_view paths[] = {"/nonexistent/tolvar/a.ttf", LIBERATION_SANS};
  const auto faces = family_faces_from(paths);
  ASSERT_EQ(faces.size(), 4u);
  const std::pair<int, bool> want[] = {{400, false}, {700, false}, {400, true}, {700, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(faces[i].weight, want[i].first) << i;
    EXPECT_EQ(faces[i].italic, want[i].second) << i;
    EXPECT_TRUE(faces[i].font->has_glyph(U'A'));
  }
}

// Nine faces are offered and six kept. Weights 400 and 700 come first, upright and then italic. Of
// the rest, 300, 500 and 600 each lie 100 away from 400 or 700, and the lighter two fill the last
// places, so 100, 600 and 900 are dropped.
TEST_F(SystemFonts, AFamilyKeepsTheSixFacesNearestRegularAndBold) {
  for (const auto& [w, it] : std::vector<std::pair<int, bool>>{
           {100, false}, {300, false}, {400, false}, {500, false}, {600, false}, {700, false}, {900, false},
           {400, true}, {700, true}})
    add_to_fontconfig(write_font("many-" + std::to_string(w) + (it ? "i" : "") + ".ttf",
                                 fb::build(face("Tolvar Many", std::uint16_t(w), it))));
  // The family is asked for in lower case although the fonts call themselves "Tolvar Many", so the
  // lookup must ignore case.
  const auto faces = named_family_faces("tolvar many");
  ASSERT_EQ(faces.size(), 6u);
  const std::pair<int, bool> want[] = {{400, false}, {700, false}, {400, true}, {700, true}, {300, false},
                                       {500, false}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(faces[i].weight, want[i].first) << i;
    EXPECT_EQ(faces[i].italic, want[i].second) << i;
  }
}

TEST_F(SystemFonts, InstallsNamedAndGenericFamilies) {
  if (!exists(LIBERATION_SANS)) GTEST_SKIP() << "fonts-liberation2 is not installed";
  // The files are registered before anything asks for the family, so that the lookup during
  // installation can find them.
  for (const auto& [w, it] : std::vector<std::pair<int, bool>>{{400, false}, {700, false}})
    add_to_fontconfig(write_font("pair-" + std::to_string(w) + ".ttf", fb::build(face("Tolvar Pair", std::uint16_t(w), it))));
  auto fonts = *parse_fonts(system_font_chain());
  // New fonts are appended after the default chain, so this size is the first slot an installed
  // face can get.
  const std::size_t base = fonts.size();
  // The page brings its own Arial, which must keep its place and stop a system font of that name
  // from being added.
  std::vector<core_layout::WebFace> faces = {{"arial", {}, 0, 400, false}};
  install_system_faces(fonts, "p{font-family:'Tolvar Pair', Unknown Family, serif} q{font: 12px Arial}", faces);

  // The named family: two faces in new slots, regular first.
  ASSERT_GE(faces.size(), 3u);
  EXPECT_EQ(faces[0].family, "arial");  // the page's own face stays; no system Arial joins it
  EXPECT_EQ(faces[1].family, "tolvar pair");
  EXPECT_EQ(faces[1].slot, base);
  EXPECT_EQ(faces[1].weight, 400);
  EXPECT_EQ(faces[2].family, "tolvar pair");
  EXPECT_EQ(faces[2].slot, base + 1);
  EXPECT_EQ(faces[2].weight, 700);
  EXPECT_TRUE(faces[1].ranges.empty());
  // The generic families: the regular faces reuse slots 0, 1 and 2.
  for (const auto& [name, slot] : std::vector<std::pair<std::string, int>>{{"sans-serif", 0}, {"monospace", 1}, {"serif", 2}}) {
    // This finds the first face of the family, so the check also requires the regular style to
    // come before the others.
    auto it = std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.family == name; });
    ASSERT_NE(it, faces.end()) << name;
    EXPECT_EQ(it->slot, slot);
    EXPECT_EQ(it->weight, 400);
    EXPECT_FALSE(it->italic);
    // The other styles of the family got slots of their own.
    const auto bold = std::find_if(faces.begin(), faces.end(),
                                   [&](const auto& f) { return f.family == name && f.weight == 700 && !f.italic; });
    ASSERT_NE(bold, faces.end()) << name;
    // The two faces of Tolvar Pair already hold base and base + 1, so a bold face of a generic
    // family can start at base + 2 at the earliest.
    EXPECT_GE(bold->slot, base + 2);
    EXPECT_LT(bold->slot, fonts.size());
  }
  // Every face handed to layout, in order.
  const auto& installed = core_layout::web_fonts();
  ASSERT_EQ(installed.size(), faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(installed[i].slot, faces[i].slot);
  // Asking layout for weight 700 must lead to the bold face, which proves that the table handed
  // over is the one layout resolves names with.
  const auto resolved = core_layout::resolve_face("'Tolvar Pair'", 700, false);
  EXPECT_EQ(resolved.family, core_layout::FontFamily::custom(std::uint16_t(base + 1)));
}

// The serif family would reuse slot 2, which does not exist with only two fonts. Nothing is
// registered then, even though the CSS asks for serif, and no font is added.
TEST_F(SystemFonts, GenericPhaseNeedsThreeFonts) {
  std::vector<Bytes> two = {test_font(), mono_font()};
  auto fonts = *parse_fonts(two);
  std::vector<core_layout::WebFace> faces;
  install_system_faces(fonts, "p{font-family:serif}", faces);
  EXPECT_TRUE(faces.empty());
  EXPECT_EQ(fonts.size(), 2u);
}

TEST_F(SystemFonts, DebugListing) {
  // Two fonts keep the generic families out of the listing, so only the page's own face is
  // printed.
  std::vector<Bytes> two = {test_font(), mono_font()};
  auto fonts = *parse_fonts(two);
  std::vector<core_layout::WebFace> faces = {{"we\"b", {}, 1, 700, true}};
  // An empty value is enough to turn the listing on. The quote inside the family name has to
  // appear escaped in the output.
  setenv("TOLVAR_FONT_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  install_system_faces(fonts, "", faces);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("TOLVAR_FONT_DEBUG");
  EXPECT_EQ(err, "face slot=1 family=\"we\\\"b\" w=700 i=true\n");
  ::testing::internal::CaptureStderr();
  // The variable is looked up on each call, so with it unset the same installation prints nothing.
  install_system_faces(fonts, "", faces);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

namespace {

// A variable face with an optical-size axis from 17 to 28 whose glyph
// widens with the size, and a tracking table.
Bytes opsz_font() {
  // The weight axis plays no part here; the font varies only in optical size, with 17 as both
  // minimum and default.
  fb::FontDesc s = face("Tolvar Opsz", 400, false);
  s.axes = {{"opsz", 17, 17, 28}};
  fb::Tuple t;
  // A peak of 1 is the top of the axis, so the shifts below apply in full at size 28 and not at
  // all at 17.
  t.peak = {1.0f};
  // The box has the four points 0 to 3, which makes point 5 the phantom point that sets the
  // advance width. Shifting it together with points 2 and 3 widens the outline and the advance by
  // the same 110 units.
  t.points = std::vector<std::uint16_t>{0, 1, 2, 3, 5};
  t.dx = {0, 0, 110, 110, 110};
  t.dy = {0, 0, 0, 0, 0};
  // There is one entry for each glyph: the empty one leaves glyph 0 unchanged and the second makes
  // glyph 1 vary.
  s.extra.push_back({"gvar", fb::build_gvar(1, {}, {fb::GlyphVar{}, fb::GlyphVar{{t}, std::nullopt}})});
  Bytes trak;
  fb::put32(trak, 0x00010000);
  fb::put16(trak, 0);
  // The horizontal data begins at byte 12, directly after this header of 4 + 2 + 2 + 2 + 2 bytes;
  // the zero after it means that there is no vertical data.
  fb::put16(trak, 12);
  fb::put16(trak, 0);
  fb::put16(trak, 0);
  fb::put16(trak, 1);
  fb::put16(trak, 1);
  // Offset of the size list from the start of the table: 12 bytes of header, 8 for this block and
  // 8 for the single track entry make 28.
  fb::put32(trak, 28);
  fb::put32(trak, 0);
  fb::put16(trak, 256);
  // The tracking values follow the one 4-byte size, at 28 + 4 = 32.
  fb::put16(trak, 32);
  // Sizes are stored with 16 fractional bits, so this is 12.0, and the 50 after it is the tracking
  // in font units at that size.
  fb::put32(trak, 12u << 16);
  fb::put16(trak, 50);
  s.extra.push_back({"trak", trak});
  return fb::build(s);
}

}  // namespace

TEST_F(SystemFonts, OpticalSizeVariantsAndTracking) {
  add_to_fontconfig(write_font("opsz.ttf", opsz_font()));
  // Three default fonts occupy slots 0 to 2, which is why the new family starts at slot 3.
  std::vector<Bytes> three = {test_font(), mono_font(), test_font()};
  auto fonts = *parse_fonts(three);
  std::vector<core_layout::WebFace> faces;
  install_system_faces(fonts, "p{font-family:'Tolvar Opsz'}", faces);
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces[0].family, "tolvar opsz");
  const std::uint16_t base = faces[0].slot;
  EXPECT_EQ(base, 3);
  // 16 variants follow the base face.
  ASSERT_GE(fonts.size(), std::size_t(base) + 17);
  // Each target size has its own slot after the base face, in this order. Size 24 is at index 6,
  // so its slot is 3 + 1 + 6 = 10. Index 8 is size 28 and index 15 is size 96, which gives the
  // base + 9 and base + 16 used below.
  const float targets[] = {17, 18, 19, 20, 21, 22, 24, 26, 28, 30, 32, 36, 40, 48, 64, 96};
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(core_layout::opsz_slot(base, targets[i]), base + 1 + i) << targets[i];
  // Targets from 28 up are all cut at 28.
  EXPECT_EQ(*fonts[base + 9]->bytes(), *fonts[base + 16]->bytes());
  // Slot base + 1 is cut at 17 and base + 9 at 28, the two ends of the axis, so their bytes have
  // to differ.
  EXPECT_NE(*fonts[base + 1]->bytes(), *fonts[base + 9]->bytes());
  // The glyph widens with the optical size: 600 units at 17, 710 at 28.
  EXPECT_FLOAT_EQ(fonts[base + 1]->advance_px(1, 1000.0f), 600.0f);
  // At 1000 pixels for an em of 1000 units, pixels equal font units, so the result is the plain
  // sum 600 + 110.
  EXPECT_FLOAT_EQ(fonts[base + 9]->advance_px(1, 1000.0f), 710.0f);
  // Tracking for the base face and every variant: 50 units per em at 12.
  EXPECT_FLOAT_EQ(core_layout::trak_px(base, 10.0f), 10.0f * 50.0f / 1000.0f);
  // The table holds a single size, so its value also serves text of 10 pixels: 10 * 50 / 1000 =
  // 0.5 pixels.
  EXPECT_FLOAT_EQ(core_layout::trak_px(base + 16, 10.0f), 10.0f * 50.0f / 1000.0f);

  // A second install finds the instances in the cache and gives the same bytes.
  auto again = *parse_fonts(three);
  std::vector<core_layout::WebFace> faces2;
  install_system_faces(again, "p{font-family:'Tolvar Opsz'}", faces2);
  ASSERT_EQ(again.size(), fonts.size());
  // The comparison starts at the base slot and so covers the base face, its 16 variants and
  // whatever was added after them.
  for (std::size_t i = base; i < fonts.size(); ++i) EXPECT_EQ(*again[i]->bytes(), *fonts[i]->bytes());
}

TEST_F(SystemFonts, UnknownFamiliesRegisterNothingAndWarmUpRuns) {
  std::vector<Bytes> three = {test_font(), mono_font(), test_font()};
  auto fonts = *parse_fonts(three);
  std::vector<core_layout::WebFace> faces;
  install_system_faces(fonts, "p{font-family:'No Such Family Anywhere'}", faces);
  // With three fonts the generic families may still be registered, so the list need not be empty;
  // it just must not contain the unknown name.
  for (const auto& f : faces) EXPECT_NE(f.family, "no such family anywhere");
  EXPECT_TRUE(load_family("no such family anywhere").empty());
  // There is no result to check; the test only requires that warming up returns normally.
  warm_system_fonts();
}

// The paragraph's child comes before the paragraph's siblings in the output. Each matching style
// is wrapped as a rule of its own, with its text and letter case unchanged. Only font and
// font-family count, so font-size is left out although it begins the same way.
TEST(InlineFontStyles, CollectsFontDeclarationsDepthFirst) {
  core_dom::Document doc;
  const auto html = doc.create_element("html");
  doc.append_child(doc.root(), html);
  const auto a = doc.create_element("p");
  const auto b = doc.create_element("span");
  const auto c = doc.create_element("div");
  const auto d = doc.create_element("div");
  doc.append_child(html, a);
  doc.append_child(a, b);
  doc.append_child(html, c);
  doc.append_child(html, d);
  doc.set_attribute(a, "style", "FONT-FAMILY: Georgia");
  doc.set_attribute(b, "style", "font: 12px Menlo");
  doc.set_attribute(c, "style", "color: red");
  doc.set_attribute(d, "style", "font-size: 12px");
  // The text already in the string must stay, since the function appends to it.
  std::string out = "keep:";
  collect_inline_font_styles(doc, doc.root(), out);
  EXPECT_EQ(out, "keep:x{FONT-FAMILY: Georgia}\nx{font: 12px Menlo}\n");
  std::string none;
  // Starting at an element other than the root limits the walk to that subtree, which holds
  // nothing but a colour.
  collect_inline_font_styles(doc, c, none);
  EXPECT_EQ(none, "");

  // A very deep tree is walked without recursion.
  core_dom::Document deep;
  core_dom::NodeId at = deep.root();
  for (int i = 0; i < 100000; ++i) {
    const auto e = deep.create_element("b");
    deep.append_child(at, e);
    at = e;
  }
  // The only style is on the innermost element, so the expected text appears only if the walk
  // covers all 100000 levels.
  deep.set_attribute(at, "style", "font-family:x");
  std::string bottom;
  collect_inline_font_styles(deep, deep.root(), bottom);
  EXPECT_EQ(bottom, "x{font-family:x}\n");
}
