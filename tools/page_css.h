#pragma once
// Developer-tool helpers for loading a local HTML page: the file parsed with
// its declarative shadow roots attached, and its author CSS joined the way the
// page pipeline joins a page's sheets: the text of every <style> element and
// every local <link rel=stylesheet> file, in document order. Shadow trees and
// template contents are not searched (the cascade reads shadow styles itself).
// Remote and missing sheets are skipped. Also the width argument and the text
// escaping that the dump tools share.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_css/lib.h"
#include "core_dom/lib.h"
#include "core_html/lib.h"

namespace tolvar_tools {

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool is_stylesheet_link(const core_dom::Document& doc, core_dom::NodeId node) {
  auto rel = doc.get_attribute(node, "rel");
  if (!rel) return false;
  const std::string lower = core_base::to_ascii_lower(*rel);
  std::size_t pos = 0;
  while (pos < lower.size()) {
    while (pos < lower.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[pos]))) ++pos;
    std::size_t end = pos;
    while (end < lower.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[end]))) ++end;
    if (std::string_view(lower).substr(pos, end - pos) == "stylesheet") return true;
    pos = end;
  }
  return false;
}

inline std::string page_css(const core_dom::Document& doc, const std::filesystem::path& html_path) {
  std::string css;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    const auto& data = doc.node(n);
    if (const auto* el = data.kind.element()) {
      if (el->tag == "style") {
        for (core_dom::NodeId c : data.children) {
          if (const auto* t = doc.node(c).kind.text()) css += t->text;
        }
        css += '\n';
      } else if (el->tag == "link" && is_stylesheet_link(doc, n)) {
        if (auto href = doc.get_attribute(n, "href"); href && href->find("://") == std::string_view::npos) {
          std::string_view h = *href;
          h = h.substr(0, h.find_first_of("?#"));
          if (auto text = read_file(html_path.parent_path() / std::string(h))) {
            css += *text;
            css += '\n';
          }
        }
      }
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) {
      if (!doc.node(*it).kind.is_fragment()) stack.push_back(*it);
    }
  }
  return css;
}

// A parsed page and its author CSS.
struct Page {
  core_dom::Document doc;
  std::string css;
};

// Reads, parses and collects the CSS of the page at `path`; on a read failure
// prints "TOOL: cannot read PATH" and returns nothing.
inline std::optional<Page> load_page(const char* tool, const std::string& path) {
  const auto html = read_file(path);
  if (!html) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
    return std::nullopt;
  }
  Page page{core_html::parse(*html), {}};
  page.doc.apply_declarative_shadow_dom();
  page.css = page_css(page.doc, path);
  return page;
}

// A WIDTH argument: a number above 0; else prints "TOOL: bad width: TEXT" and
// returns nothing.
inline std::optional<float> read_width(const char* tool, std::string_view text) {
  auto w = core_css::parse_number(text);
  if (!w || !(*w > 0.0f)) {
    std::fprintf(stderr, "%s: bad width: %s\n", tool, std::string(text).c_str());
    return std::nullopt;
  }
  return w;
}

// A text for a dump line: control bytes and backslashes written as \xNN.
inline std::string escaped(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tolvar_tools
