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
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_html/parser.h"
#include "fuzz_mutate.h"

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

// Markup pieces spliced into inputs by the mutator.
constexpr std::array<std::string_view, 40> PIECES = {
    "<table>", "</table>", "<tr>",       "<td>",        "</td>",       "<caption>",     "<colgroup>", "<col>",
    "<b>",     "</b>",     "<a href=x>", "</a>",        "<p>",         "</p>",          "<div>",      "</div>",
    "<svg>",   "</svg>",   "<math>",     "<mi>",        "<annotation-xml encoding=text/html>", "<foreignObject>",
    "<select>", "</select>", "<option>", "<optgroup>", "<selectedcontent>", "<template>", "</template>",
    "<frameset>", "<frame>", "<textarea>", "<pre>\n",  "<!DOCTYPE html>", "<!--x-->", "<nobr>", "<form>",
    "</form>", "<font color=red>", std::string_view{"\0", 1}};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> default_pool;
  for (auto p : PIECES) default_pool.emplace_back(std::string(1, '\0') + std::string(p));
  return tolvar_tools::fuzz_main("html_parse_fuzz", argc, argv, std::move(default_pool), PIECES, run_one);
}
