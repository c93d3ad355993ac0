// Pages written to hurt the engine, each at 1x, 2x and 4x its base size so that
// growth shows: time for parse, cascade, layout, display list and raster (800 x
// 600 frame, the font-less measurer), and the peak resident memory of one such
// run in a child process (counter peak_MB).
//
//   HostilePage/<row>/<scale>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "core_paint/builder.h"
#include "core_paint/raster.h"

namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string distinct_bold(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "<b x=" + std::to_string(i) + ">";
  return out;
}

struct Page {
  std::string html;
  std::string css;
};

// One row of the table at `k` times its base size.
using Maker = std::function<Page(std::size_t k)>;

const std::string COUNTER_CSS = "div{counter-reset:c;counter-increment:c}div::before{content:counter(c)}";
const std::string COUNTERS_CSS = "div{counter-reset:c;counter-increment:c}div::before{content:counters(c,'.')}";

Page selectedcontent_nest(std::size_t k) {
  return {"<select><button>" + repeat("<selectedcontent><option>", 18 * k), ""};
}
Page first_line_counters(std::size_t k) {
  return {"<select><button>" + repeat("<selectedcontent><option>x", 14 * k),
          "*::first-line{counter-increment:a 1}*::before{content:counter(a)}"};
}
Page floats(std::size_t k) {
  return {"<body style='margin:0'>" + repeat("<div style='float:left;width:7px;height:13px'></div>", 6000 * k), ""};
}
Page flex_nest(std::size_t k) {
  return {repeat("<div style='display:flex;flex-wrap:wrap'>a ", 19 * k) + "x y z", ""};
}
// Wrapping flex levels around a block of wrapping words and positioned boxes.
Page flex_words_nest(std::size_t k) {
  return {repeat("<div style='display:flex;flex-wrap:wrap'>a ", 21 * k) + "<div>" +
              repeat("lorem ipsum dolor sit amet ", 5) +
              "<span style='position:absolute;left:9px;top:7px'>p</span>",
          ""};
}
Page grid_nest(std::size_t k) { return {repeat("<div style='display:grid'>", 150 * k) + "x", ""}; }
Page inline_block_nest(std::size_t k) {
  return {repeat("<span style='display:inline-block'>", 100 * k) + "x", ""};
}
Page inline_block_div_nest(std::size_t k) {
  return {repeat("<span style='display:inline-block'><div>", 40 * k) + "x", ""};
}
Page counter_nest(std::size_t k) { return {repeat("<div>", 5000 * k) + "x", COUNTER_CSS}; }
Page formatting_reopened(std::size_t k) { return {"<p>" + distinct_bold(1000 * k) + repeat("<p>x", 100), ""}; }
Page plain_words(std::size_t k) {
  return {repeat("<p>" + repeat("lorem ipsum dolor sit amet ", 40), 125 * k), ""};
}
Page bold_reopened(std::size_t k) { return {"<p>" + repeat("<b>", 5000 * k) + repeat("<p>x", 200), ""}; }
Page counters_nest(std::size_t k) { return {repeat("<div>", 5000 * k) + "x", COUNTERS_CSS}; }
Page div_nest(std::size_t k) { return {repeat("<div>", 25000 * k) + "x", ""}; }
Page table_nest(std::size_t k) { return {repeat("<table><tr><td>", 5000 * k) + "x", ""}; }
// The full-size nests of the table: 1,000,000 divs and 200,000 tables at 4x.
Page div_nest_full(std::size_t k) { return {repeat("<div>", 250000 * k) + "x", ""}; }
Page table_nest_full(std::size_t k) { return {repeat("<table><tr><td>", 50000 * k) + "x", ""}; }
Page text_node(std::size_t k) { return {"<p>" + std::string(1000000 * k, 'a'), ""}; }
Page huge_font(std::size_t k) {
  return {repeat("<div style='font-size:1e30em'>big <span style='font-size:1e30em'>bigger</span></div>", k), ""};
}

void render(const Page& page) {
  core_dom::Document doc = core_html::parse(page.html);
  static const core_layout::ApproxMeasurer measurer;
  const core_layout::StyledLayout laid = core_layout::cascade_and_layout(doc, page.css, measurer, 800.0f);
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  const auto frame = core_paint::raster::rasterize_with_fonts(items, 800, 600, {});
  benchmark::DoNotOptimize(frame.pixels.data());
}

// Peak resident memory of one render in a child process, in MB; 0 when the
// child could not run.
double child_peak_mb(const Page& page) {
  const pid_t pid = ::fork();
  if (pid < 0) return 0.0;
  if (pid == 0) {
    render(page);
    std::_Exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return 0.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void hostile_page(benchmark::State& state, const Maker& make) {
  const Page page = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) render(page);
  state.counters["peak_MB"] = child_peak_mb(page);
  state.counters["input_KB"] = static_cast<double>(page.html.size() + page.css.size()) / 1024.0;
}

#define HOSTILE_ROW(name)                                                                        \
  BENCHMARK_CAPTURE(hostile_page, name, Maker(name))->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond) \
      ->Iterations(1)

HOSTILE_ROW(selectedcontent_nest);
HOSTILE_ROW(first_line_counters);
HOSTILE_ROW(floats);
HOSTILE_ROW(flex_nest);
HOSTILE_ROW(flex_words_nest);
HOSTILE_ROW(grid_nest);
HOSTILE_ROW(inline_block_nest);
HOSTILE_ROW(counter_nest);
HOSTILE_ROW(formatting_reopened);
HOSTILE_ROW(plain_words);
HOSTILE_ROW(bold_reopened);
HOSTILE_ROW(counters_nest);
HOSTILE_ROW(div_nest);
HOSTILE_ROW(table_nest);
HOSTILE_ROW(text_node);
HOSTILE_ROW(huge_font);
HOSTILE_ROW(div_nest_full);
HOSTILE_ROW(table_nest_full);
HOSTILE_ROW(inline_block_div_nest);

}  // namespace

BENCHMARK_MAIN();
