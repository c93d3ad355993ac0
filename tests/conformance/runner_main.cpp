// html5lib-runner: runs html5lib tokenizer (.test) and tree-construction (.dat)
// files and prints "N passed, M failed" per file and in total.
//
//   html5lib-runner [--min-pass N] [--departures FILE] [--verbose] [PATH...]
//
// PATH is a test file or a directory searched recursively; the default is the
// shared html5lib folder. Failing cases are listed one a line ("FAIL", or
// "DEPARTURE" when the departures file names them); --verbose adds the expected
// and actual output. Exit status: 0, or 1 when fewer than N cases passed, or 2
// for a usage error or a path that cannot be read.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "departures.h"
#include "html5lib_tokenizer_format.h"
#include "html5lib_tree_format.h"
#include "suite.h"
#include "tokenizer_suite.h"
#include "tree_suite.h"

namespace fs = std::filesystem;
using conformance::CaseResult;

namespace {

// Tally for one file; main adds these up into the total.
struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;

  void add(const Counts& o) {
    passed += o.passed;
    failed += o.failed;
    skipped += o.skipped;
  }
  // Skipped cases are mentioned only when there are some, as in "3 passed, 1 failed, 2 skipped".
  std::string text() const {
    std::string s = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (skipped) s += ", " + std::to_string(skipped) + " skipped";
    return s;
  }
};

// Binary mode hands the bytes on unchanged, since line endings and control characters are part of
// what the tests check. An empty file reads as an empty string and still succeeds.
bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Filters directory searches only. A file named on the command line is run whatever its extension.
bool is_test_file(const fs::path& p) { return p.extension() == ".test" || p.extension() == ".dat"; }

// The name a file is reported under: its folder and file name.
std::string label_of(const fs::path& p) {
  // This text is also the key for the departures lookup, so changing its form would stop existing
  // entries from matching. "html5lib/tokenizer/test3.test" gives "tokenizer/test3.test"; a bare
  // file name stays as it is.
  fs::path parent = p.parent_path().filename();
  return parent.empty() ? p.filename().string() : (parent / p.filename()).string();
}

// Filled by main from the command line, then only read.
struct Options {
  std::size_t min_pass = 0;
  bool verbose = false;
  std::vector<conformance::Departure> departures;
  std::vector<fs::path> paths;
};

// Counts one result and prints it unless it passed. Skipped cases are shown only with --verbose.
void report(const std::string& label, const CaseResult& r, const Options& opt, Counts& counts) {
  switch (r.status) {
    case CaseResult::Status::Passed: ++counts.passed; return;
    case CaseResult::Status::Skipped:
      ++counts.skipped;
      if (opt.verbose) {
        std::cout << "SKIP " << label << ": " << r.description
                  << (r.variant.empty() ? "" : " [" + r.variant + "]") << ": " << r.detail << "\n";
      }
      return;
    case CaseResult::Status::Failed: break;
  }
  // A departure counts as a failure too; only the printed word and the added reason differ.
  ++counts.failed;
  // The variant is not part of the lookup, so one entry covers every initial state of a tokenizer
  // test.
  const auto* dep = conformance::find_departure(opt.departures, label, r.description);
  std::cout << (dep ? "DEPARTURE " : "FAIL ") << label << ": " << r.description
            << (r.variant.empty() ? "" : " [" + r.variant + "]");
  if (dep) std::cout << " (" << dep->reason << ")";
  std::cout << "\n";
  if (opt.verbose) std::cout << "    " << r.detail << "\n";
}

// Runs one file and prints its summary line. A file that cannot be read or parsed counts as one
// failure, and the run goes on with the next file.
Counts run_file(const fs::path& path, const Options& opt) {
  Counts counts;
  std::string label = label_of(path);
  std::string text;
  if (!read_file(path, text)) {
    std::cerr << "html5lib-runner: cannot read " << path.string() << "\n";
    ++counts.failed;
    std::cout << label << ": " << counts.text() << "\n";
    return counts;
  }
  if (path.extension() == ".test") {
    std::string error;
    auto file = conformance::parse_tokenizer_file(text, error);
    if (!file) {
      std::cerr << "html5lib-runner: " << path.string() << ": " << error << "\n";
      ++counts.failed;
    } else {
      for (const auto& test : file->tests) {
        // A tokenizer test yields one result for each of its initial states, so the counts are of
        // runs and can exceed the number of tests in the file.
        for (const auto& r : conformance::run_tokenizer_test(test)) report(label, r, opt, counts);
      }
    }
  } else {
    // Every extension other than .test is read as a tree-construction file, which yields one
    // result a test.
    for (const auto& test : conformance::parse_tree_file(text)) {
      report(label, conformance::run_tree_test(test), opt, counts);
    }
  }
  std::cout << label << ": " << counts.text() << "\n";
  return counts;
}

// Returns the exit status, so that main can write `return usage()`.
int usage() {
  std::cerr << "usage: html5lib-runner [--min-pass N] [--departures FILE] [--verbose] [PATH...]\n";
  return 2;
}

}  // namespace

// Reads the options, expands the paths into a list of files, runs them in order and compares the
// total with the required minimum.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given last without its value fails this test and falls through to the "--" branch,
    // which prints the usage.
    if (arg == "--min-pass" && i + 1 < argc) {
      std::string n = argv[++i];
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), opt.min_pass);
      // The whole argument must be a number: "12x" stops at the x, and "-1" is refused because the
      // target is unsigned.
      if (ec != std::errc() || end != n.data() + n.size()) return usage();
    } else if (arg == "--departures" && i + 1 < argc) {
      std::string text;
      std::string error;
      if (!read_file(argv[++i], text)) {
        std::cerr << "html5lib-runner: cannot read " << argv[i] << "\n";
        return 2;
      }
      auto list = conformance::parse_departures(text, error);
      if (!list) {
        std::cerr << "html5lib-runner: " << argv[i] << ": " << error << "\n";
        return 2;
      }
      // A second --departures replaces the first list; the two are not merged.
      opt.departures = std::move(*list);
    } else if (arg == "--verbose") {
      opt.verbose = true;
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      opt.paths.emplace_back(arg);
    }
  }
  // The macro must expand to a string literal, as it is joined with the next literal at compile
  // time.
  if (opt.paths.empty()) opt.paths.emplace_back(TOLVAR_SHARED_DIR "/conformance/html5lib/");

  // All paths are resolved before the first file runs, so a mistyped one ends the program before
  // any test output.
  std::vector<fs::path> files;
  for (const auto& p : opt.paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> found;
      for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file(ec) && is_test_file(it->path())) found.push_back(it->path());
      }
      // Directory order is unspecified, so sorting keeps reports comparable between runs. Each
      // path is sorted by itself, which preserves the order given on the command line.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::cerr << "html5lib-runner: no such file or directory: " << p.string() << "\n";
      return 2;
    }
  }

  Counts total;
  for (const auto& f : files) total.add(run_file(f, opt));
  std::cout << total.text() << "\n";
  // Failures alone do not change the exit status. With --min-pass 100, 99 passes return 1; the
  // default of 0 can never trigger this.
  if (total.passed < opt.min_pass) {
    std::cerr << "html5lib-runner: " << total.passed << " passed, below the floor of " << opt.min_pass << "\n";
    return 1;
  }
  return 0;
}
