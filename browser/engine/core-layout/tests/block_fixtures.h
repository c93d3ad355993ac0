#pragma once
// The block, float and inline fixtures of tests/block-golden: each NAME.html is
// laid out at the widths of its NAME@WIDTH.layout files (golden dumps).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core_base/float_text.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"

namespace blockfix {

struct Case {
  std::string name;  // NAME
  std::string html_path;
  std::string expected_path;
  float width = 800.0f;
};

inline std::string dir() { return std::string(TOLVAR_TEST_DIR) + "/block-golden"; }

inline std::vector<Case> cases() {
  std::vector<Case> out;
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    std::string file = e.path().filename().string();
    if (!file.ends_with(".layout")) continue;
    std::string base = file.substr(0, file.size() - 7);
    auto at = base.find('@');
    if (at == std::string::npos) continue;
    Case c;
    c.name = base.substr(0, at);
    c.width = std::stof(base.substr(at + 1));
    c.html_path = dir() + "/" + c.name + ".html";
    c.expected_path = e.path().string();
    out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](const Case& a, const Case& b) {
    return a.name != b.name ? a.name < b.name : a.width < b.width;
  });
  return out;
}

// How a case shows in a failing test's parameter.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name << "@" << core_base::float_text(c.width); }

// The test name of a case: NAME_WIDTH with every character other than a letter
// or digit made '_' (block-margins@800 is block_margins_800).
inline std::string test_name(const Case& c) {
  std::string out = c.name + "_" + core_base::float_text(c.width);
  for (char& ch : out) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return out;
}

inline std::optional<std::string> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of every <style> element (the fixtures keep their CSS inline).
inline std::string page_css(const core_dom::Document& doc) {
  std::string css;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* el = doc.element(core_dom::NodeId{i});
    if (el == nullptr || el->tag != "style") continue;
    for (core_dom::NodeId c : doc.node(core_dom::NodeId{i}).children) {
      if (const auto* t = doc.node(c).kind.text()) css += t->text;
    }
    css += "\n";
  }
  return css;
}

inline std::string num(float v) { return core_base::float_text(v); }

// One line per box, pre-order, two spaces of indentation per level.
inline void dump(const core_layout::LayoutBox& b, std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += "#" + std::to_string(b.box_id) + " " + std::string(core_layout::box_type_name(b.box_type));
  if (b.tag) out += " <" + *b.tag + ">";
  if (b.text) out += " \"" + *b.text + "\"";
  out += " [" + num(b.rect.x) + " " + num(b.rect.y) + " " + num(b.rect.width) + " " + num(b.rect.height) + "]";
  if (b.node) out += " node=" + std::to_string(*b.node);
  auto edges = [&](const char* name, const core_layout::Edges& e) {
    if (e.top != 0 || e.right != 0 || e.bottom != 0 || e.left != 0) {
      out += std::string(" ") + name + "=" + num(e.top) + "," + num(e.right) + "," + num(e.bottom) + "," + num(e.left);
    }
  };
  edges("m", b.margin);
  edges("p", b.padding);
  edges("b", b.border);
  if (b.baseline) out += " base=" + num(*b.baseline);
  out += "\n";
  for (const auto& c : b.children) dump(c, out, depth + 1);
}

struct Laid {
  core_dom::Document doc;
  core_layout::StyledLayout layout;
};

inline Laid lay_out(const Case& c, const core_layout::TextMeasurer& m) {
  Laid l{core_html::parse(read(c.html_path).value_or("")), {}};
  l.layout = core_layout::cascade_and_layout(l.doc, page_css(l.doc), m, c.width);
  return l;
}

inline std::string dump_case(const Case& c, const core_layout::TextMeasurer& m) {
  Laid l = lay_out(c, m);
  std::string out;
  dump(l.layout.root, out, 0);
  return out;
}

}  // namespace blockfix
