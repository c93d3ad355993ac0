// Web fonts: @font-face candidates, source fetching and unwrapping, variable
// weight instances, and installation.
#include "engine_shot/web_fonts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core_base/env.h"
#include "core_base/text.h"
#include "core_css/serialize.h"
#include "core_media/woff.h"
#include "core_media/woff2.h"
#include "core_net/response.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/varfont.h"

namespace engine_shot {
namespace {

using web_fonts::Cand;

// Turns the @font-face rules of a style sheet into loaded faces and puts them in the font list
// that layout refers to by slot. Rules are narrowed to a bounded list of candidates, and each
// candidate tries its sources in order until one yields a face; a font with a wght axis can yield
// one instance per standard weight. Faces for basic Latin are sorted to the front, then appended
// to the FontList, and their slots are registered through core_layout::set_web_fonts. Progress and
// failures are printed to stderr when TOLVAR_FONT_DEBUG is set.
void report(const std::string& line) {
  if (!core_base::env_value("TOLVAR_FONT_DEBUG")) return;
  std::fprintf(stderr, "webfont %s\n", line.c_str());
}

// std::to_chars without a precision gives the shortest text that reads back as the same float, so
// 100 prints as 100 and not as 100.000000.
std::string shortest(float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

struct Parsed {
  FontRef font;
  bool latin = false;
};

// The bytes move into a shared buffer that is handed to the parser. A face counts as Latin when it
// has glyphs for A, a and e together; load_web_fonts ranks by that result.
std::expected<Parsed, std::string> parse_face(Bytes bytes) {
  auto font = ParsedFont::parse(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 0);
  if (!font) return std::unexpected(font.error());
  const bool latin = (*font)->has_glyph(U'A') && (*font)->has_glyph(U'a') && (*font)->has_glyph(U'e');
  return Parsed{std::move(*font), latin};
}

struct Loaded {
  LoadedWebFace face;
  bool latin = false;
};

// Decided from the rule alone, so a skipped source costs no request. The URL ending is compared in
// lower case, so FONT.EOT is skipped too.
bool skipped_format(const core_css::FontSource& source) {
  if (source.format && source.format->find("embedded-opentype") != std::string::npos) return true;
  const std::string lower = core_base::to_ascii_lower(source.url);
  return lower.ends_with(".eot") || lower.ends_with(".svg");
}

// The sfnt bytes of a fetched font file; nothing for other containers or a
// failed conversion.
std::optional<Bytes> unwrap(Bytes bytes, const Cand& cand) {
  // The container is told from the bytes, not from the URL or the declared format.
  const auto kind = core_media::woff::sniff_font(bytes);
  if (!kind) return std::nullopt;
  if (*kind == "woff") {
    auto sfnt = core_media::woff::woff_to_sfnt(bytes);
    if (!sfnt) return std::nullopt;
    return std::move(*sfnt);
  }
  if (*kind == "woff2") {
    auto sfnt = core_media::woff2::woff2_to_sfnt(bytes);
    if (!sfnt) {
      report("woff2 failed: " + core_net::quoted(cand.family) + ": " + sfnt.error());
      return std::nullopt;
    }
    return std::move(*sfnt);
  }
  // Other kinds that sniff_font recognises go on unchanged; whether they are usable is settled
  // when they are parsed.
  return bytes;
}

// The weight is a parameter rather than cand.weight because each instance of a variable font is
// registered under its own weight.
LoadedWebFace face_of(const Cand& cand, FontRef font, std::uint16_t weight) {
  return LoadedWebFace{cand.family, cand.face.unicode_ranges, std::move(font), weight, cand.italic};
}

// One instance per standard weight of a "wght" axis; false when the font has
// no such axis or no instance parsed.
bool load_variable(const Cand& cand, const Bytes& sfnt, const std::string& source, std::vector<Loaded>& out) {
  const auto range = varfont::axis_range(sfnt, "wght");
  if (!range) return false;
  std::size_t added = 0;
  for (std::uint16_t w : web_fonts::variable_weights((*range)[0], (*range)[2])) {
    // The key separates instances by family, slant and weight, for example wf:demo:false:wght:700.
    const std::string key =
        "wf:" + cand.family + ":" + (cand.italic ? "true" : "false") + ":wght:" + std::to_string(w);
    const varfont::AxisSetting setting{"wght", static_cast<float>(w)};
    auto instance = varfont::instance_cached(sfnt, key, std::span(&setting, 1));
    // A weight that cannot be instanced or parsed is left out, and the remaining weights are still
    // tried.
    if (!instance) continue;
    auto parsed = parse_face(std::move(*instance));
    if (!parsed) continue;
    out.push_back({face_of(cand, std::move(parsed->font), w), parsed->latin});
    ++added;
  }
  // With no instance at all, the caller goes on to parse the same bytes as a static font.
  if (added == 0) return false;
  report("VARIABLE " + core_net::quoted(cand.family) + ": instanced " + std::to_string(added) + " wght buckets in [" +
         shortest((*range)[0]) + "," + shortest((*range)[2]) + "] from " + source);
  return true;
}

// The first source of the candidate that yields a face.
void load_candidate(const Cand& cand, const core_url::Url* base, ResourceFetch fetch, FontSources sources,
                    std::vector<Loaded>& out) {
  // Font requests carry no referrer; clearing it on a copy leaves the caller's context as it was.
  FetchContext no_referrer = fetch.ctx;
  no_referrer.referrer.reset();
  for (const auto& source : cand.face.sources) {
    if (!source.local.empty()) {
      // local(NAME): the installed font of that name, through fontconfig.
      auto file = system_fonts::local_font(source.local);
      if (!file) continue;
      // parse_face passes 0 as the second argument; here it is the number that local_font returned
      // with the bytes.
      auto font = ParsedFont::parse(std::make_shared<const std::vector<std::uint8_t>>(std::move(file->first)),
                                    static_cast<std::uint32_t>(file->second));
      if (!font) continue;
      const bool latin = (*font)->has_glyph(U'A') && (*font)->has_glyph(U'a') && (*font)->has_glyph(U'e');
      report("loaded: " + core_net::quoted(cand.family) + " from local(" + source.local + ")");
      // An installed font is registered at the declared weight and is not split into wght
      // instances.
      out.push_back({face_of(cand, std::move(*font), cand.weight), latin});
      return;
    }
    if (skipped_format(source)) continue;
    auto url = base ? core_url::Url::parse(source.url, *base) : std::nullopt;
    // Without a base, or when resolving against it fails, the source must be a complete URL by
    // itself, as a data: URL is.
    if (!url) url = core_url::Url::parse(source.url);
    if (!url) continue;
    const std::string href = url->href();
    // The test is on the resolved URL, so a relative source under a file: base counts as local.
    if (sources == FontSources::LocalOnly && !href.starts_with("data:") && !href.starts_with("file:")) continue;
    auto bytes = fetch_resource_ref(*url, fetch.jar, fetch.cache, no_referrer);
    if (!bytes) {
      report("fetch failed: " + core_net::quoted(cand.family) + " " + href);
      continue;
    }
    auto sfnt = unwrap(std::move(*bytes), cand);
    if (!sfnt) continue;
    // load_variable only reads the bytes, so they are still whole for the static parse below when
    // it returns false.
    if (load_variable(cand, *sfnt, source.url, out)) return;
    auto parsed = parse_face(std::move(*sfnt));
    if (!parsed) {
      report("parse failed: " + core_net::quoted(cand.family) + " from " + source.url + ": " + parsed.error());
      continue;
    }
    report("loaded: " + core_net::quoted(cand.family) + " style=" + cand.face.style +
           " weight=" + std::to_string(cand.face.weight) + " latin=" + (parsed->latin ? "true" : "false") +
           " ranges=" + std::to_string(cand.face.unicode_ranges.size()) + " from " + source.url);
    out.push_back({face_of(cand, std::move(parsed->font), cand.weight), parsed->latin});
    return;
  }
}

}  // namespace

namespace web_fonts {

// Families are lowercased so that later comparisons ignore ASCII case. Weights are held to
// 1..1000, so 0 becomes 1, and a style other than normal, oblique included, counts as italic. The
// face is moved last because the other fields are read from it.
Cand make_candidate(core_css::FontFace face) {
  Cand cand;
  cand.family = core_base::to_ascii_lower(face.family);
  cand.weight = static_cast<std::uint16_t>(std::clamp(face.weight, 1, 1000));
  cand.italic = face.style != "normal";
  cand.face = std::move(face);
  return cand;
}

bool covers_latin(const UnicodeRanges& ranges) {
  if (ranges.empty()) return true;
  return std::ranges::any_of(ranges, [](const auto& r) { return r.first <= 122 && r.second >= 65; });
}

// The half unit of slack absorbs axis ends that are not whole: a standard weight of 400 still fits
// an axis starting at 400.4. An axis lying between two standard weights gives an empty list.
std::vector<std::uint16_t> variable_weights(float min, float max) {
  std::vector<std::uint16_t> out;
  for (std::uint16_t w : STANDARD_WEIGHTS) {
    const float f = static_cast<float>(w);
    if (min - 0.5f <= f && f <= max + 0.5f) out.push_back(w);
  }
  return out;
}

std::vector<Cand> choose_candidates(std::vector<core_css::FontFace> faces) {
  std::vector<Cand> cands;
  for (auto& face : faces) {
    Cand cand = make_candidate(std::move(face));
    // Rules are duplicates when family, weight, slant and ranges agree, whatever their sources;
    // the earlier one stays.
    const bool seen = std::ranges::any_of(cands, [&](const Cand& c) {
      return c.family == cand.family && c.weight == cand.weight && c.italic == cand.italic &&
             c.face.unicode_ranges == cand.face.unicode_ranges;
    });
    if (!seen) cands.push_back(std::move(cand));
  }
  std::vector<std::string> families;
  for (const auto& c : cands) {
    if (std::ranges::find(families, c.family) == families.end()) families.push_back(c.family);
  }
  std::vector<Cand> work;
  for (const auto& family : families) {
    std::vector<std::pair<std::uint16_t, bool>> styles;
    for (const auto& c : cands) {
      const std::pair style{c.weight, c.italic};
      if (c.family == family && std::ranges::find(styles, style) == styles.end()) styles.push_back(style);
    }
    // Ranks a style by its distance to the nearer of 400 and 700, doubled so that the italic bit
    // only breaks ties: 400 gives 0, 400 italic 1, 500 gives 200 and 300 italic 201. The stable
    // sort leaves equal keys, such as 400 and 700, in sheet order.
    auto key = [](const std::pair<std::uint16_t, bool>& s) {
      const int w = s.first;
      return 2 * std::min(std::abs(w - 400), std::abs(w - 700)) + (s.second ? 1 : 0);
    };
    std::ranges::stable_sort(styles, {}, key);
    if (styles.size() > STYLES_PER_FAMILY) styles.resize(STYLES_PER_FAMILY);
    for (const auto& [weight, italic] : styles) {
      std::vector<const Cand*> subsets;
      for (const auto& c : cands) {
        if (c.family == family && c.weight == weight && c.italic == italic) subsets.push_back(&c);
      }
      // Subsets for basic Latin go first, so the trim below drops the others before them.
      std::ranges::stable_sort(subsets, {}, [](const Cand* c) { return covers_latin(c->face.unicode_ranges) ? 0 : 1; });
      if (subsets.size() > SUBSETS_PER_STYLE) subsets.resize(SUBSETS_PER_STYLE);
      for (const Cand* c : subsets) work.push_back(*c);
    }
  }
  // The cut is made at the end, so families that appear later in the sheet lose their candidates
  // first.
  if (work.size() > MAX_CANDIDATES) work.resize(MAX_CANDIDATES);
  return work;
}

}  // namespace web_fonts

std::vector<LoadedWebFace> load_web_fonts(std::string_view css, const core_url::Url* base,
                                          core_net::cookie::CookieJar& jar, core_net::cache::HttpCache& cache,
                                          FontSources sources, const FetchContext& ctx) {
  std::vector<Loaded> loaded;
  for (const auto& cand : web_fonts::choose_candidates(core_css::extract_font_faces(css))) {
    load_candidate(cand, base, {jar, cache, ctx}, sources, loaded);
  }
  // The declared ranges outweigh the glyph test: Latin ranges without the glyphs give 1, other
  // ranges with the glyphs give 2. Equal keys keep candidate order.
  std::ranges::stable_sort(loaded, {}, [](const Loaded& l) {
    return (web_fonts::covers_latin(l.face.ranges) ? 0 : 2) + (l.latin ? 0 : 1);
  });
  std::vector<LoadedWebFace> out;
  out.reserve(loaded.size());
  for (auto& l : loaded) out.push_back(std::move(l.face));
  return out;
}

namespace {

std::string font_face_text(const core_css::FontFace& face) {
  std::string out = "@font-face{font-family:" + core_css::serialize_string(face.family) + ";src:";
  for (std::size_t i = 0; i < face.sources.size(); ++i) {
    const core_css::FontSource& source = face.sources[i];
    if (i > 0) out += ',';
    if (!source.local.empty()) {
      out += "local(" + core_css::serialize_string(source.local) + ")";
      continue;
    }
    out += "url(" + core_css::serialize_string(source.url) + ")";
    if (source.format) out += " format(" + core_css::serialize_string(*source.format) + ")";
  }
  out += ";font-style:" + face.style + ";font-weight:" + std::to_string(face.weight);
  for (std::size_t i = 0; i < face.unicode_ranges.size(); ++i) {
    // The longest text is 15 characters of descriptor name plus 19 for U+, two 8-digit numbers and
    // the dash; with the terminator that is 35.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%sU+%X-%X", i == 0 ? ";unicode-range:" : ",", face.unicode_ranges[i].first,
                  face.unicode_ranges[i].second);
    out += buf;
  }
  return out + "}\n";
}

}  // namespace

std::string added_font_faces(std::string_view css, std::span<const core_css::FontFace> own) {
  std::string out;
  for (const core_css::FontFace& face : core_css::extract_font_faces(css)) {
    if (std::find(own.begin(), own.end(), face) == own.end()) out += font_face_text(face);
  }
  return out;
}

// Follows the path of a fetched page font through unwrap and parse_face, but makes no instances
// and installs nothing. The blank candidate just supplies the family name for unwrap's report.
bool font_bytes_usable(std::span<const std::uint8_t> bytes) {
  web_fonts::Cand cand;
  auto sfnt = unwrap(Bytes(bytes.begin(), bytes.end()), cand);
  return sfnt && parse_face(std::move(*sfnt)).has_value();
}

std::vector<core_layout::WebFace> install_web_fonts(FontList& fonts, std::vector<LoadedWebFace> faces) {
  std::vector<core_layout::WebFace> registry;
  for (auto& face : faces) {
    // Taken before the push, so it is the index the font is about to get. Fonts are only appended
    // here, which keeps slots handed out earlier valid.
    const auto slot = static_cast<std::uint16_t>(fonts.size());
    fonts.push_back(std::move(face.font));
    registry.push_back(core_layout::WebFace{std::move(face.family), std::move(face.ranges), slot, face.weight,
                                            face.italic});
  }
  core_layout::set_web_fonts(registry);
  return registry;
}

// Keeps the first `own` entries of faces and replaces those after them with the faces of css, so
// repeated calls do not pile up registry entries. An empty css just drops the earlier additions.
// Fonts already in the list stay there, since the kept entries refer to them by slot.
void install_script_faces(FontList& fonts, std::vector<core_layout::WebFace>& faces, std::size_t own,
                          std::string_view css, const core_url::Url* base, FontSources sources,
                          const FetchContext& ctx) {
  // The jar and cache live for this call alone, so no cookies or cached responses of the page are
  // used.
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  std::vector<core_layout::WebFace> added =
      css.empty() ? std::vector<core_layout::WebFace>{}
                  : install_web_fonts(fonts, load_web_fonts(css, base, jar, cache, sources, ctx));
  faces.resize(std::min(own, faces.size()));
  faces.insert(faces.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  // install_web_fonts has registered just the added faces, so the joined list must be set after it
  // or the page's own faces would be missing.
  core_layout::set_web_fonts(faces);
}

}  // namespace engine_shot
