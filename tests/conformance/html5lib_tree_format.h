#pragma once
// Reader for html5lib tree-construction test files (.dat).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conformance {

struct TreeTest {
  std::size_t line = 0;                       // line of the "#data" heading, from 1
  std::string data;                           // the input, without its final newline
  std::vector<std::string> errors;            // "#errors" lines
  std::vector<std::string> new_errors;        // "#new-errors" lines
  std::optional<std::string> fragment_context;  // "#document-fragment", e.g. "div" or "svg path"
  // "#script-on" / "#script-off": the test applies only with scripting on / off.
  enum class Scripting { Both, On, Off };
  Scripting scripting = Scripting::Both;
  std::string document;                       // the "#document" lines joined with LF
};

// Splits the file into its tests. Lines outside a test (before the first
// "#data") are ignored; unknown "#" headings are kept as content of the section
// they appear in.
std::vector<TreeTest> parse_tree_file(std::string_view text);

// A fragment context: "svg path" names an SVG element, "math mi" a MathML
// element, anything else an HTML element.
struct FragmentContext {
  std::string name;
  std::uint8_t ns = 0;  // 0 HTML, 1 SVG, 2 MathML
};
FragmentContext parse_fragment_context(std::string_view context);

}  // namespace conformance
