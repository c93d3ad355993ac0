#pragma once
// Shared pieces of the page-load tests: a site folder served by the
// page-resource tests' python3 server (statuses, redirects, delays, response
// headers) or by nginx-light, scoped environment switches, timing lines, and
// small readers of documents and pictures.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine_shot/render.h"
#include "engine_shot/resources.h"
#include "../page-resources/fixtures.h"

namespace page_load_test {

using namespace page_resources_test;

// Sets an environment variable for the scope, unsetting it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The labels of the lines "PREFIX LABEL: MSms" in order; lines of other
// prefixes (per-resource lines, nested stages' lines) are passed over.
inline std::vector<std::string> timing_labels(const std::string& err, std::string_view prefix) {
  std::vector<std::string> labels;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix) || line.size() <= prefix.size() || line[prefix.size()] == ' ') continue;
    const std::size_t colon = line.rfind(": ");
    if (colon == std::string::npos || !line.ends_with("ms")) continue;
    labels.push_back(line.substr(prefix.size(), colon - prefix.size()));
  }
  return labels;
}

// Elements of the tag in document order.
inline std::vector<core_dom::NodeId> elements(const core_dom::Document& doc, std::string_view tag) {
  std::vector<core_dom::NodeId> out;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (const auto* el = doc.element(node); el && el->tag == tag) out.push_back(node);
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// The text of the subtree's text nodes, in document order.
inline std::string text_of(const core_dom::Document& doc, core_dom::NodeId node) {
  if (const auto* text = doc.node(node).kind.text()) return text->text;
  std::string out;
  for (core_dom::NodeId child : doc.node(node).children) out += text_of(doc, child);
  return out;
}

using Rgba = std::array<int, 4>;

inline Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}
inline Rgba pixel(const core_layout::Image& image, std::uint32_t x, std::uint32_t y) {
  return pixel(*image.pixels, image.width, x, y);
}
inline Rgba pixel(const core_paint::raster::Framebuffer& frame, std::uint32_t x, std::uint32_t y) {
  return pixel(frame.pixels, frame.width, x, y);
}

// A site folder with the resource server over it.
class SiteTest : public ::testing::Test {
 protected:
  void put(const std::string& name, std::string_view text) { write_file(dir / ("site/" + name), text); }
  std::string file(const std::string& name) const { return server.base() + "/files/" + name; }
  // The stage over a served page; fails the test when it fails.
  engine_shot::FetchedPage stage(const std::string& url, std::uint32_t width = 800) {
    auto page = engine_shot::fetch_page_resources(url, width);
    EXPECT_TRUE(page.has_value()) << (page ? "" : page.error());
    return page ? std::move(*page) : engine_shot::FetchedPage{};
  }

  TempDir dir;
  ResourceServer server{(std::filesystem::create_directories(dir / "site"), dir / "site")};
};

}  // namespace page_load_test
