/*
 * Splits an html5lib tree-construction file into TreeTest values. parse_tree_file first cuts the
 * text into lines, then walks them once: a recognised heading closes the section before it, and
 * other lines are collected in a Builder until the next heading. A "#data" heading also finishes
 * the test in progress and starts a new one. The collected lines are views into the caller's text
 * and are copied into strings only when a section closes.
 */
#include "html5lib_tree_format.h"

namespace conformance {
namespace {

enum class Section { None, Data, Errors, NewErrors, Fragment, Document, Flag };

// The whole line must match, so "#data " or an unknown "#" line gives None and is treated as
// content.
Section heading(std::string_view line) {
  if (line == "#data") return Section::Data;
  if (line == "#errors") return Section::Errors;
  if (line == "#new-errors") return Section::NewErrors;
  if (line == "#document-fragment") return Section::Fragment;
  if (line == "#document") return Section::Document;
  if (line == "#script-on" || line == "#script-off") return Section::Flag;
  return Section::None;
}

// Puts LF between lines but not after the last. The lines "<p>One" and "" therefore give
// "<p>One\n", while no lines at all give an empty string.
std::string join(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// The test being read, with the section its pending lines belong to.
struct Builder {
  TreeTest test;
  Section section = Section::None;
  std::vector<std::string_view> lines;

  // Stores the lines collected for the current section. `test_ends` drops the
  // blank line that separates this test from the next.
  void close_section(bool test_ends) {
    // Only one blank line is the separator; further ones belong to the section's content.
    if (test_ends && !lines.empty() && lines.back().empty()) lines.pop_back();
    switch (section) {
      case Section::Data: test.data = join(lines); break;
      case Section::Errors:
        for (auto l : lines) test.errors.emplace_back(l);
        break;
      case Section::NewErrors:
        for (auto l : lines) test.new_errors.emplace_back(l);
        break;
      case Section::Fragment: test.fragment_context = join(lines); break;
      case Section::Document: test.document = join(lines); break;
      case Section::None:
      case Section::Flag: break;
    }
    lines.clear();
  }
};

}  // namespace

std::vector<TreeTest> parse_tree_file(std::string_view text) {
  std::vector<std::string_view> all;
  std::size_t start = 0;
  // A final newline adds no empty line, because the loop stops once `start` reaches the end. A
  // last line without a newline is still taken.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    all.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }

  std::vector<TreeTest> tests;
  std::optional<Builder> current;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string_view line = all[i];
    Section h = heading(line);
    if (h == Section::None) {
      if (current) current->lines.push_back(line);
      continue;
    }
    if (h == Section::Data) {
      if (current) {
        current->close_section(true);
        tests.push_back(std::move(current->test));
      }
      // A fresh Builder replaces the moved-from one, so nothing carries over from the previous
      // test.
      current.emplace();
      current->test.line = i + 1;
      current->section = Section::Data;
      continue;
    }
    // Headings before the first "#data" have no test to belong to.
    if (!current) continue;
    current->close_section(false);
    current->section = h;
    if (h == Section::Flag) {
      current->test.scripting = line == "#script-on" ? TreeTest::Scripting::On : TreeTest::Scripting::Off;
    }
  }
  // No heading follows the last test, so it is closed here, and all its trailing blank lines are
  // dropped first.
  if (current) {
    while (!current->lines.empty() && current->lines.back().empty()) current->lines.pop_back();
    current->close_section(false);
    tests.push_back(std::move(current->test));
  }
  return tests;
}

// The space is part of the prefix, so "svg path" gives "path" in namespace 1, while plain "svg" is
// taken as an HTML name.
FragmentContext parse_fragment_context(std::string_view context) {
  if (context.starts_with("svg ")) return {std::string(context.substr(4)), 1};
  if (context.starts_with("math ")) return {std::string(context.substr(5)), 2};
  return {std::string(context), 0};
}

}  // namespace conformance
