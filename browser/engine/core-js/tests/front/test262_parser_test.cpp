// Conformance runner over the test262 parser tests (pass/, fail/, early/; one
// parsing mode, so .module.js files too). Every file must run through
// parse_program without a crash or hang. Of pass/, the accepted count must hold
// the floor, and every rejected file must be listed in the departures file with
// its error and the rule behind it. fail/ and early/ are reported only: this
// parser performs no semantic checks and accepts a superset of the language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core_js/front/parser.h"
#include "core_js/front/super_desugar.h"

namespace core_js::parser {
namespace {

namespace fs = std::filesystem;

// Raise when more files pass; never lower it to hide a regression. (It went from
// 949 to 929 when statements began to need ";" or a line break between them: the
// files that left were accepted only as two statements on one line, after the
// literal, identifier-escape and let departures listed for them.)
constexpr int PASS_FLOOR = 965;

const fs::path SUITE = fs::path(TOLVAR_SHARED_DIR) / "conformance" / "test262-parser";

std::vector<fs::path> files_in(const char* folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(SUITE / folder, ec)) {
    if (e.path().extension() == ".js") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Error text without the " (near: ...)" context.
std::string bare_error(const std::string& e) { return e.substr(0, e.rfind(" (near: ")); }

std::map<std::string, std::string> departures() {
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(TOLVAR_TEST_DIR) + "/test262_parser_departures.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    const auto tab2 = line.find('\t', tab + 1);
    if (tab == std::string::npos || tab2 == std::string::npos) continue;
    out[line.substr(0, tab)] = line.substr(tab + 1, tab2 - tab - 1);
  }
  return out;
}

TEST(Test262ParserTest, PassFilesAreAcceptedOrListedAsDepartures) {
  const auto files = files_in("pass");
  if (files.empty()) GTEST_SKIP() << "no test262-parser files under " << SUITE;
  const auto known = departures();
  int passed = 0, failed = 0;
  for (const auto& f : files) {
    const auto result = parse_program(read_file(f));
    const std::string name = f.filename().string();
    if (result) {
      ++passed;
      if (known.count(name)) std::printf("now accepted, remove from departures: %s\n", name.c_str());
      continue;
    }
    ++failed;
    auto it = known.find(name);
    EXPECT_TRUE(it != known.end()) << "rejected and not a listed departure: " << name << ": " << result.error();
    if (it != known.end()) {
      EXPECT_EQ(it->second, bare_error(result.error())) << name;
    }
  }
  std::printf("test262-parser pass/: %d passed, %d failed\n", passed, failed);
  EXPECT_GE(passed, PASS_FLOOR);
  EXPECT_GE(passed * 100, static_cast<int>(files.size()) * 85);
}

TEST(Test262ParserTest, FailAndEarlyFilesRunWithoutCrashing) {
  for (const char* folder : {"fail", "early"}) {
    const auto files = files_in(folder);
    int rejected = 0;
    for (const auto& f : files) {
      const auto result = parse_program(read_file(f));
      if (!result) {
        ++rejected;
        EXPECT_FALSE(result.error().empty()) << f;
      }
    }
    std::printf("test262-parser %s/: %d rejected, %d accepted\n", folder, rejected,
                static_cast<int>(files.size()) - rejected);
  }
}

// mentions_super walks the tree; it must answer exactly as rendering, rewriting a
// copy against a probe target and rendering again would.
TEST(Test262ParserTest, MentionsSuperAgreesWithRenderAndCompare) {
  static const Expr probe = ast::ident("\x01probe");
  int bodies = 0;
  for (const auto& f : files_in("pass")) {
    auto program = parse_program(read_file(f));
    if (!program) continue;
    for (const Stmt& s : *program) {
      Stmt copy = s;
      const std::string before = ast::debug_text(copy);
      super_desugar::rw_stmt(copy, probe);
      const bool changed = ast::debug_text(copy) != before;
      EXPECT_EQ(super_desugar::mentions_super(StmtList{s}), changed) << f << ": " << before.substr(0, 200);
      bodies += changed;
    }
  }
  EXPECT_GT(bodies, 0);
}

}  // namespace
}  // namespace core_js::parser
