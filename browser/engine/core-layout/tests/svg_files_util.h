#pragma once
// Loading of the small SVG files under tests/svg_files and their rendering at
// the size their root element declares.
#include <fstream>
#include <sstream>
#include <string>

#include "svg_test_util.h"

namespace svg_test {

inline std::string svg_file_path(std::string_view name) {
  return std::string(TOLVAR_TEST_DIR) + "/svg_files/" + std::string(name) + ".svg";
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Rendered {
  core_layout::svg::SvgImage image;
  float width = 0, height = 0;
};

// Renders a file through the HTML parser, as an inline SVG, at the size of
// the root element's width and height attributes.
inline Rendered render_file(std::string_view name) {
  core_dom::Document doc = core_html::parse(read_file(svg_file_path(name)));
  core_dom::NodeId svg = find(doc, "svg");
  Rendered r;
  r.width = core_layout::svg::number_attr(doc, svg, "width");
  r.height = core_layout::svg::number_attr(doc, svg, "height");
  r.image = *core_layout::svg::rasterize(doc, svg, 0xFF000000u, r.width, r.height);
  return r;
}

}  // namespace svg_test
