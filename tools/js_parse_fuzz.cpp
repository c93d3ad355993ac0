// js_parse_fuzz: feeds inputs to core_js::parser::parse_program (and so to the
// lexer) and checks that it answers: a crash, a sanitizer report or an input that
// takes too long ends the process abnormally.
//
//   js_parse_fuzz FILE...                    run each file once
//   js_parse_fuzz < FILE                     run standard input once (an AFL++ harness)
//   js_parse_fuzz --mutate SECS [SEED|DIR...] random mutations of the seeds (files,
//                                            or every .js file below a folder) for SECS
//                                            seconds; inputs are capped at 64 KB and any
//                                            input that takes over a second is written
//                                            to js_parse_fuzz_slow.js and reported
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/front/parser.h"

void js_fuzz_compile_check(const core_js::ast::StmtList& program);  // js_fuzz_compile_check.cpp

namespace {

constexpr std::size_t INPUT_CAP = 64 * 1024;

std::string read_all(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

double run_once(const std::string& input) {
  const auto t0 = std::chrono::steady_clock::now();
  auto program = core_js::parser::parse_program(input);
  if (!program && program.error().empty()) {
    std::fputs("js_parse_fuzz: empty error text\n", stderr);
    std::abort();
  }
  if (program) js_fuzz_compile_check(*program);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Fragments that steer mutations towards the lexer's and parser's hard spots.
const char* const SNIPPETS[] = {
    "(", ")", "[", "]", "{", "}", "`", "${", "/", "/=", "/*", "*/", "//", "\n", "\r\n", "\\", "'", "\"",
    "=>", "...", "?.", "??", "**", "class ", "extends ", "super", "super.", "super(", "static ", "get ",
    "set ", "async ", "await ", "yield ", "function ", "function* ", "let ", "const ", "var ", "for (",
    " of ", " in ", "if (", "else ", "return ", "new ", "new.target", "import ", "export ", "default ",
    "#x", "0x", "1e", "n", "\\u{", "\\x", "= ", ", ", ";", ":", "?", "undefined", "0.5", "1_0",
};

std::string mutate_once(std::mt19937_64& rng, const std::vector<std::string>& pool) {
  std::string s = pool[rng() % pool.size()];
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int k = 0; k < steps; ++k) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng());
        break;
      case 1:  // insert a snippet
        s.insert(at, SNIPPETS[rng() % std::size(SNIPPETS)]);
        break;
      case 2: {  // delete a range
        if (s.empty()) break;
        const std::size_t len = 1 + rng() % 16;
        s.erase(at < s.size() ? at : s.size() - 1, len);
        break;
      }
      case 3: {  // splice from another input
        const std::string& other = pool[rng() % pool.size()];
        if (other.empty()) break;
        const std::size_t from = rng() % other.size();
        s.insert(at, other.substr(from, 1 + rng() % 256));
        break;
      }
      case 4: {  // repeat a snippet many times (deep nesting, long chains)
        const std::string piece = SNIPPETS[rng() % std::size(SNIPPETS)];
        std::string run;
        const std::size_t times = 1 + rng() % 4000;
        for (std::size_t i = 0; i < times && run.size() < INPUT_CAP; ++i) run += piece;
        s.insert(at, run);
        break;
      }
      default: {  // duplicate a range of the input itself
        if (s.empty()) break;
        const std::size_t from = rng() % s.size();
        s.insert(at, s.substr(from, 1 + rng() % 512));
      }
    }
  }
  if (s.size() > INPUT_CAP) s.resize(INPUT_CAP);
  return s;
}

std::vector<std::string> load_seeds(int argc, char** argv, int first) {
  std::vector<std::string> seeds;
  namespace fs = std::filesystem;
  for (int i = first; i < argc; ++i) {
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (auto it = fs::recursive_directory_iterator(argv[i], ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".js") {
          std::ifstream in(it->path(), std::ios::binary);
          seeds.push_back(read_all(in));
        }
      }
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      seeds.push_back(read_all(in));
    }
  }
  if (seeds.empty()) seeds = {"var a = [1, {b: `x${y}`}]; class C extends D { m() { return super.m(); } }"};
  return seeds;
}

int mutate(double seconds, const std::vector<std::string>& seeds) {
  std::mt19937_64 rng(0x7017a5);
  std::vector<std::string> pool = seeds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  double slowest = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input = mutate_once(rng, pool);
    const double t = run_once(input);
    ++runs;
    if (t > slowest) slowest = t;
    if (t > 1.0) {
      std::ofstream("js_parse_fuzz_slow.js", std::ios::binary) << input;
      std::fprintf(stderr, "js_parse_fuzz: an input of %zu bytes took %.2f s (js_parse_fuzz_slow.js)\n", input.size(), t);
      return 1;
    }
    if (pool.size() < 4096 && rng() % 16 == 0) pool.push_back(std::move(input));
  }
  std::printf("js_parse_fuzz: %zu inputs from %zu seeds in %.0f s, slowest %.3f s\n", runs, seeds.size(), seconds,
              slowest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") return mutate(std::atof(argv[2]), load_seeds(argc, argv, 3));
  if (argc == 1) {
    run_once(read_all(std::cin));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    run_once(read_all(in));
  }
  return 0;
}
