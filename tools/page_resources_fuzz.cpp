// page_resources_fuzz [--mutate SECONDS [SEED...]] | [FILE...]: runs the
// page-resource parsers on each input. The first byte picks the target: the
// data: URL decoder, rewrite_css_urls, resolve_css_imports (its imports read
// from a table of sheets in a temporary folder; no network), extract_url, or
// rasterize_svg_bytes. A crash or sanitizer report is a finding.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine_shot/fetch.h"
#include "engine_shot/styles.h"
#include "engine_shot/svg_images.h"
#include "fuzz_mutate.h"

namespace {

// The sheets the fuzzed @import rules can reach.
struct SheetTable {
  SheetTable() {
    // mkdtemp fills in the X's inside this array, so it has to be writable; on failure dir stays
    // empty.
    char name[] = "/tmp/tolvar-fuzz-XXXXXX";
    if (const char* made = mkdtemp(name)) dir = made;
    // a.css and b.css import each other, so following imports without a limit would loop; c.css
    // has @import only inside a string and a comment, where it is no rule.
    const std::pair<const char*, const char*> sheets[] = {
        {"a.css", "@import \"b.css\" screen;a{background:url(x.png)}"},
        {"b.css", "@import url(a.css);@import 'c.css' layer;b{}"},
        {"c.css", "c{content:\"\\\"@import\"}/* @import 'a.css'; */"},
    };
    for (const auto& [file, text] : sheets) std::ofstream(dir + "/" + file) << text;
    // s.css is never written; it only makes relative names resolve into the folder, so "a.css"
    // reaches dir + "/a.css".
    base = *core_url::Url::parse("file://" + dir + "/s.css");
    ctx = engine_shot::FetchContext::for_base(&base);
    // Has to follow the assignment above, which replaces the whole context.
    ctx.network = engine_shot::Network::Off;
  }
  ~SheetTable() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing from the destructor.
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  core_url::Url base;
  engine_shot::FetchContext ctx;
};

SheetTable& table() {
  // Built the first time target 1 or 2 runs and kept for later inputs; a normal exit destroys it
  // and so removes the folder.
  static SheetTable t;
  return t;
}

void run_one(const std::uint8_t* data, std::size_t size) {
  // With no selector byte, size - 1 would wrap to a huge length.
  if (size == 0) return;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)engine_shot::decode_data_url("data:" + std::string(text));
      break;
    case 1:
      (void)engine_shot::rewrite_css_urls(text, table().base);
      break;
    case 2: {
      // Fresh jar, cache and visited list, so nothing they gather reaches the next input.
      core_net::cookie::CookieJar jar;
      core_net::cache::HttpCache cache;
      std::vector<std::string> visited;
      (void)engine_shot::resolve_css_imports(text, table().base, {jar, cache, table().ctx}, engine_shot::IMPORT_DEPTH,
                                             visited);
      break;
    }
    case 3:
      (void)engine_shot::extract_url(text);
      break;
    default:
      (void)engine_shot::rasterize_svg_bytes(std::span(data + 1, size - 1));
      break;
  }
}

constexpr std::array<std::string_view, 24> PIECES = {
    "@import ", "url(",     ")",      ";",         "\"",        "'",       "{",      "}",
    "/*",       "*/",       "\\",     "a.css",     "b.css",     " layer",  " screen", ";base64,",
    "%41",      "%",        "QUJj",   "<svg",      " width='5000'", " viewBox='0 0 10 10'", "<text>", "#x"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pool;
  // pick is the selector byte, so each of the five targets gets a CSS seed and a base64/SVG seed,
  // ten in all.
  for (char pick = 0; pick < 5; ++pick) {
    pool.push_back(std::string(1, pick) + "@import url(a.css) print;x{background:url( 'y.png' )}");
    pool.push_back(std::string(1, pick) + ";base64,QU Jj=\n<svg width=20px height=10><rect width=9 height=9/></svg>");
  }
  return tolvar_tools::fuzz_main("page_resources_fuzz", argc, argv, std::move(pool), PIECES, run_one);
}
