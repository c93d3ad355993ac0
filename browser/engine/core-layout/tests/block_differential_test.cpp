// Differential check against Debian's headless chromium: every element that has
// a box of its own (not a line fragment) must have the border box chromium's
// getBoundingClientRect reports, within 1 px on each of x, y, width and height.
// The fixtures are text-free block and float pages and pages in a fixed
// monospace font with px line heights, laid out with the font-less measurer.
// Skipped when chromium or the npm packages of tests/differential are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "block_fixtures.h"
#include "core_base/utf8.h"

namespace {

struct Checked {
  std::size_t elements = 0;
  std::size_t known = 0;  // values skipped as known differences
  std::vector<std::string> failures;
};

// The values of an element that are not compared because the layout rules
// knowingly differ from the CSS standard there:
// - rows and row groups span the table's available width on entry (the table
//   layout gives them that width from the content x), where chromium's span
//   the table between its border spacing: their x and width;
// - an element whose data-differs attribute names fields before a colon
//   ("height y: the rule it follows") skips those fields.
std::vector<bool> compared_fields(const core_dom::Document& doc, std::size_t node) {
  std::vector<bool> use(4, true);
  const auto* el = doc.element(core_dom::NodeId{node});
  if (el != nullptr && (el->tag == "tr" || el->tag == "thead" || el->tag == "tbody" || el->tag == "tfoot")) {
    use[0] = use[2] = false;
  }
  if (auto d = doc.get_attribute(core_dom::NodeId{node}, "data-differs")) {
    std::string_view fields = d->substr(0, d->find(':'));
    const char* names[4] = {"x", "y", "width", "height"};
    std::size_t i = 0;
    while (i < fields.size()) {
      while (i < fields.size() && fields[i] == ' ') ++i;
      std::size_t j = i;
      while (j < fields.size() && fields[j] != ' ') ++j;
      for (int k = 0; k < 4; ++k) {
        if (fields.substr(i, j - i) == names[k]) use[static_cast<std::size_t>(k)] = false;
      }
      i = j;
    }
  }
  return use;
}

// Elements in document order (as querySelectorAll('*') lists them).
std::vector<std::size_t> elements_in_order(const core_dom::Document& doc) {
  std::vector<std::size_t> out;
  std::vector<std::size_t> stack{doc.root().index};
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    if (doc.element(core_dom::NodeId{n}) != nullptr) out.push_back(n);
    const auto& kids = doc.node(core_dom::NodeId{n}).children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->index);
  }
  return out;
}

void boxes_by_node(const core_layout::LayoutBox& b, std::map<std::size_t, core_layout::Rect>& out) {
  if (b.node && !b.fragment && !out.contains(static_cast<std::size_t>(*b.node))) {
    out[static_cast<std::size_t>(*b.node)] = b.border_box();
  }
  for (const auto& c : b.children) boxes_by_node(c, out);
}

std::string label(const core_dom::Document& doc, std::size_t node) {
  const auto* el = doc.element(core_dom::NodeId{node});
  std::string s = "<" + el->tag;
  if (auto id = doc.get_attribute(core_dom::NodeId{node}, "id")) s += " id=" + std::string(*id);
  return s + ">";
}

// Liberation Mono as chromium measures it: advances of 1229/2048 em, and the
// hhea ascent (1705) and descent (615) scaled and rounded to whole pixels.
class LiberationMono : public core_layout::TextMeasurer {
 public:
  float text_width(std::string_view text, bool bold, core_layout::FontFamily f, float size) const override {
    if (f.kind != core_layout::FontFamily::Kind::Mono) return approx_.text_width(text, bold, f, size);
    return static_cast<float>(core_base::utf8_length(text)) * size * (1229.0f / 2048.0f);
  }
  core_layout::FontBox font_box(core_layout::FontFamily, float size) const override {
    return {std::round(size * 1705.0f / 2048.0f), std::round(size * 615.0f / 2048.0f)};
  }
  core_layout::LineBoxMetrics line_box(core_layout::FontFamily f, float size) const override {
    auto fb = font_box(f, size);
    return {fb.ascent, fb.descent, 0.0f};
  }

 private:
  core_layout::ApproxMeasurer approx_;
};

void compare(const blockfix::Case& c, const nlohmann::json& rects, Checked& out) {
  LiberationMono m;
  blockfix::Laid l = blockfix::lay_out(c, m);
  std::map<std::size_t, core_layout::Rect> ours;
  boxes_by_node(l.layout.root, ours);
  const auto order = elements_in_order(l.doc);
  if (order.size() != rects.size()) {
    out.failures.push_back(c.name + "@" + blockfix::num(c.width) + ": " + std::to_string(order.size()) +
                           " elements here, " + std::to_string(rects.size()) + " in chromium");
    return;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto it = ours.find(order[i]);
    if (it == ours.end()) continue;  // no box of its own (head, inline elements, ...)
    const auto& r = rects[i];
    const float theirs[4] = {r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
    const float mine[4] = {it->second.x, it->second.y, it->second.width, it->second.height};
    ++out.elements;
    const std::vector<bool> use = compared_fields(l.doc, order[i]);
    for (int k = 0; k < 4; ++k) {
      if (!use[static_cast<std::size_t>(k)]) {
        ++out.known;
        continue;
      }
      if (!(std::fabs(theirs[k] - mine[k]) <= 1.0f)) {
        out.failures.push_back(c.name + "@" + blockfix::num(c.width) + " " + label(l.doc, order[i]) + ": ours [" +
                               blockfix::num(mine[0]) + " " + blockfix::num(mine[1]) + " " + blockfix::num(mine[2]) +
                               " " + blockfix::num(mine[3]) + "], chromium [" + blockfix::num(theirs[0]) + " " +
                               blockfix::num(theirs[1]) + " " + blockfix::num(theirs[2]) + " " +
                               blockfix::num(theirs[3]) + "]");
        break;
      }
    }
  }
}

TEST(BlockDifferential, AgreesWithChromiumWithinOnePixel) {
  const std::string diff_dir = std::string(TOLVAR_TEST_DIR) + "/differential";
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  if (!std::filesystem::exists(diff_dir + "/node_modules/playwright-core")) {
    GTEST_SKIP() << "run scripts/deps.sh (npm ci in tests/differential)";
  }
  const auto cases = blockfix::cases();
  ASSERT_FALSE(cases.empty());
  std::map<float, std::vector<const blockfix::Case*>> by_width;
  for (const auto& c : cases) by_width[c.width].push_back(&c);

  Checked checked;
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("tolvar-chrome-rects-" + std::to_string(::getpid()) + ".json")).string();
  // One chromium reads every fixture, a group of files per width.
  std::string cmd = "node '" + diff_dir + "/chrome_rects.js' '" + out + "'";
  const char* separator = "";
  for (const auto& [width, list] : by_width) {
    cmd += std::string(separator) + " " + blockfix::num(width);
    for (const auto* c : list) cmd += " '" + c->html_path + "'";
    separator = " --";
  }
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto text = blockfix::read(out);
  ASSERT_TRUE(text.has_value());
  nlohmann::json all = nlohmann::json::parse(*text, nullptr, false);
  ASSERT_FALSE(all.is_discarded());
  for (const auto& [width, list] : by_width) {
    const std::string key = blockfix::num(width);
    ASSERT_TRUE(all.contains(key)) << key;
    for (const auto* c : list) {
      ASSERT_TRUE(all[key].contains(c->html_path)) << c->html_path;
      compare(*c, all[key][c->html_path], checked);
    }
  }
  std::filesystem::remove(out);
  std::printf("[differential] %zu fixtures, %zu elements compared, %zu outside 1 px, %zu values skipped as known differences\n",
              cases.size(), checked.elements, checked.failures.size(), checked.known);
  EXPECT_GT(checked.elements, 100u);
  for (const auto& f : checked.failures) ADD_FAILURE() << f;
}

}  // namespace
