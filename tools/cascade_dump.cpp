// cascade-dump FILE.html [WIDTH]: parses a local HTML file, cascades it with
// its own style sheets at WIDTH CSS px (default 800) and prints one sorted line
// per computed property: "node-path property value".
//
// A node path names each element by tag and 1-based position among its
// parent's children of the same tag ("/html[1]/body[1]/p[2]"); "#shadow-root"
// and "#content" steps enter shadow trees and template contents, and a
// pseudo-element path ends in "::before", "::after", "::placeholder",
// "::marker" or "::first-letter". Control bytes in values are written as \xNN.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_css/cascade.h"
#include "page_css.h"
#include "page_resources.h"

namespace {

using core_dom::Document;
using core_dom::NodeId;
using tolvar_tools::escaped;
namespace cc = core_css::cascade;

// Paths of every node reachable from the root, computed with an explicit stack.
std::unordered_map<std::size_t, std::string> node_paths(const Document& doc) {
  std::unordered_map<std::size_t, std::string> paths;
  std::vector<std::pair<NodeId, std::string>> stack{{doc.root(), ""}};
  while (!stack.empty()) {
    auto [n, path] = std::move(stack.back());
    stack.pop_back();
    paths.emplace(n.index, path);
    std::vector<std::pair<NodeId, std::string>> kids;
    std::unordered_map<std::string, int> seen;
    for (NodeId c : doc.node(n).children) {
      const auto& kind = doc.node(c).kind;
      if (const auto* el = kind.element()) {
        kids.emplace_back(c, path + "/" + el->tag + "[" + std::to_string(++seen[el->tag]) + "]");
      } else if (kind.is_fragment()) {
        kids.emplace_back(c, path + "/#content");
      }
    }
    if (auto root = doc.shadow_root(n)) kids.emplace_back(*root, path + "/#shadow-root");
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
  }
  return paths;
}

constexpr std::string_view PSEUDO_NAMES[] = {"::before", "::after", "::placeholder", "::marker", "::first-letter"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cascade-dump FILE.html [WIDTH]\n");
    return 2;
  }
  float width = 800.0f;
  if (argc == 3) {
    const auto w = tolvar_tools::read_width("cascade-dump", argv[2]);
    if (!w) return 2;
    width = *w;
  }
  auto page = tolvar_tools::load_page_resources("cascade-dump", argv[1]);
  if (!page) return 1;
  const Document& doc = page->doc;
  const cc::StyleMap styles = cc::cascade_vw(doc, page->css, width);

  const auto paths = node_paths(doc);
  std::vector<std::string> lines;
  for (const auto& [key, style] : styles) {
    std::string path;
    if (key < doc.size()) {
      path = paths.count(key) ? paths.at(key) : "?" + std::to_string(key);
    } else {
      for (std::size_t k = cc::PSEUDO_KIND_COUNT; k-- > 0;) {
        const std::size_t off = cc::PSEUDO_KEY_OFFSETS[k];
        if (key >= off && key - off < doc.size()) {
          const std::size_t node = key - off;
          path = (paths.count(node) ? paths.at(node) : "?" + std::to_string(node)) + std::string(PSEUDO_NAMES[k]);
          break;
        }
      }
    }
    for (const auto& [name, value] : style.iter_all()) {
      lines.push_back(path + " " + escaped(name) + " " + escaped(value));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
