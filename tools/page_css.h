#pragma once
// Developer-tool helpers for loading a local HTML page: the file parsed with
// its declarative shadow roots attached, and its author CSS joined the way the
// page pipeline joins a page's sheets: the text of every <style> element and
// every local <link rel=stylesheet> file, in document order. Shadow trees and
// template contents are not searched (the cascade reads shadow styles itself).
// Remote and missing sheets are skipped. A sheet whose media attribute does
// not match (at the given viewport width) is left out, and so is an alternative
// sheet (rel "alternate stylesheet"). A sheet's leading @import rules are
// replaced by the local files they name (their media lists decided the same
// way), up to MAX_IMPORT_DEPTH levels and never twice along one chain. Also the
// width argument and the text escaping that the dump tools share.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/file_read.h"
#include "core_base/text.h"
#include "core_css/lib.h"
#include "core_dom/lib.h"
#include "core_html/lib.h"

namespace tolvar_tools {

// A local file, read only when it is a regular file within the size limit;
// a device or an oversized file is refused with a line on standard error.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = core_base::read_regular_file(path.string(), core_base::MAX_PAGE_FILE_BYTES);
  if (!text) {
    if (text.error().kind != core_base::FileReadErrorKind::CannotOpen) {
      std::fprintf(stderr, "skipped %s\n", text.error().message.c_str());
    }
    return std::nullopt;
  }
  return std::move(*text);
}

// Nested @import levels followed from a page's sheet.
inline constexpr int MAX_IMPORT_DEPTH = 16;

// The ASCII-whitespace-separated tokens of a rel attribute, lowercased.
inline std::vector<std::string> rel_tokens(std::string_view rel) {
  std::vector<std::string> tokens;
  const std::string lower = core_base::to_ascii_lower(rel);
  std::size_t pos = 0;
  while (pos < lower.size()) {
    while (pos < lower.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[pos]))) ++pos;
    std::size_t end = pos;
    while (end < lower.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[end]))) ++end;
    if (end > pos) tokens.emplace_back(lower.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

// A link that applies a style sheet: its rel holds "stylesheet" and not
// "alternate" (an alternative sheet is off until the user picks it, HTML
// 4.6.7.4.1).
inline bool is_stylesheet_link(const core_dom::Document& doc, core_dom::NodeId node) {
  auto rel = doc.get_attribute(node, "rel");
  if (!rel) return false;
  const auto tokens = rel_tokens(*rel);
  return std::ranges::find(tokens, "stylesheet") != tokens.end() &&
         std::ranges::find(tokens, "alternate") == tokens.end();
}

// True when a media attribute or an @import media list (absent, empty or a
// list that holds at `width`) lets its sheet apply.
inline bool media_applies(std::string_view media, float width) {
  const std::string_view t = core_base::trim_ascii_whitespace(media);
  return t.empty() || core_css::media_matches(t, width);
}

// A local sheet reference without its query and fragment; nothing for a
// remote one.
inline std::optional<std::string> local_ref(std::string_view href) {
  if (href.find("://") != std::string_view::npos || href.starts_with("//") || href.starts_with("data:")) {
    return std::nullopt;
  }
  href = href.substr(0, href.find_first_of("?#"));
  if (href.empty()) return std::nullopt;
  return std::string(href);
}

// Skips white space, comments and the CDO/CDC markers at `pos`.
inline std::size_t skip_css_filler(std::string_view css, std::size_t pos) {
  while (pos < css.size()) {
    if (core_base::is_ascii_whitespace(static_cast<unsigned char>(css[pos]))) {
      ++pos;
    } else if (css.substr(pos, 2) == "/*") {
      const std::size_t end = css.find("*/", pos + 2);
      pos = end == std::string_view::npos ? css.size() : end + 2;
    } else if (css.substr(pos, 4) == "<!--") {
      pos += 4;
    } else if (css.substr(pos, 3) == "-->") {
      pos += 3;
    } else {
      break;
    }
  }
  return pos;
}

// The end of the statement starting at `pos`: just past its ";" outside
// quotes and parentheses (or the end of the text).
inline std::size_t statement_end(std::string_view css, std::size_t pos) {
  char quote = 0;
  int depth = 0;
  for (; pos < css.size(); ++pos) {
    const char c = css[pos];
    if (quote) {
      if (c == '\\') ++pos;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    } else if (c == ';' && depth == 0) {
      return pos + 1;
    }
  }
  return css.size();
}

// Splits the prelude of one @import (the text after the keyword, without the
// ";") into its URL and its media list; nothing when it names no URL.
inline std::optional<std::pair<std::string, std::string>> import_target(std::string_view prelude) {
  prelude = core_base::trim_ascii_whitespace(prelude);
  std::string url;
  std::size_t rest = 0;
  auto quoted = [&](std::size_t at) -> std::optional<std::size_t> {
    const char q = prelude[at];
    const std::size_t end = prelude.find(q, at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    url = std::string(prelude.substr(at + 1, end - at - 1));
    return end + 1;
  };
  if (prelude.starts_with("\"") || prelude.starts_with("'")) {
    auto end = quoted(0);
    if (!end) return std::nullopt;
    rest = *end;
  } else if (prelude.size() > 4 && core_base::eq_ignore_ascii_case(prelude.substr(0, 4), "url(")) {
    const std::size_t close = prelude.find(')', 4);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = core_base::trim_ascii_whitespace(prelude.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front()) {
      inner = inner.substr(1, inner.size() - 2);
    }
    url = std::string(inner);
    rest = close + 1;
  } else {
    return std::nullopt;
  }
  return std::pair{url, std::string(core_base::trim_ascii_whitespace(prelude.substr(rest)))};
}

// The sheet `css` (found at `dir`) with its leading @charset dropped and its
// leading @import rules replaced by the text of the local sheets they name.
// `chain` holds the files being expanded (a cycle ends at the repeated file);
// `depth` counts nesting.
inline std::string expand_imports(std::string_view css, const std::filesystem::path& dir, float width,
                                  std::vector<std::filesystem::path>& chain, int depth) {
  std::string out;
  std::size_t pos = skip_css_filler(css, 0);
  while (pos < css.size() && css[pos] == '@') {
    const bool is_charset = css.substr(pos, 9) == "@charset ";
    const bool is_import = css.size() - pos > 7 && core_base::eq_ignore_ascii_case(css.substr(pos, 7), "@import") &&
                           (core_base::is_ascii_whitespace(static_cast<unsigned char>(css[pos + 7])) ||
                            css[pos + 7] == '"' || css[pos + 7] == '\'' || css[pos + 7] == 'u' || css[pos + 7] == 'U');
    if (!is_charset && !is_import) break;
    const std::size_t end = statement_end(css, pos);
    if (is_import && depth < MAX_IMPORT_DEPTH) {
      std::string_view prelude = css.substr(pos + 7, end - pos - 7);
      if (prelude.ends_with(";")) prelude.remove_suffix(1);
      const auto target = import_target(prelude);
      const auto ref = target ? local_ref(target->first) : std::nullopt;
      if (ref && media_applies(target->second, width)) {
        std::error_code ec;
        std::filesystem::path file = std::filesystem::weakly_canonical(dir / *ref, ec);
        if (ec) file = dir / *ref;
        if (std::ranges::find(chain, file) == chain.end()) {
          if (auto text = read_file(file)) {
            chain.push_back(file);
            out += expand_imports(*text, file.parent_path(), width, chain, depth + 1);
            out += '\n';
            chain.pop_back();
          }
        }
      }
    }
    pos = skip_css_filler(css, end);
  }
  out += css.substr(pos);
  return out;
}

// The text of the local sheet `file`, its imports expanded.
inline std::optional<std::string> read_sheet(const std::filesystem::path& file, float width) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  std::error_code ec;
  std::filesystem::path canon = std::filesystem::weakly_canonical(file, ec);
  if (ec) canon = file;
  std::vector<std::filesystem::path> chain{canon};
  return expand_imports(*text, canon.parent_path(), width, chain, 0);
}

// The page's author CSS at a viewport `width` CSS px wide (which decides the
// media attributes and @import media lists).
inline std::string page_css(const core_dom::Document& doc, const std::filesystem::path& html_path,
                            float width = 1e9f) {
  std::string css;
  std::vector<core_dom::NodeId> stack{doc.root()};
  const std::filesystem::path dir = html_path.parent_path();
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    const auto& data = doc.node(n);
    if (const auto* el = data.kind.element()) {
      const auto media = doc.get_attribute(n, "media");
      const bool applies = !media || media_applies(*media, width);
      if (el->tag == "style" && applies) {
        std::string text;
        for (core_dom::NodeId c : data.children) {
          if (const auto* t = doc.node(c).kind.text()) text += t->text;
        }
        std::vector<std::filesystem::path> chain;
        css += expand_imports(text, dir, width, chain, 0);
        css += '\n';
      } else if (el->tag == "link" && applies && is_stylesheet_link(doc, n)) {
        const auto href = doc.get_attribute(n, "href");
        if (auto ref = href ? local_ref(*href) : std::nullopt) {
          if (auto text = read_sheet(dir / *ref, width)) {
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

// Reads, parses and collects the CSS of the page at `path` for a viewport
// `width` CSS px wide; on a read failure prints "TOOL: cannot read PATH" and
// returns nothing.
inline std::optional<Page> load_page(const char* tool, const std::string& path, float width = 1e9f) {
  const auto html = read_file(path);
  if (!html) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
    return std::nullopt;
  }
  Page page{core_html::parse(*html), {}};
  page.doc.apply_declarative_shadow_dom();
  page.css = page_css(page.doc, path, width);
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
