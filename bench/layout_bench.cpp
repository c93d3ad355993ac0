// Layout of generated pages: 5,000 paragraphs, a 200 x 50 table, 2,000 flex
// items and a 50 x 50 grid, at 1280 px with the font-less measurer.
//
//   Layout/<page>          box-tree construction and layout of a parsed, styled page
//   CascadeLayout/<page>   cascade, box tree and layout
//
// `layout_bench --write-pages DIR` writes the four pages as DIR/<page>.html;
// bench/layout_reflow.js times headless chromium's forced reflow of the same
// files for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_css/cascade.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"

namespace {

constexpr float WIDTH = 1280.0f;

const char* const WORDS[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                             "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore",
                             "magna", "aliqua"};

// Picks n words by a fixed rule, so a page has the same text on every run. Seed 1 with n = 3 takes
// indexes 7, 10 and 13: "elit eiusmod ut". The step of 3 shares no factor with the 19 words, so a
// word returns only after all the others; seeds 19 apart give equal text.
std::string words(std::size_t seed, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += WORDS[(seed * 7 + i * 3) % (sizeof WORDS / sizeof WORDS[0])];
  }
  return s;
}

// The style sheet travels inside the page, so a written file is complete by itself; page_css takes
// it out again for the cascade.
std::string page(const std::string& css, const std::string& body) {
  std::string s = "<!doctype html><html><head><style>";
  s.append(css).append("</style></head><body>").append(body).append("</body></html>");
  return s;
}

// Appends <tag attrs>text</tag>.
void element(std::string& out, const char* open, const std::string& text, const char* close) {
  out.append(open).append(text).append(close);
}

std::string paragraphs() {
  std::string b;
  for (std::size_t i = 0; i < 5000; ++i) element(b, "<p>", words(i, 24), "</p>\n");
  return page("body { font-family: sans-serif; font-size: 16px } p { margin: 8px 0 }", b);
}

std::string table() {
  std::string b = "<table>";
  for (std::size_t r = 0; r < 200; ++r) {
    b += "<tr>";
    // Cells hold one to three words, varying along rows and columns: row 2, column 3 has seed 103
    // and 1 + 5 % 3 = 3 words.
    for (std::size_t c = 0; c < 50; ++c) element(b, "<td>", words(r * 50 + c, 1 + (r + c) % 3), "</td>");
    b += "</tr>\n";
  }
  b += "</table>";
  return page("table { border-spacing: 2px } td { padding: 1px }", b);
}

std::string flex() {
  std::string b = "<div class=f>";
  for (std::size_t i = 0; i < 2000; ++i) element(b, "<div class=i>", words(i, 1 + i % 4), "</div>");
  b += "</div>";
  // A 120 px basis plus 8 px of padding makes 128 px an item, so at most nine fit on a 1280 px
  // line (9 x 128 + 8 x 4 = 1184, while ten need 1316). They then grow to fill it.
  return page(".f { display: flex; flex-wrap: wrap; gap: 4px } .i { flex: 1 1 120px; padding: 4px }", b);
}

std::string grid() {
  std::string b = "<div class=g>";
  // 2,500 items in 50 columns fill 50 rows.
  for (std::size_t i = 0; i < 2500; ++i) element(b, "<div>", words(i, 1 + i % 3), "</div>");
  b += "</div>";
  return page(".g { display: grid; grid-template-columns: repeat(50, 1fr); gap: 2px }", b);
}

struct Page {
  const char* name;
  std::string html;
};

// Built once and never changed afterwards, so the pointers to its elements that main hands to the
// benchmarks stay valid while they run.
const std::vector<Page>& pages() {
  static const std::vector<Page> p = {
      {"paragraphs", paragraphs()}, {"table", table()}, {"flex", flex()}, {"grid", grid()}};
  return p;
}

// Joins the text children of every style element in node index order. That order matters, since of
// two equally specific rules the later one wins.
std::string page_css(const core_dom::Document& doc) {
  std::string css;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* el = doc.element(core_dom::NodeId{i});
    if (el == nullptr || el->tag != "style") continue;
    for (core_dom::NodeId c : doc.node(core_dom::NodeId{i}).children) {
      if (const auto* t = doc.node(c).kind.text()) css += t->text;
    }
  }
  return css;
}

// Parsing and the cascade happen once, before the timing; only the styles of that first result are
// used again. Each iteration builds a new box tree from them and also pays for destroying it.
void layout_only(benchmark::State& state, const Page* p) {
  core_dom::Document doc = core_html::parse(p->html);
  const std::string css = page_css(doc);
  core_layout::ApproxMeasurer m;
  core_layout::StyledLayout styled = core_layout::cascade_and_layout(doc, css, m, WIDTH);
  // One untimed layout first: when the benchmark settles on a single
  // iteration, that iteration must not be the cold first run.
  benchmark::DoNotOptimize(core_layout::layout_document_styled(doc, styled.styles, m, WIDTH).rect.height);
  for (auto _ : state) {
    core_layout::LayoutBox root = core_layout::layout_document_styled(doc, styled.styles, m, WIDTH);
    benchmark::DoNotOptimize(root.rect.height);
  }
}

// Only the parsing stays outside the timing here, so the gap between this result and layout_only
// for the same page is roughly the cost of the cascade.
void cascade_layout(benchmark::State& state, const Page* p) {
  core_dom::Document doc = core_html::parse(p->html);
  const std::string css = page_css(doc);
  core_layout::ApproxMeasurer m;
  benchmark::DoNotOptimize(core_layout::cascade_and_layout(doc, css, m, WIDTH).root.rect.height);  // warm-up
  for (auto _ : state) {
    core_layout::StyledLayout styled = core_layout::cascade_and_layout(doc, css, m, WIDTH);
    benchmark::DoNotOptimize(styled.root.rect.height);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, and it returns without running a
  // benchmark. Any other argument count falls through to the normal run.
  if (argc == 3 && std::strcmp(argv[1], "--write-pages") == 0) {
    std::filesystem::create_directories(argv[2]);
    for (const Page& p : pages()) {
      std::string file = p.name;
      file.append(".html");
      // Binary mode keeps the newlines as they are, so the files hold the same bytes that are laid
      // out here. The temporary stream is closed at the end of the statement.
      std::ofstream(std::filesystem::path(argv[2]) / file, std::ios::binary) << p.html;
    }
    return 0;
  }
  for (const Page& p : pages()) {
    std::string layout_name = "Layout/", cascade_name = "CascadeLayout/";
    layout_name.append(p.name);
    cascade_name.append(p.name);
    benchmark::RegisterBenchmark(layout_name.c_str(), layout_only, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(cascade_name.c_str(), cascade_layout, &p)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
