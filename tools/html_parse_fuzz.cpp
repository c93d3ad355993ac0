// html_parse_fuzz: feeds inputs to core_html::parse and core_html::parse_fragment
// and checks the resulting tree is well formed (parent links match child lists,
// every node is reached once). Any crash, sanitizer report or broken tree ends
// the process abnormally.
//
//   html_parse_fuzz FILE...                 run each file once
//   html_parse_fuzz < FILE                  run standard input once (the AFL++ harness:
//                                           build with CXX=afl-g++ and AFL_USE_ASAN=1)
//   html_parse_fuzz --mutate SECS [SEED...] random mutations of the seed files
//                                           (or of built-in snippets) for SECS seconds
//
// The first input byte picks the entry point: a whole document, or a fragment
// in one of a few contexts that exercise different insertion modes.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_html/lib.h"

namespace {

struct Context {
  const char* name;
  std::uint8_t ns;
};
constexpr std::array<Context, 12> CONTEXTS = {{{"div", 0},
                                               {"td", 0},
                                               {"tr", 0},
                                               {"table", 0},
                                               {"select", 0},
                                               {"template", 0},
                                               {"textarea", 0},
                                               {"html", 0},
                                               {"svg", 1},
                                               {"foreignObject", 1},
                                               {"math", 2},
                                               {"annotation-xml", 2}}};

void check(const core_dom::Document& doc) {
  std::vector<std::size_t> seen(doc.size(), 0);
  std::vector<core_dom::NodeId> work{doc.root()};
  while (!work.empty()) {
    core_dom::NodeId id = work.back();
    work.pop_back();
    if (!doc.contains(id) || seen[id.index]++) {
      std::fprintf(stderr, "html_parse_fuzz: node %zu reached twice or unknown\n", id.index);
      std::abort();
    }
    for (core_dom::NodeId k : doc.node(id).children) {
      if (doc.node(k).parent != id) {
        std::fprintf(stderr, "html_parse_fuzz: node %zu has a wrong parent link\n", k.index);
        std::abort();
      }
      work.push_back(k);
    }
  }
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::uint8_t pick = data[0];
  if (pick < 128) {
    check(core_html::parse(text));
  } else {
    const Context& c = CONTEXTS[pick % CONTEXTS.size()];
    core_dom::Document d = core_html::parse_fragment(text, c.name, c.ns);
    check(d);
    if (!core_html::fragment_root(d)) std::abort();
  }
}

std::string read_all(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// Markup pieces spliced into inputs by the mutator.
constexpr std::array<std::string_view, 40> PIECES = {
    "<table>", "</table>", "<tr>",       "<td>",        "</td>",       "<caption>",     "<colgroup>", "<col>",
    "<b>",     "</b>",     "<a href=x>", "</a>",        "<p>",         "</p>",          "<div>",      "</div>",
    "<svg>",   "</svg>",   "<math>",     "<mi>",        "<annotation-xml encoding=text/html>", "<foreignObject>",
    "<select>", "</select>", "<option>", "<optgroup>", "<selectedcontent>", "<template>", "</template>",
    "<frameset>", "<frame>", "<textarea>", "<pre>\n",  "<!DOCTYPE html>", "<!--x-->", "<nobr>", "<form>",
    "</form>", "<font color=red>", std::string_view{"\0", 1}};

int mutate(double seconds, const std::vector<std::string>& seeds_in) {
  std::vector<std::string> pool = seeds_in;
  if (pool.empty()) {
    for (auto p : PIECES) pool.emplace_back(std::string(1, '\0') + std::string(p));
  }
  std::mt19937_64 rng(12345);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int batch = 0; batch < 64; ++batch) {
      std::string s = pool[rng() % pool.size()];
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
          case 0: s.insert(pos, PIECES[rng() % PIECES.size()]); break;
          case 1:
            if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8);
            break;
          case 2:
            if (pos < s.size()) s[pos] = static_cast<char>(rng());
            break;
          case 3: {
            const std::string& other = pool[rng() % pool.size()];
            if (!other.empty()) {
              std::size_t a = rng() % other.size();
              s.insert(pos, other.substr(a, 1 + rng() % 64));
            }
            break;
          }
          default:
            if (s.empty()) s.push_back('\0');
            s[0] = static_cast<char>(rng());
            break;
        }
      }
      if (s.size() > 1 << 16) s.resize(1 << 16);
      run_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
      ++runs;
      if (rng() % 16 == 0 && pool.size() < 4096) pool.push_back(std::move(s));
    }
  }
  std::printf("html_parse_fuzz: %zu inputs in %.0f s, no failure\n", runs, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") {
    std::vector<std::string> seeds;
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      seeds.push_back(read_all(in));
    }
    return mutate(std::atof(argv[2]), seeds);
  }
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::string s = read_all(in);
      run_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    return 0;
  }
  std::string s = read_all(std::cin);
  run_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  return 0;
}
