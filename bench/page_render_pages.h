#pragma once
// The pages of the page-render benchmarks: one real documentation page (when
// Debian's python3-doc is installed) and the synthetic page (bench/pages:
// a head, then one section repeated 1, 10, 100 and 1,000 times).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tolvar_bench {

struct BenchPage {
  std::string label;
  std::string path;
};

inline constexpr const char* REAL_PAGE = "/usr/share/doc/python3/html/library/textwrap.html";
inline constexpr int SYNTHETIC_COPIES[] = {1, 10, 100, 1000};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the synthetic pages into `dir` (created) and lists every page.
inline std::vector<BenchPage> write_bench_pages(const std::filesystem::path& dir) {
  std::vector<BenchPage> out;
  std::error_code ec;
  if (std::filesystem::exists(REAL_PAGE, ec)) out.push_back({"real: textwrap.html", REAL_PAGE});
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path src = TOLVAR_BENCH_PAGES;
  const std::string head = read_text(src / "synthetic-head.html");
  const std::string section = read_text(src / "synthetic-section.html");
  for (const int n : SYNTHETIC_COPIES) {
    const auto path = dir / ("synthetic-" + std::to_string(n) + ".html");
    std::ofstream f(path, std::ios::binary);
    f << head;
    for (int i = 0; i < n; ++i) f << section;
    f << "</body></html>\n";
    out.push_back({"synthetic x" + std::to_string(n), path.string()});
  }
  return out;
}

}  // namespace tolvar_bench
