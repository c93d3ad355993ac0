// page-shot: what the engine's page-resource gathering makes of a page.
//
//   page-shot resources URL|FILE
//       the page through the resource stage: "sheet HREF" per link style sheet, "font FAMILY WEIGHT normal|italic
//       SLOT" per web font face, "image|bg|mask NODE WIDTH HEIGHT" per decoded
//       content, background and mask image, then "--- css" and the page style
//       text.
//   page-shot measure URL|FILE FAMILY SIZE TEXT
//       the width of TEXT in px with the page's fonts.
//   page-shot fetch URL...
//       one parallel fetch of the URLs (indices from 0), "INDEX BYTES" per
//       body in completion order.
//   page-shot run URL|FILE
//       the page's scripts gathered by the resource stage and run in a
//       script session; its console lines, one per line.
//   page-shot html [--embedded-fonts] FILE WIDTH OUT.png
//       the one-shot render of the file's text (inline scripts run, only
//       data: images): "WIDTHxHEIGHT", then the FNV-1a-64 of the frame's
//       RGBA bytes in hex; the frame is written as PNG. The fonts are the
//       system chain, or the embedded serif and monospace fonts.
//
//   page-shot modules FILE...
//       per file, its path and the specifiers of its static imports and
//       re-exports (engine_shot::modules::static_deps), tab separated, on
//       one line.
//   page-shot capsule FILE.cap
//       the capsule's page URL, viewport width and number of recorded
//       responses, one line each, then its receipt's eight text lines or
//       "receipt none"; a capsule the reader refuses prints its error text
//       and exits with 1.
//
//   page-shot live [--embedded-fonts] [--console] URL|FILE WIDTH OUT.png
//       the live render of the page: "WIDTHxHEIGHT", the FNV-1a-64 of the
//       frame's RGBA bytes in hex, then "X Y W H HREF" per link region; with
//       --console the page's console lines follow. The frame is written as
//       PNG.
//
// A FILE is loaded by its file: URL, which lets it read local files; the
// resource stage reads an http(s) page's references from the network only.
// (measure reads only the file: and data: references of a FILE.)
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_base/float_text.h"
#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_css/stylesheet.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_layout/font_registry.h"
#include "core_paint/png.h"
#include "core_css/page_sheets.h"
#include "core_layout/box_tree.h"
#include "engine_shot/capsule.h"
#include "engine_shot/capsule_flow.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/modules.h"
#include "engine_shot/page_session.h"
#include "engine_shot/render.h"
#include "engine_shot/resources.h"
#include "engine_shot/scripts.h"
#include "engine_shot/styles.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"
#include "page_resources.h"
#include "page_url.h"

namespace {

constexpr float STYLE_WIDTH = 800.0f;

int usage() {
  std::fprintf(stderr,
               "usage: page-shot resources URL|FILE\n"
               "       page-shot measure URL|FILE FAMILY SIZE TEXT\n"
               "       page-shot fetch URL...\n"
               "       page-shot run URL|FILE\n"
               "       page-shot html [--embedded-fonts] FILE WIDTH OUT.png\n"
               "       page-shot live [--embedded-fonts] [--console] URL|FILE WIDTH OUT.png\n"
               "       page-shot capture [--embedded-fonts] URL WIDTH OUT.cap\n"
               "       page-shot replay [--embedded-fonts] FILE.cap\n"
               "       page-shot modules FILE...\n"
               "       page-shot capsule FILE.cap\n"
               "       page-shot session [--embedded-fonts] URL|FILE WIDTH\n");
  return 2;
}

void print_console() {
  for (const core_js::vm::ConsoleLine& line : core_js::vm::console_snapshot()) std::printf("%s\n", line.text.c_str());
}

// Writes the frame as PNG; false (with a message) when it cannot.
bool write_png(const core_paint::raster::Framebuffer& frame, const char* path) {
  if (frame.height >= engine_shot::RENDER_MAX_HEIGHT) {
    std::fprintf(stderr, "page-shot: the frame holds the top %u px of the page, its most\n", frame.height);
  }
  const auto png = core_paint::png::encode_rgba_deflated(frame.width, frame.height, frame.pixels);
  std::ofstream out(path, std::ios::binary);
  if (png) out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  if (png && out) return true;
  std::fprintf(stderr, "page-shot: cannot write %s\n", path);
  return false;
}

// A frame width argument: a whole number of 1..8192.
std::optional<std::uint32_t> frame_width(const char* text) {
  const auto width = core_css::parse_number(text);
  if (!width || !(*width >= 1.0f) || !(*width <= 8192.0f) || *width != static_cast<float>(static_cast<int>(*width))) {
    std::fprintf(stderr, "page-shot: bad width: %s\n", text);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*width);
}

// The URL of a page argument (a FILE by its file: URL); an error is printed.
std::optional<std::string> page_url_or_complain(const char* arg) {
  auto url = tolvar_tools::page_url(arg);
  if (!url) std::fprintf(stderr, "page-shot: bad page: %s\n", arg);
  return url;
}

// Takes a leading "--embedded-fonts" off the arguments.
bool take_embedded_flag(int& argc, char**& argv) {
  if (argc == 0 || std::string_view(argv[0]) != "--embedded-fonts") return false;
  --argc;
  ++argv;
  return true;
}

// The system font chain, or the two embedded fonts of a deterministic render.
std::vector<std::vector<std::uint8_t>> page_fonts(bool embedded) {
  if (embedded) return {engine_shot::test_font(), engine_shot::mono_font()};
  return engine_shot::system_font_chain();
}

void print_frame(const core_paint::raster::Framebuffer& frame) {
  std::printf("%ux%u\n%016llx\n", frame.width, frame.height,
              static_cast<unsigned long long>(engine_shot::fnv1a_64(frame.pixels)));
}

void print_images(const char* kind, const engine_shot::ImageMap& images) {
  for (const auto& [node, image] : images) {
    const auto [width, height] = core_layout::natural_size(image);
    std::printf("%s %llu %u %u\n", kind, static_cast<unsigned long long>(node), width, height);
  }
}

// The page through the resource stage at the style width; an error is
// printed as "page-shot: ERROR".
std::optional<engine_shot::FetchedPage> stage_page(std::string_view arg, std::uint32_t width) {
  const auto url = tolvar_tools::page_url(arg);
  if (!url) {
    std::fprintf(stderr, "page-shot: bad page: %.*s\n", static_cast<int>(arg.size()), arg.data());
    return std::nullopt;
  }
  auto page = engine_shot::fetch_page_resources(*url, width);
  if (!page) {
    std::fprintf(stderr, "page-shot: %s\n", page.error().c_str());
    return std::nullopt;
  }
  return std::move(*page);
}

int resources(std::string_view arg) {
  auto page = stage_page(arg, static_cast<std::uint32_t>(STYLE_WIDTH));
  if (!page) return 1;
  for (const auto& href : page->sheet_hrefs) std::printf("sheet %s\n", href.c_str());
  auto fonts = engine_shot::default_fonts();
  if (fonts) {
    for (const auto& face : engine_shot::install_web_fonts(*fonts, page->web_faces)) {
      std::printf("font %s %u %s %u\n", face.family.c_str(), face.weight, face.italic ? "italic" : "normal", face.slot);
    }
  }
  print_images("image", page->images);
  const std::string css = engine_shot::live_full_css(page->document, page->external_css, page->sheet_spans);
  const auto styles = core_css::cascade::cascade_vw(*page->document.borrow(), css, STYLE_WIDTH);
  print_images("bg", engine_shot::fetch_bg_images_for(styles, &page->base_url, page->fetch_context));
  print_images("mask", engine_shot::fetch_masks_for(styles, &page->base_url, page->fetch_context));
  std::printf("--- css\n%s", css.c_str());
  return 0;
}

int measure(std::string_view arg, std::string_view family, std::string_view size_text, std::string_view text) {
  const auto size = core_css::parse_number(size_text);
  if (!size || !(*size > 0.0f)) {
    std::fprintf(stderr, "page-shot: bad size: %s\n", std::string(size_text).c_str());
    return 2;
  }
  auto page = tolvar_tools::load_page_resources("page-shot", arg);
  if (!page) return 1;
  const auto fonts = tolvar_tools::load_page_fonts(*page);
  if (fonts.fonts.empty()) {
    std::fprintf(stderr, "page-shot: no fonts\n");
    return 1;
  }
  const engine_shot::FontMeasurer measurer(fonts.fonts);
  const auto face = core_layout::resolve_face(core_base::to_ascii_lower(family), 400, false);
  std::printf("%s\n", core_base::float_text(measurer.text_width(text, false, face.family, *size)).c_str());
  return 0;
}

int fetch(int count, char** urls) {
  engine_shot::RequestList requests;
  for (int i = 0; i < count; ++i) {
    auto url = core_url::Url::parse(urls[i]);
    if (!url) {
      std::fprintf(stderr, "page-shot: bad URL: %s\n", urls[i]);
      return 2;
    }
    requests.emplace_back(static_cast<std::uint64_t>(i), std::move(*url));
  }
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  for (const auto& [index, body] : engine_shot::fetch_resources_parallel(std::move(requests), ctx.after(engine_shot::IMAGES_DEADLINE), ctx)) {
    std::printf("%llu %zu\n", static_cast<unsigned long long>(index), body.size());
  }
  return 0;
}

// Points the script engine at the staged page as the page pipeline does:
// viewport, URL and style text, the page's fonts and decoded image sizes, and
// the layout hook, so a script reading offsetWidth or getBoundingClientRect()
// gets the page laid out on demand at the style width.
void point_scripts_at_page(engine_shot::FetchedPage& page, std::uint32_t width) {
  core_js::vm::set_viewport(static_cast<float>(width), 0.0f);
  core_js::vm::set_document_url(page.page_url.href());
  core_js::vm::set_document_css(page.external_css, page.sheet_spans);
  engine_shot::set_layout_inputs(page.external_css, page.document, width, page.sheet_spans);
  core_layout::IntrinsicSizes natural;
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& [node, image] : page.images) {
    const auto [w, h] = core_layout::natural_size(image);
    natural[node] = {static_cast<float>(w), static_cast<float>(h)};
    sizes[node] = {w, h};
  }
  core_layout::set_intrinsic_sizes(std::move(natural));
  engine_shot::record_layout_image_sizes(sizes);
  if (auto fonts = engine_shot::default_fonts()) {
    std::vector<core_layout::WebFace> faces = engine_shot::install_web_fonts(*fonts, page.web_faces);
    engine_shot::system_fonts::install_system_faces(
        *fonts, engine_shot::css_for_font_names(*page.document.borrow(), page.external_css), faces);
    std::vector<core_css::FontFace> own_rules = core_css::extract_font_faces(
        core_css::page_sheets::page_style_text(*page.document.borrow(), page.external_css, page.sheet_spans));
    engine_shot::set_script_fonts(engine_shot::ScriptFonts{std::move(*fonts), std::move(faces), page.base_url,
                                                           engine_shot::FontSources::Any, page.fetch_context,
                                                           std::move(own_rules)});
  }
  engine_shot::install_layout_hook();
}

int run(std::string_view arg) {
  auto page = stage_page(arg, static_cast<std::uint32_t>(STYLE_WIDTH));
  if (!page) return 1;
  point_scripts_at_page(*page, static_cast<std::uint32_t>(STYLE_WIDTH));
  core_js::vm::Session session = core_js::vm::Session::load_scripts(page->document, std::move(page->scripts));
  session.settle_sockets();
  print_console();
  return 0;
}

int html_usage() {
  std::fprintf(stderr, "usage: page-shot html [--embedded-fonts] FILE WIDTH OUT.png\n");
  return 2;
}

int html(int argc, char** argv) {
  const bool embedded = take_embedded_flag(argc, argv);
  if (argc != 3) return html_usage();
  const auto width = frame_width(argv[1]);
  if (!width) return 2;
  const auto text = engine_shot::read_local_file(argv[0]);
  if (!text) {
    std::fprintf(stderr, "page-shot: cannot read %s\n", argv[0]);
    return 1;
  }
  const auto frame = engine_shot::render_with_fonts(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                                    "", *width, page_fonts(embedded));
  if (!frame) {
    std::fprintf(stderr, "page-shot: %s\n", frame.error().c_str());
    return 1;
  }
  if (!write_png(*frame, argv[2])) return 1;
  print_frame(*frame);
  return 0;
}

int live_usage() {
  std::fprintf(stderr, "usage: page-shot live [--embedded-fonts] [--console] URL|FILE WIDTH OUT.png\n");
  return 2;
}

int live(int argc, char** argv) {
  bool embedded = false;
  bool console = false;
  for (; argc > 0 && std::string_view(argv[0]).starts_with("--"); --argc, ++argv) {
    const std::string_view flag = argv[0];
    if (flag == "--embedded-fonts") {
      embedded = true;
    } else if (flag == "--console") {
      console = true;
    } else {
      return live_usage();
    }
  }
  if (argc != 3) return live_usage();
  const auto width = frame_width(argv[1]);
  if (!width) return 2;
  const auto url = page_url_or_complain(argv[0]);
  if (!url) return 2;
  auto rendered = engine_shot::render_live_with_links(*url, *width, page_fonts(embedded));
  if (!rendered) {
    std::fprintf(stderr, "page-shot: %s\n", rendered.error().c_str());
    return 1;
  }
  const auto& [frame, links] = *rendered;
  if (!write_png(frame, argv[2])) return 1;
  print_frame(frame);
  for (const engine_shot::LinkRect& link : links) {
    std::printf("%s %s %s %s %s\n", core_base::float_text(link.x).c_str(), core_base::float_text(link.y).c_str(),
                core_base::float_text(link.width).c_str(), core_base::float_text(link.height).c_str(),
                link.href.c_str());
  }
  if (console) print_console();
  return 0;
}

// page-shot capture [--embedded-fonts] URL WIDTH OUT.cap
//     the live render of URL at WIDTH sealed into a capsule file (the first
//     receipt of a chain: sequence 1, a zero previous id).
// page-shot replay [--embedded-fonts] FILE.cap
//     the capsule's page rendered again from its recorded responses alone:
//     "pixels match" or "pixels differ", then "receipt match", "receipt
//     mismatch" or "receipt none". A failure prints "page-shot: " and its
//     error text and exits with 1.
// The fonts are the system chain, or the embedded serif and monospace fonts.

int capsule_usage() {
  std::fprintf(stderr,
               "usage: page-shot capture [--embedded-fonts] URL WIDTH OUT.cap\n"
               "       page-shot replay [--embedded-fonts] FILE.cap\n");
  return 2;
}

int capture(int argc, char** argv) {
  const bool embedded = take_embedded_flag(argc, argv);
  if (argc != 3) return capsule_usage();
  const auto width = frame_width(argv[1]);
  if (!width) return 2;
  const auto captured = engine_shot::capture_capsule(argv[0], *width, page_fonts(embedded), 1, engine_shot::receipt::Hash{});
  if (!captured) {
    std::fprintf(stderr, "page-shot: %s\n", captured.error().c_str());
    return 1;
  }
  const auto& bytes = captured->second;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "page-shot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

int replay(int argc, char** argv) {
  const bool embedded = take_embedded_flag(argc, argv);
  if (argc != 1) return capsule_usage();
  const auto bytes = engine_shot::read_local_file(argv[0]);
  if (!bytes) {
    std::fprintf(stderr, "page-shot: cannot read %s\n", argv[0]);
    return 1;
  }
  const auto outcome = engine_shot::replay_capsule(*bytes, page_fonts(embedded));
  if (!outcome) {
    std::fprintf(stderr, "page-shot: %s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("%s\n", outcome->pixels_match ? "pixels match" : "pixels differ");
  switch (outcome->receipt) {
    case engine_shot::ReceiptVerdict::Match: std::printf("receipt match\n"); break;
    case engine_shot::ReceiptVerdict::Mismatch: std::printf("receipt mismatch\n"); break;
    case engine_shot::ReceiptVerdict::None: std::printf("receipt none\n"); break;
  }
  return 0;
}

int modules(int count, char** files) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const auto text = engine_shot::read_local_file(files[i]);
    if (!text) {
      std::fprintf(stderr, "page-shot: cannot read %s\n", files[i]);
      status = 1;
      continue;
    }
    std::string line = files[i];
    const std::string_view source(reinterpret_cast<const char*>(text->data()), text->size());
    for (const std::string& specifier : engine_shot::modules::static_deps(source)) {
      line += '\t';
      line += specifier;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return status;
}

int capsule(const char* path) {
  const auto bytes = engine_shot::read_local_file(path);
  if (!bytes) {
    std::fprintf(stderr, "page-shot: cannot read %s\n", path);
    return 1;
  }
  const auto read = engine_shot::capsule::read_capsule(*bytes);
  if (!read) {
    std::printf("%s\n", read.error().c_str());
    return 1;
  }
  std::string out = read->page_url + "\n" + std::to_string(read->viewport_width) + "\n" +
                    std::to_string(read->responses.size()) + "\n";
  out += read->receipt ? read->receipt->to_text() : std::string("receipt none\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// page-shot session [--embedded-fonts] URL|FILE WIDTH: a page session (a FILE
// by its file: URL) driven by one command per line of standard input, each
// answered on standard output:
//   click X Y           "nav HREF" or "nav -"
//   hover X Y           "repaint true|false"
//   key NAME, scroll Y, resize W H, set-value X Y TEXT, pump      "ok"
//   advance MS          "videos true|false"
//   generation          "EPOCH CSSLEN WIDTH DIRTY" (DIRTY true|false)
//   rebuilds            the number of cache rebuilds so far
//   paint OUT.png       "WxH HASH": the whole page, written as PNG
//   band H TOP OUT.png  "WxH PAGEHEIGHT TOPUSED HASH": one band, written as PNG
//   links               "X Y W H HREF" per link region, then "end"
//   select X0 Y0 X1 Y1  {"text":...,"context":...,"rects":[[x,y,w,h],...]}
//   devtools, inspect   the JSON text on one line
//   eval EXPR           the result text
// HASH is the FNV-1a-64 of the frame's RGBA bytes in hex. A malformed command
// is answered "error " and the reason; the session goes on.
std::string session_json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<float> session_float(std::string_view text) {
  const std::string owned(text);
  char* end = nullptr;
  const float value = std::strtof(owned.c_str(), &end);
  if (owned.empty() || end != owned.c_str() + owned.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> session_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next word of a command line, leaving `rest` after the spaces that follow it.
std::string_view session_word(std::string_view& rest) {
  const std::size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return word;
}

bool session_write_png(const core_paint::raster::Framebuffer& frame, const std::string& path) {
  const auto png = core_paint::png::encode_rgba_deflated(frame.width, frame.height, frame.pixels);
  if (!png) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  return static_cast<bool>(out);
}

std::string session_hash(const core_paint::raster::Framebuffer& frame) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine_shot::fnv1a_64(frame.pixels)));
  return text;
}

// One command's answer (without the final line break).
std::string session_command(engine_shot::PageSession& page, std::string_view line) {
  std::string_view rest = line;
  const std::string_view command = session_word(rest);
  const auto number = [&]() { return session_float(session_word(rest)); };
  const auto done = [&]() { return rest.empty(); };
  using core_base::float_text;
  if (command == "click" || command == "hover") {
    const auto x = number();
    const auto y = number();
    if (!x || !y || !done()) return "error usage: " + std::string(command) + " X Y";
    if (command == "hover") return page.hover(*x, *y) ? "repaint true" : "repaint false";
    const auto target = page.click(*x, *y);
    return "nav " + (target ? *target : std::string("-"));
  }
  if (command == "key") {
    if (rest.empty()) return "error usage: key NAME";
    page.key(rest);
    return "ok";
  }
  if (command == "scroll") {
    const auto y = number();
    if (!y || !done()) return "error usage: scroll Y";
    page.scroll(*y);
    return "ok";
  }
  if (command == "resize") {
    const auto w = session_u32(session_word(rest));
    const auto h = session_u32(session_word(rest));
    if (!w || !h || !done()) return "error usage: resize W H";
    page.resize(*w, *h);
    return "ok";
  }
  if (command == "set-value") {
    const auto x = number();
    const auto y = number();
    if (!x || !y) return "error usage: set-value X Y TEXT";
    page.set_value(rest, *x, *y);
    return "ok";
  }
  if (command == "pump" && done()) {
    page.pump();
    return "ok";
  }
  if (command == "advance") {
    const std::string ms_text(session_word(rest));
    char* end = nullptr;
    const double ms = std::strtod(ms_text.c_str(), &end);
    if (ms_text.empty() || end != ms_text.c_str() + ms_text.size() || !done()) return "error usage: advance MS";
    return page.advance(ms) ? "videos true" : "videos false";
  }
  if (command == "generation" && done()) {
    const auto g = page.paint_generation();
    return std::to_string(g.epoch) + " " + std::to_string(g.css_len) + " " + std::to_string(g.width) + " " +
           (g.dirty ? "true" : "false");
  }
  if (command == "rebuilds" && done()) return std::to_string(page.rebuilds);
  if (command == "paint") {
    if (rest.empty()) return "error usage: paint OUT.png";
    const auto frame = page.paint();
    if (!session_write_png(frame, std::string(rest))) return "error cannot write " + std::string(rest);
    return std::to_string(frame.width) + "x" + std::to_string(frame.height) + " " + session_hash(frame);
  }
  if (command == "band") {
    const auto h = session_u32(session_word(rest));
    const auto top = number();
    if (!h || !top || rest.empty()) return "error usage: band H TOP OUT.png";
    const auto band = page.paint_band(*h, *top);
    if (!session_write_png(band.frame, std::string(rest))) return "error cannot write " + std::string(rest);
    return std::to_string(band.frame.width) + "x" + std::to_string(band.frame.height) + " " +
           std::to_string(band.page_height) + " " + float_text(band.top) + " " + session_hash(band.frame);
  }
  if (command == "links" && done()) {
    std::string out;
    for (const auto& link : page.link_regions()) {
      out += float_text(link.x) + " " + float_text(link.y) + " " + float_text(link.width) + " " +
             float_text(link.height) + " " + link.href + "\n";
    }
    return out + "end";
  }
  if (command == "select") {
    const auto x0 = number();
    const auto y0 = number();
    const auto x1 = number();
    const auto y1 = number();
    if (!x0 || !y0 || !x1 || !y1 || !done()) return "error usage: select X0 Y0 X1 Y1";
    const auto selection = page.select_text(*x0, *y0, *x1, *y1);
    std::string out = "{\"text\":" + session_json_string(selection.text) +
                      ",\"context\":" + session_json_string(selection.context) + ",\"rects\":[";
    for (std::size_t i = 0; i < selection.rects.size(); ++i) {
      const auto& r = selection.rects[i];
      if (i > 0) out += ",";
      out += "[" + float_text(r.x) + "," + float_text(r.y) + "," + float_text(r.width) + "," + float_text(r.height) + "]";
    }
    return out + "]}";
  }
  if (command == "devtools" && done()) return page.devtools_state();
  if (command == "inspect" && done()) return page.inspect_snapshot();
  if (command == "eval") return page.eval_repl(rest);
  return "error unknown command: " + std::string(line);
}

int session(int argc, char** argv) {
  const bool embedded = take_embedded_flag(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: page-shot session [--embedded-fonts] URL|FILE WIDTH\n");
    return 2;
  }
  const auto width = frame_width(argv[1]);
  if (!width) return 2;
  const auto url = page_url_or_complain(argv[0]);
  if (!url) return 2;
  auto page = engine_shot::PageSession::load_url(*url, *width, page_fonts(embedded));
  if (!page) {
    std::fprintf(stderr, "page-shot: %s\n", page.error().c_str());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string answer = session_command(*page, line);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::fflush(nullptr);
  // The process ends here: the page's teardown gives nothing back.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "resources" && argc == 3) return resources(argv[2]);
  if (command == "measure" && argc == 6) return measure(argv[2], argv[3], argv[4], argv[5]);
  if (command == "fetch" && argc >= 3) return fetch(argc - 2, argv + 2);
  if (command == "run" && argc == 3) return run(argv[2]);
  if (command == "html") return html(argc - 2, argv + 2);
  if (command == "live") return live(argc - 2, argv + 2);
  if (command == "capture") return capture(argc - 2, argv + 2);
  if (command == "replay") return replay(argc - 2, argv + 2);
  if (command == "session") return session(argc - 2, argv + 2);
  if (command == "modules" && argc >= 3) return modules(argc - 2, argv + 2);
  if (command == "capsule" && argc == 3) return capsule(argv[2]);
  return usage();
}
