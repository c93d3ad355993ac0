// Pages written to hurt the engine, each at 1x, 2x and 4x its base size so that
// growth shows: time for parse, cascade, layout, display list and raster (800 x
// 600 frame, the font-less measurer), and the peak resident memory of one such
// run in a child process (counter peak_MB).
//
//   HostilePage/<row>/<scale>
//
// The second table renders full-size hostile pages with render-html at 800 px
// in a child process under a 4 GB address-space cap, the page written to a
// temporary file: wall time, CPU time (user + system) and peak resident memory
// of the child, and beside them headless Chromium's wall and CPU time for the
// same file (its screenshot at 800 x 600, start-up included; the blank counters
// are the same for an empty page) when /usr/bin/chromium is installed. A child
// of ours that failed shows exit_status != 0; a failed Chromium run, negative
// times.
//
//   render_html_page/<page>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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
// Left floats of widths 5..40 and heights 5..60 from a fixed sequence: rows
// of ragged bottoms, with gaps a narrow float would fit in higher up.
std::string varying_floats(std::size_t n) {
  std::string out = "<body style='margin:0'>";
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t lo, std::uint32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (seed >> 16) % (hi - lo + 1);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t w = next(5, 40);
    const std::uint32_t h = next(5, 60);
    out += "<div style='float:left;width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px'></div>";
  }
  return out;
}
Page floats_varying(std::size_t k) { return {varying_floats(2500 * k), ""}; }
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
HOSTILE_ROW(floats_varying);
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

// ---- full-size pages through render-html, beside Chromium ----

const std::string WORDS = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";

// A single text node of 50 MB of words.
std::string text_50mb() {
  std::string out = "<p>";
  while (out.size() < 50'000'000) out += WORDS;
  return out;
}
// 22 nested wrapping flex containers, each holding a paragraph beside the next level.
std::string flex_beside_paragraphs() {
  return repeat("<div style='display:flex;flex-wrap:wrap'><p>" + repeat(WORDS, 6) + "</p>", 22) +
         "x<span style='position:absolute;left:9px;top:7px'>p</span>";
}
std::string floats_100k() {
  return "<body style='margin:0'>" + repeat("<div style='float:left;width:7px;height:13px'></div>", 100'000);
}
std::string floats_10k_varying() { return varying_floats(10'000); }
std::string row_of_100k_cells() { return "<table><tr>" + repeat("<td>x</td>", 100'000) + "</table>"; }
std::string million_divs() { return repeat("<div>", 1'000'000) + "x"; }
std::string flex_590_levels() { return repeat("<div style='display:flex;flex-wrap:wrap'>a ", 590) + "x y z"; }

struct ChildRun {
  double wall_ms = 0.0, cpu_ms = 0.0, peak_mb = 0.0;
  int status = -1;  // exit status; -1 when it did not exit normally
};

// Runs `argv` in a child with its output sent to /dev/null and, when
// `capped`, its address space capped at 4 GB (the machine is shared; Chromium
// reserves more address space than that up front, so it runs uncapped). The
// CPU time includes the child's own waited-for children.
ChildRun run_child(const std::vector<std::string>& argv, bool capped) {
  ChildRun r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const struct rlimit cap{4'000'000'000, 4'000'000'000};
    if (capped) ::setrlimit(RLIMIT_AS, &cap);
    if (std::FILE* null = std::fopen("/dev/null", "w")) {
      ::dup2(::fileno(null), 1);
      ::dup2(::fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return r;
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::filesystem::path write_temp_page(const std::string& name, const std::string& html) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("tolvar-hostile-" + name + ".html");
  std::ofstream(path, std::ios::binary) << html;
  return path;
}

// Headless Chromium's screenshot of `page` at 800 x 600 (wall and CPU ms,
// negative when it failed); zeros without Chromium.
ChildRun chromium_run(const std::filesystem::path& page) {
  if (!std::filesystem::exists("/usr/bin/chromium")) return ChildRun{.status = 0};
  const std::filesystem::path shot = std::filesystem::temp_directory_path() / "tolvar-hostile-chromium.png";
  const std::filesystem::path profile = std::filesystem::temp_directory_path() / "tolvar-hostile-chromium-profile";
  const ChildRun r = run_child({"/usr/bin/timeout", "120", "/usr/bin/chromium", "--headless", "--no-sandbox",
                                "--disable-gpu", "--hide-scrollbars", "--user-data-dir=" + profile.string(),
                                "--window-size=800,600", "--screenshot=" + shot.string(), "file://" + page.string()},
                               false);
  std::filesystem::remove(shot);
  return r;
}

void render_html_page(benchmark::State& state, const std::function<std::string()>& make, const std::string& name) {
  const std::filesystem::path page = write_temp_page(name, make());
  const std::filesystem::path png = std::filesystem::temp_directory_path() / ("tolvar-hostile-" + name + ".png");
  ChildRun ours;
  for (auto _ : state) {
    ours = run_child({TOLVAR_RENDER_HTML, page.string(), "800", png.string()}, true);
    state.SetIterationTime(ours.wall_ms / 1e3);
  }
  state.counters["cpu_ms"] = ours.cpu_ms;
  state.counters["peak_MB"] = ours.peak_mb;
  state.counters["exit_status"] = ours.status;
  auto sign = [](const ChildRun& r) { return r.status == 0 ? 1.0 : -1.0; };
  const ChildRun chromium = chromium_run(page);
  state.counters["chromium_ms"] = sign(chromium) * chromium.wall_ms;
  state.counters["chromium_cpu_ms"] = sign(chromium) * chromium.cpu_ms;
  static const ChildRun blank = chromium_run(write_temp_page("blank", "<p>"));
  state.counters["chromium_blank_ms"] = sign(blank) * blank.wall_ms;
  state.counters["chromium_blank_cpu_ms"] = sign(blank) * blank.cpu_ms;
  std::filesystem::remove(page);
  std::filesystem::remove(png);
}

#define RENDER_HTML_ROW(name)                                                                             \
  BENCHMARK_CAPTURE(render_html_page, name, std::function<std::string()>(name), #name)->UseManualTime()  \
      ->Unit(benchmark::kMillisecond)->Iterations(1)

RENDER_HTML_ROW(text_50mb);
RENDER_HTML_ROW(flex_beside_paragraphs);
RENDER_HTML_ROW(floats_100k);
RENDER_HTML_ROW(floats_10k_varying);
RENDER_HTML_ROW(row_of_100k_cells);
RENDER_HTML_ROW(million_divs);
RENDER_HTML_ROW(flex_590_levels);

}  // namespace

BENCHMARK_MAIN();
