// layout-dump [--tree] FILE.html [WIDTH]: parses a local HTML file, cascades it
// with its own style sheets at WIDTH CSS px (default 800), builds the layout box
// tree, lays it out with the font-less approximate measurer (--tree: stops after
// construction) and prints one line per box in pre-order, indented two spaces
// per level:
//
//   #ID TYPE <tag> "text" =replaced [x y width height] flags...
//
// ID is the box_id, TYPE "Block", "Inline" or "Anonymous"; the tag, text and
// replaced parts appear when the box has them; the rectangle is the box's rect.
// Flags: node=N (DOM node, or pseudo-element key), style=N (anonymous boxes),
// cb=N (inline containing block), natural=WxH, image=WxH, list=N, span=CxR
// (table cells other than 1x1), space (space_before), pre (preserve_newlines),
// wrap (pre_wrap), broken (broken_image), font=PX, frag (a line-layout
// fragment), bfc (forced_bfc), baseline=PX. Control bytes and
// backslashes in texts are written as \xNN.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/float_text.h"
#include "core_css/cascade.h"
#include "core_css/stylesheet.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_layout/length.h"
#include "core_layout/layout_box.h"
#include "page_css.h"
#include "page_resources.h"
#include "core_js/host/page_state.h"

namespace {

using core_layout::LayoutBox;
using tolvar_tools::escaped;

std::string num(float v) { return core_base::float_text(v); }

std::string describe(const LayoutBox& b) {
  std::string line = "#" + std::to_string(b.box_id) + " " + std::string(core_layout::box_type_name(b.box_type));
  if (b.tag) line += " <" + escaped(*b.tag) + ">";
  if (b.text) line += " \"" + escaped(*b.text) + "\"";
  if (b.replaced) line += " =" + escaped(*b.replaced);
  line += " [" + num(b.rect.x) + " " + num(b.rect.y) + " " + num(b.rect.width) + " " + num(b.rect.height) + "]";
  if (b.node) line += " node=" + std::to_string(*b.node);
  if (b.style_node) line += " style=" + std::to_string(*b.style_node);
  if (b.inline_cb) line += " cb=" + std::to_string(*b.inline_cb);
  if (b.natural_size) line += " natural=" + num(b.natural_size->first) + "x" + num(b.natural_size->second);
  if (b.image) line += " image=" + std::to_string(b.image->width) + "x" + std::to_string(b.image->height);
  if (b.list_number != 0) line += " list=" + std::to_string(b.list_number);
  if (b.colspan != 1 || b.rowspan != 1) line += " span=" + std::to_string(b.colspan) + "x" + std::to_string(b.rowspan);
  if (b.space_before) line += " space";
  if (b.preserve_newlines) line += " pre";
  if (b.pre_wrap) line += " wrap";
  if (b.broken_image) line += " broken";
  if (b.font_size != 0.0f) line += " font=" + num(b.font_size);
  if (b.fragment) line += " frag";
  if (b.forced_bfc) line += " bfc";
  if (b.baseline) line += " baseline=" + num(*b.baseline);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  bool tree_only = false;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--tree") {
    tree_only = true;
    args.erase(args.begin());
  }
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: layout-dump [--tree] FILE.html [WIDTH]\n");
    return 2;
  }
  float width = 800.0f;
  if (args.size() == 2) {
    const auto w = tolvar_tools::read_width("layout-dump", args[1]);
    if (!w) return 2;
    width = *w;
  }
  auto page = tolvar_tools::load_page_resources("layout-dump", std::string(args[0]));
  if (!page) return 1;
  const core_dom::Document& doc = page->doc;
  const std::string& css = page->css;

  LayoutBox root;
  if (tree_only) {
    core_layout::set_viewport(core_layout::Viewport{width, std::max(1.0f, 0.625f * width)});
    const core_css::cascade::StyleMap styles = core_css::cascade::cascade_vw(doc, css, width);
    root = core_layout::build_layout_tree(doc, styles);
  } else {
    const core_layout::ApproxMeasurer measurer;
    root = core_layout::cascade_and_layout(doc, css, measurer, width).root;
  }

  std::string out;
  std::vector<std::pair<const LayoutBox*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [b, depth] = stack.back();
    stack.pop_back();
    out.append(2 * depth, ' ');
    out += describe(*b);
    out += '\n';
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
