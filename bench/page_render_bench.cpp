// render-html's stages, timed: fonts (default list, parse, system faces),
// parse (read, HTML parse, style gathering), cascade, layout, display list,
// raster and PNG, each page rendered in a fresh process (the font caches are
// process-wide, so only a fresh process shows a first render's cost).
//
//   page_render_bench                      the real page and the synthetic page
//                                          at 1x, 10x, 100x and 1000x, REPS runs
//                                          each: min and median per stage and
//                                          the peak resident memory
//   page_render_bench --stages FILE WIDTH  one render in this process; prints
//                                          one line "stage ms ..." and exits
//   page_render_bench --run PROGRAM ARGS   runs PROGRAM, prints its wall time
//                                          and peak resident memory
//   page_render_bench --write-pages DIR    writes the synthetic pages, lists
//                                          every page as LABEL<tab>PATH
//
// TOLVAR_PAGE_BENCH_REPS sets the runs per page (default 5). The end-to-end
// comparison with headless Chromium is page_render_vs_chromium (a script in
// the same folder, bench/page_render_vs_chromium.mjs).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../tools/content_bottom.h"
#include "../tools/page_resources.h"
#include "core_css/cascade.h"
#include "core_layout/driver.h"
#include "core_paint/builder.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"
#include "page_render_pages.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// One render as render-html does it, printing "stage <name> <ms>" lines.
// Cascade is timed on its own run; layout is cascade_and_layout minus it.
int stages(const std::string& file, float width) {
  auto t = Clock::now();
  auto page = tolvar_tools::load_page_resources("page_render_bench", file);
  if (!page) return 1;
  const double parse = ms_since(t);

  t = Clock::now();
  auto parsed = engine_shot::default_fonts();
  engine_shot::FontList fonts = parsed ? std::move(*parsed) : engine_shot::FontList{};
  if (!fonts.empty()) {
    std::string names = page->css;
    engine_shot::collect_inline_font_styles(page->doc, page->doc.root(), names);
    std::vector<core_layout::WebFace> faces;
    engine_shot::system_fonts::install_system_faces(fonts, names, faces);
  }
  const double font_ms = ms_since(t);

  const engine_shot::FontMeasurer measurer(fonts);
  t = Clock::now();
  { auto styles = core_css::cascade::cascade_vw(page->doc, page->css, width); }
  const double cascade = ms_since(t);
  t = Clock::now();
  const core_layout::StyledLayout laid = core_layout::cascade_and_layout(page->doc, page->css, measurer, width);
  const double layout = std::max(0.0, ms_since(t) - cascade);

  t = Clock::now();
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  const double list = ms_since(t);

  const auto height = std::uint32_t(std::clamp(std::ceil(tolvar_tools::content_bottom(laid.root)), 1.0f, 16384.0f));
  t = Clock::now();
  const auto paint_fonts = engine_shot::paint_fonts(fonts);
  const auto frame = core_paint::raster::rasterize_with_fonts(items, std::uint32_t(width), height, paint_fonts);
  const double raster = ms_since(t);

  t = Clock::now();
  const auto png = core_paint::png::encode_rgba(frame.width, frame.height, frame.pixels);
  const double png_ms = ms_since(t);
  std::printf("stage fonts %.3f\nstage parse %.3f\nstage cascade %.3f\nstage layout %.3f\nstage list %.3f\n"
              "stage raster %.3f\nstage png %.3f\n",
              font_ms, parse, cascade, layout, list, raster, png_ms);
  return png ? 0 : 1;
}

struct Run {
  std::map<std::string, double> ms;
  double wall = 0;
  long max_rss_kb = 0;
};

// Runs this program with --stages in a child process and reads its lines.
std::optional<Run> run_child(const std::string& self, const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const auto t = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(self.c_str(), self.c_str(), "--stages", file.c_str(), "1000", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  Run r;
  r.wall = ms_since(t);
  r.max_rss_kb = use.ru_maxrss;
  char name[32];
  double v = 0;
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    if (std::sscanf(out.substr(pos, end - pos).c_str(), "stage %31s %lf", name, &v) == 2) r.ms[name] = v;
    pos = end + 1;
  }
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

// Runs a program to its end and prints "ms <wall> rss_kb <peak resident>";
// the exit status is the program's.
int run_measured(char** argv) {
  const auto t = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return 1;
  std::printf("ms %.3f rss_kb %ld\n", ms_since(t), use.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--stages") return stages(argv[2], std::strtof(argv[3], nullptr));
  if (argc >= 3 && std::string(argv[1]) == "--run") return run_measured(argv + 2);
  if (argc == 3 && std::string(argv[1]) == "--write-pages") {
    for (const auto& p : tolvar_bench::write_bench_pages(argv[2])) std::printf("%s\t%s\n", p.label.c_str(), p.path.c_str());
    return 0;
  }
  int reps = 5;
  if (const char* e = std::getenv("TOLVAR_PAGE_BENCH_REPS"); e && std::atoi(e) > 0) reps = std::atoi(e);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto dir = std::filesystem::temp_directory_path() / ("tolvar-page-bench-" + std::to_string(getpid()));
  const auto pages = tolvar_bench::write_bench_pages(dir);
  const char* names[] = {"fonts", "parse", "cascade", "layout", "list", "raster", "png"};
  std::printf("%-28s", "page (min / median ms)");
  for (const char* n : names) std::printf(" %15s", n);
  std::printf(" %15s %9s\n", "process", "peak MB");
  for (const auto& page : pages) {
    std::vector<Run> runs;
    for (int i = 0; i < reps; ++i) {
      if (auto r = run_child(self, page.path)) runs.push_back(std::move(*r));
    }
    if (runs.empty()) {
      std::printf("%-28s failed\n", page.label.c_str());
      continue;
    }
    std::printf("%-28s", page.label.c_str());
    auto column = [&](auto get) {
      std::vector<double> v;
      for (const Run& r : runs) v.push_back(get(r));
      std::printf(" %7.1f/%7.1f", *std::min_element(v.begin(), v.end()), median(v));
    };
    for (const char* n : names) column([&](const Run& r) { return r.ms.count(n) ? r.ms.at(n) : 0.0; });
    column([](const Run& r) { return r.wall; });
    long peak = 0;
    for (const Run& r : runs) peak = std::max(peak, r.max_rss_kb);
    std::printf(" %9.1f\n", double(peak) / 1024.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
