// page_fuzz: feeds inputs through the whole page chain: HTML parse,
// declarative shadow roots, cascade, layout, display list, software raster and
// PNG encoding. Any crash, sanitizer report or abort ends the process
// abnormally; the input that caused it is written to page_fuzz-crash.html
// first (sanitizer death callback, SIGABRT/SIGSEGV handlers).
//
//   page_fuzz FILE...                 run each file once
//   page_fuzz < FILE                  run standard input once (the AFL++ harness:
//                                     build with CXX=afl-g++ and AFL_USE_ASAN=1)
//   page_fuzz --emit COUNT RNGSEED DIR [SEED...]
//                                     writes COUNT mutated inputs to DIR/NNNNNN.html
//                                     without running them (a corpus for AFL++
//                                     or for comparing two builds' renderings)
//   page_fuzz --mutate SECS RNGSEED [SEED...]
//                                     random structure-aware mutations of the
//                                     seed files for SECS seconds; an input that
//                                     takes longer than 2 s is printed and kept
//                                     as page_fuzz-slow-N.html, one that takes
//                                     longer than 10 s is kept as
//                                     page_fuzz-hang.html and ends the run
//
// Resource oracle (every mode): a watchdog thread ends the process when one
// input runs longer than HANG_MS of processor time or HANG_WALL_MS of wall
// time (written to page_fuzz-hang.html, exit 3) or
// the process's resident memory passes MAX_RSS_BYTES, 2 GiB (written to
// page_fuzz-memory.html, exit 4), so a blow-up is kept like a crash.
//
// The first input byte picks the frame width (low two bits) and whether text is
// measured and drawn with the engine's fonts (bit 2) instead of the approximate
// measurer; the rest is the page. Author CSS is the text of the page's <style>
// elements (linked sheets are not read).
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core_base/file_read.h"
#include "core_css/stylesheet.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "core_layout/layout_box.h"
#include "core_paint/builder.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"
#include "content_bottom.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

constexpr std::array<std::uint32_t, 4> WIDTHS = {200, 320, 400, 257};
constexpr float MAX_HEIGHT = 600.0f;

// The input being run, for the crash handlers.
std::string CURRENT;
std::atomic<bool> DUMPED{false};

void write_file(const char* path, const std::string& s) {
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
}

void dump_current() {
  if (DUMPED.exchange(true)) return;
  write_file("page_fuzz-crash.html", CURRENT);
  std::fprintf(stderr, "page_fuzz: input (%zu bytes) written to page_fuzz-crash.html\n", CURRENT.size());
}

void on_signal(int sig) {
  dump_current();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

const engine_shot::FontList& engine_fonts() {
  static const engine_shot::FontList fonts = [] {
    auto parsed = engine_shot::default_fonts();
    return parsed ? std::move(*parsed) : engine_shot::FontList{};
  }();
  return fonts;
}

// The text of every <style> element outside shadow trees and templates.
std::string style_text(const core_dom::Document& doc) {
  std::string css;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    const auto& data = doc.node(n);
    if (const auto* el = data.kind.element(); el && el->tag == "style") {
      for (core_dom::NodeId c : data.children) {
        if (const auto* t = doc.node(c).kind.text()) css += t->text;
      }
      css += '\n';
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) {
      if (!doc.node(*it).kind.is_fragment()) stack.push_back(*it);
    }
  }
  return css;
}

void run_one(const std::string& input) {
  if (input.empty()) return;
  const auto opts = static_cast<std::uint8_t>(input[0]);
  const std::uint32_t width = WIDTHS[opts & 3];
  const bool real_fonts = (opts & 4) != 0;
  core_dom::Document doc = core_html::parse(std::string_view(input).substr(1));
  doc.apply_declarative_shadow_dom();
  const std::string css = style_text(doc);
  static const engine_shot::FontList NO_FONTS;
  const engine_shot::FontList& fonts = real_fonts ? engine_fonts() : NO_FONTS;
  const core_layout::ApproxMeasurer approx;
  const engine_shot::FontMeasurer font_measurer(fonts);
  const core_layout::TextMeasurer& measurer =
      fonts.empty() ? static_cast<const core_layout::TextMeasurer&>(approx) : font_measurer;
  const core_layout::StyledLayout laid = core_layout::cascade_and_layout(doc, css, measurer, static_cast<float>(width));
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  const float bottom = std::ceil(tolvar_tools::content_bottom(laid.root));
  const auto height = static_cast<std::uint32_t>(std::clamp(bottom, 1.0f, MAX_HEIGHT));
  const auto paint_fonts = engine_shot::paint_fonts(fonts);
  const core_paint::raster::Framebuffer frame = core_paint::raster::rasterize_with_fonts(items, width, height, paint_fonts);
  const auto png = core_paint::png::encode_rgba(frame.width, frame.height, frame.pixels);
  if (!png) {
    std::fprintf(stderr, "page_fuzz: cannot encode a %ux%u frame\n", frame.width, frame.height);
    std::abort();
  }
}

std::string read_all(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// A seed or input file (a regular file of at most 64 MiB); empty, with a line
// on standard error, when it cannot be read.
std::string read_seed(const char* path) {
  auto text = core_base::read_regular_file(path, core_base::MAX_PAGE_FILE_BYTES);
  if (!text) {
    std::fprintf(stderr, "page_fuzz: skipped %s\n", text.error().message.c_str());
    return {};
  }
  return std::move(*text);
}

// ---- mutation ----

constexpr std::string_view PROPS[] = {
    "display", "position", "top", "left", "right", "bottom", "width", "height", "min-width", "max-width",
    "min-height", "max-height", "margin", "margin-left", "padding", "padding-top", "border", "border-width",
    "border-radius", "border-style", "border-collapse", "border-spacing", "outline", "outline-offset", "float",
    "clear", "overflow", "overflow-x", "z-index", "opacity", "transform", "transform-origin", "perspective",
    "filter", "backdrop-filter", "box-shadow", "text-shadow", "background", "background-image", "background-size",
    "background-position", "background-repeat", "color", "font-size", "font-family", "font-weight", "font",
    "line-height", "letter-spacing", "word-spacing", "text-indent", "text-align", "white-space", "word-break",
    "text-decoration", "text-transform", "vertical-align", "list-style", "list-style-type", "counter-reset",
    "counter-increment", "counter-set", "content", "quotes", "columns", "column-count", "column-width",
    "column-gap", "column-rule", "column-span", "flex", "flex-direction", "flex-wrap", "flex-basis", "order",
    "gap", "justify-content", "align-items", "align-self", "grid-template-columns", "grid-template-rows",
    "grid-template-areas", "grid-area", "grid-column", "grid-row", "grid-auto-flow", "grid-auto-rows",
    "table-layout", "caption-side", "aspect-ratio", "box-sizing", "clip-path", "mask-image", "tab-size",
    "writing-mode", "container-type"};

constexpr std::string_view VALUES[] = {
    "1e39px", "-1e39px", "-0", "0", "nan", "NaN", "calc(nan*1px)", "calc(infinity*1px)", "calc(-infinity*1px)",
    "1e-39px", "3.4e38px", "99999999px", "2147483647px", "-2147483648px", "100%", "1e9%", "-50%", "100vw",
    "1e6em", "1e30rem", "calc(100% - 1e39px)", "calc(calc(calc(calc(calc(1px*2)*2)*2)*2)*2)",
    "calc(1px/0)", "calc(0px/0)", "min(1px, nan*1px)", "max(1e39px,1px)", "clamp(1px, 1e39px, -1px)",
    "var(--a)", "var(--a) var(--a) var(--a) var(--a)", "var(--x, var(--y, var(--z, 1px)))",
    "linear-gradient(red, blue)", "linear-gradient(1e39deg, red 0%, blue -1e39%)",
    "radial-gradient(circle 1e39px, red, blue)", "repeating-linear-gradient(red 0, blue 0)",
    "repeating-radial-gradient(red 0px, blue 1e-30px)", "conic-gradient(red, blue)",
    "repeating-conic-gradient(red 0deg, blue 0.0001deg)", "rotate(1e39deg)", "scale(0)", "scale(1e39)",
    "scale(nan)", "matrix(0,0,0,0,0,0)", "matrix(1e39,0,0,1e39,0,0)", "translate(1e39px,1e39px)",
    "skew(90deg)", "perspective(0)", "rotate3d(1,1,1,45deg)", "matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,0)",
    "block", "inline", "inline-block", "flex", "inline-flex", "grid", "inline-grid", "table", "table-row",
    "table-cell", "table-caption", "table-column", "table-row-group", "list-item", "contents", "none",
    "flow-root", "ruby", "run-in", "absolute", "fixed", "sticky", "relative", "repeat(1000000, 1px)",
    "repeat(auto-fill, 0px)", "repeat(auto-fill, minmax(0, 1fr))", "repeat(99999, 1fr)", "1fr 1e39fr",
    "subgrid", "\"a b\" \"c d\"", "span 100000", "1 / -1", "-100000 / 100000", "99999", "1000000",
    "counter(c)", "counters(c, \".\")", "counter(c, upper-roman)", "\"\\\"\" attr(x)", "open-quote",
    "c 2147483647", "c -2147483648", "c 1e39", "blur(1e39px)", "blur(100px)", "drop-shadow(1e39px 0 10px red)",
    "0 0 1e39px red", "0 0 500px 500px red", "inset 0 0 1e9px red", "1e39px solid red", "100px double blue",
    "1e39", "-1", "0.0000001", "auto", "min-content", "max-content", "fit-content(1e39px)", "inherit",
    "initial", "unset", "revert", "url(x)", "image-set(url(x) 1x)", "1e39/1", "0/0", "pre", "pre-wrap",
    "break-all", "vertical-rl", "uppercase", "decimal-leading-zero", "inside", "upper-roman", "size"};

constexpr std::string_view TAGS[] = {
    "<table>", "</table>", "<tr>", "<td colspan=1000>", "<td rowspan=65535>", "<td>", "</td>", "<th>",
    "<caption>", "<colgroup span=1000>", "<col span=99999>", "<thead>", "<tbody>", "<tfoot>", "<svg>",
    "</svg>", "<svg width=1e39 height=1e39 viewBox='0 0 0 0'>", "<rect width=1e39 height=10 fill=red>",
    "<circle r=1e30>", "<path d='M0 0L1e39 1e39Z'>", "<math>", "<img>", "<img width=1e9 height=1e9>",
    "<img src=x alt=alt>", "<video width=100000>", "<iframe>", "<object>", "<embed>", "<input>",
    "<input type=checkbox>", "<input type=range>", "<input size=1000000>", "<textarea rows=1000000 cols=9>",
    "<select size=100000><option>a<option>b</select>", "<button>", "<progress value=1e39 max=0>",
    "<meter value=nan>", "<ul>", "<ol start=-2147483648>", "<ol reversed start=2147483647>", "<li value=1e39>",
    "<li>", "<dl><dt>t<dd>d</dl>", "<details open>", "<summary>", "</details>", "<details>", "<fieldset>",
    "<legend>", "<form>", "<br>", "<hr>", "<wbr>", "<pre>", "<p>", "</p>", "<div>", "</div>",
    "<span>", "</span>", "<b>", "<ruby>a<rt>b</rt></ruby>", "<template shadowrootmode=open>", "<marquee>"};

constexpr std::string_view WORDS[] = {
    "x", "hello world ", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80", "\xd8\xa7\xd9\x84\xd8\xb9",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "&nbsp;", "\t\n", "&#x202e;", "\xcc\x81\xcc\x81",
    "\xef\xbf\xbf", "-"};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t next() { return rng_(); }
  template <class A>
  std::string_view pick(const A& a) {
    return a[rng_() % std::size(a)];
  }

  std::string decl() {
    std::string d;
    if (rng_() % 6 == 0) {
      d = "--";
      d += static_cast<char>('a' + rng_() % 3);
    } else {
      d = pick(PROPS);
    }
    d += ':';
    int n = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < n; ++i) {
      if (i) d += ' ';
      d += pick(VALUES);
    }
    if (rng_() % 8 == 0) d += "!important";
    d += ';';
    return d;
  }

  std::string rule() {
    static constexpr std::string_view SELECTORS[] = {
        "*", "div", "td", "li", "p::before", "p::after", "li::marker", "span", "table", ":root", "body",
        "svg", "div:nth-child(2n+1)", "::first-line", "::first-letter", "details > summary"};
    std::string r(pick(SELECTORS));
    r += '{';
    int n = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) r += decl();
    r += '}';
    if (rng_() % 10 == 0) r = "@media (min-width: 0) {" + r + "}";
    if (rng_() % 12 == 0) r = "@container (min-width: 10px) {" + r + "}";
    return r;
  }

  // A place right after a '{' or ';' in the text, or nothing.
  std::size_t find_after(const std::string& s, std::string_view chars) {
    if (s.empty()) return std::string::npos;
    std::size_t start = rng_() % s.size();
    std::size_t p = s.find_first_of(chars, start);
    if (p == std::string::npos) p = s.find_first_of(chars);
    return p == std::string::npos ? p : p + 1;
  }

  void mutate(std::string& s, const std::vector<std::string>& pool) {
    int edits = 1 + static_cast<int>(rng_() % 6);
    for (int e = 0; e < edits; ++e) {
      std::size_t pos = 1 + (s.size() <= 1 ? 0 : rng_() % s.size());
      if (pos > s.size()) pos = s.size();
      switch (rng_() % 12) {
        case 0:
        case 1: {  // a declaration inside an existing rule or style attribute
          std::size_t p = find_after(s, "{;\"");
          s.insert(p == std::string::npos ? pos : p, decl());
          break;
        }
        case 2: {
          s.insert(pos, "<style>" + rule() + "</style>");
          break;
        }
        case 3: {
          std::size_t p = s.find("</style>");
          if (p != std::string::npos) s.insert(p, rule());
          else s.insert(pos, "<style>" + rule() + "</style>");
          break;
        }
        case 4: {
          std::string t(pick(TAGS));
          if (t.size() > 2 && t[1] != '/' && rng_() % 2) t.insert(t.size() - 1, " style=\"" + decl() + decl() + "\"");
          s.insert(pos, t);
          break;
        }
        case 5: s.insert(pos, pick(WORDS)); break;
        case 6:
          if (pos < s.size()) s.erase(pos, 1 + rng_() % 16);
          break;
        case 7:
          if (pos < s.size()) s[pos] = static_cast<char>(rng_());
          break;
        case 8: {
          const std::string& other = pool[rng_() % pool.size()];
          if (other.size() > 1) {
            std::size_t a = 1 + rng_() % (other.size() - 1);
            s.insert(pos, other.substr(a, 1 + rng_() % 256));
          }
          break;
        }
        case 9: {  // duplicate a stretch to grow nesting and repetition
          if (s.size() > 2) {
            std::size_t a = 1 + rng_() % (s.size() - 1);
            std::string piece = s.substr(a, 1 + rng_() % 64);
            int times = 1 + static_cast<int>(rng_() % 16);
            std::string rep;
            for (int i = 0; i < times; ++i) rep += piece;
            s.insert(pos, rep);
          }
          break;
        }
        case 10: {  // replace a number in the text by a hostile one
          static constexpr std::string_view NUMS[] = {
              "1e39", "-1e39", "-0", "nan", "99999999", "2147483648", "1e-40", "0", "65536", "-1"};
          std::size_t p = s.find_first_of("0123456789", pos);
          if (p != std::string::npos) {
            std::size_t q = s.find_first_not_of("0123456789.", p);
            s.replace(p, (q == std::string::npos ? s.size() : q) - p, pick(NUMS));
          }
          break;
        }
        default:
          s[0] = static_cast<char>(rng_());
          break;
      }
    }
    if (s.size() > (1u << 16)) s.resize(1u << 16);
  }

 private:
  std::mt19937_64 rng_;
};

// Watchdog state: when the input being run started (0 between inputs), in
// wall time and in processor time of the thread running it.
std::atomic<std::int64_t> RUN_START_MS{0};
std::atomic<std::int64_t> RUN_START_CPU_MS{0};
std::atomic<bool> RUN_CLOCK_KNOWN{false};
clockid_t RUN_CLOCK{};
std::mutex CURRENT_LOCK;

// An input is a hang past HANG_MS of its thread's processor time (so that a
// loaded machine or a sanitizer's slowdown does not count against it), or past
// HANG_WALL_MS of wall time (an input that blocks instead of spinning).
constexpr std::int64_t HANG_MS = 10000;
constexpr std::int64_t HANG_WALL_MS = 60000;
constexpr std::uint64_t MAX_RSS_BYTES = std::uint64_t{2} << 30;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Processor time of the thread that runs the inputs, in ms; 0 when unknown.
std::int64_t run_cpu_ms() {
  if (!RUN_CLOCK_KNOWN.load()) return 0;
  timespec t{};
  if (::clock_gettime(RUN_CLOCK, &t) != 0) return 0;
  return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The process's resident set size, from /proc/self/statm; 0 when unknown.
std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Keeps the current input as `file` and ends the process with `code`.
[[noreturn]] void resource_finding(const char* file, const char* what, int code) {
  std::lock_guard<std::mutex> g(CURRENT_LOCK);
  write_file(file, CURRENT);
  std::fprintf(stderr, "page_fuzz: input (%zu bytes) %s, written to %s\n", CURRENT.size(), what, file);
  std::_Exit(code);
}

// Starts the resource oracle: checks the running input's time and the
// process's memory ten times a second.
void start_watchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::int64_t start = RUN_START_MS.load();
      if (start != 0 && run_cpu_ms() - RUN_START_CPU_MS.load() > HANG_MS)
        resource_finding("page_fuzz-hang.html", "ran over 10 s of processor time", 3);
      if (start != 0 && now_ms() - start > HANG_WALL_MS) resource_finding("page_fuzz-hang.html", "ran over 60 s", 3);
      if (resident_bytes() > MAX_RSS_BYTES) resource_finding("page_fuzz-memory.html", "used over 2 GiB", 4);
    }
  }).detach();
}

// Runs one input under the watchdog.
void run_watched(const std::string& input) {
  {
    std::lock_guard<std::mutex> g(CURRENT_LOCK);
    CURRENT = input;
  }
  if (!RUN_CLOCK_KNOWN.load() && ::pthread_getcpuclockid(::pthread_self(), &RUN_CLOCK) == 0) RUN_CLOCK_KNOWN.store(true);
  RUN_START_CPU_MS.store(run_cpu_ms());
  RUN_START_MS.store(now_ms());
  run_one(input);
  RUN_START_MS.store(0);
}

int mutate(double seconds, std::uint64_t rng_seed, const std::vector<std::string>& seeds) {
  std::vector<std::string> pool;
  for (const auto& s : seeds) pool.push_back(std::string(1, '\0') + s);
  if (pool.empty()) pool.push_back(std::string(1, '\0') + "<!doctype html><style>div{}</style><div>x</div>");
  Mutator m(rng_seed);
  start_watchdog();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0, slow = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string s = pool[m.next() % pool.size()];
    m.mutate(s, pool);
    const std::int64_t t0 = now_ms();
    run_watched(s);
    const std::int64_t took = now_ms() - t0;
    if (took > 2000) {
      const std::string name = "page_fuzz-slow-" + std::to_string(slow++) + ".html";
      write_file(name.c_str(), s);
      std::printf("page_fuzz: slow input (%lld ms, %zu bytes) kept as %s\n", static_cast<long long>(took), s.size(),
                  name.c_str());
      std::fflush(stdout);
    }
    ++runs;
    if (m.next() % 8 == 0) {
      if (pool.size() < 4096) pool.push_back(std::move(s));
      else pool[m.next() % pool.size()] = std::move(s);
    }
    if (runs % 1000 == 0) {
      std::printf("page_fuzz: %zu inputs\n", runs);
      std::fflush(stdout);
    }
  }
  std::printf("page_fuzz: %zu inputs in %.0f s, %zu slow, no failure\n", runs, seconds, slow);
  return 0;
}

int emit(std::size_t count, std::uint64_t rng_seed, const std::string& dir, const std::vector<std::string>& seeds) {
  std::vector<std::string> pool;
  for (const auto& s : seeds) pool.push_back(std::string(1, '\0') + s);
  if (pool.empty()) pool.push_back(std::string(1, '\0') + "<!doctype html><style>div{}</style><div>x</div>");
  Mutator m(rng_seed);
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = pool[m.next() % pool.size()];
    m.mutate(s, pool);
    char name[32];
    std::snprintf(name, sizeof name, "/%06zu.html", i);
    write_file((dir + name).c_str(), s);
    if (m.next() % 8 == 0 && pool.size() < 4096) pool.push_back(std::move(s));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(dump_current);
  std::signal(SIGABRT, on_signal);
  std::signal(SIGSEGV, on_signal);
  if (argc >= 4 && std::string_view(argv[1]) == "--mutate") {
    std::vector<std::string> seeds;
    for (int i = 4; i < argc; ++i) {
      seeds.push_back(read_seed(argv[i]));
    }
    return mutate(std::atof(argv[2]), std::strtoull(argv[3], nullptr, 10), seeds);
  }
  if (argc >= 5 && std::string_view(argv[1]) == "--emit") {
    std::vector<std::string> seeds;
    for (int i = 5; i < argc; ++i) {
      seeds.push_back(read_seed(argv[i]));
    }
    return emit(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), argv[4], seeds);
  }
  start_watchdog();
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) run_watched(read_seed(argv[i]));
    return 0;
  }
  run_watched(read_all(std::cin));
  return 0;
}
