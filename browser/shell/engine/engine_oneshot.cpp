// One-shot paints: a throw-away render of HTML text or of a page by URL,
// encoded as a frame record; they never touch the live page.
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "browser_lib/engine/engine_bridge.h"
#include "core_css/computed_style.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "core_layout/layout_box.h"
#include "ipc/engine_kind.h"
#include "core_paint/raster.h"
#include "engine_shot/render.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib::engine_bridge {

namespace {

std::string_view trim(std::string_view text) {
  // Text of whitespace alone gives an empty view; without this test the subtraction below would
  // work on npos.
  const auto first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1);
}

std::optional<std::string> style_value(const core_css::cascade::ComputedStyle* style, std::string_view name) {
  if (!style) return std::nullopt;
  auto value = style->get(name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// Appends the boxes in tree order, each parent before its children. A box without a node, or whose
// node has no entry in the style map, keeps its style fields empty.
void flatten(const core_layout::LayoutBox& box, const core_layout::StyleMap& styles, std::vector<RenderedBox>& out) {
  const core_css::cascade::ComputedStyle* style = nullptr;
  if (box.node) {
    auto it = styles.find(static_cast<std::size_t>(*box.node));
    if (it != styles.end()) style = &it->second;
  }
  // The document box itself is left out, but its children are still visited below.
  if (!(box.tag && *box.tag == "#document")) {
    RenderedBox r;
    // The layout rectangle covers the content, so padding and border are added to report the
    // border box. With x 20, width 100, padding 5 and border 1 on both sides, x becomes 14 and the
    // width 112.
    r.x = box.rect.x - box.padding.left - box.border.left;
    r.y = box.rect.y - box.padding.top - box.border.top;
    r.width = box.rect.width + box.padding.left + box.padding.right + box.border.left + box.border.right;
    r.height = box.rect.height + box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
    r.kind = box.box_type == core_layout::BoxType::Block    ? "block"
             : box.box_type == core_layout::BoxType::Inline ? "inline"
                                                            : "anonymous";
    r.tag = box.tag;
    r.text = box.text;
    r.color = style_value(style, "color");
    r.background = style_value(style, "background");
    // The longhand is consulted only when the style holds no shorthand value.
    if (!r.background) r.background = style_value(style, "background-color");
    // A size that px_font_size cannot read leaves the field unset, and it is written as null.
    if (auto size = style_value(style, "font-size")) r.font_size = px_font_size(*size);
    r.font_weight = style_value(style, "font-weight");
    r.font_style = style_value(style, "font-style");
    out.push_back(std::move(r));
  }
  for (const auto& child : box.children) flatten(child, styles, out);
}

// An absent value becomes null while an empty string stays a quoted empty string. Invalid UTF-8 is
// replaced, because the default dump would throw on it.
void put_opt_text(std::string& out, const std::optional<std::string>& value) {
  out += value ? nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

void put_float(std::string& out, float v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest form of a float that reads back to the same value fits well within 32 characters;
  // no terminator is written, so the end pointer sets the length.
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

// Accepts a plain number followed by lower-case "px", with whitespace around either part: "16px"
// gives 16 and " 12.5 px " gives 12.5, while "1em" and a bare "px" give nothing.
std::optional<float> px_font_size(std::string_view value) {
  const std::string_view text = trim(value);
  if (text.size() < 2 || !text.ends_with("px")) return std::nullopt;
  const std::string_view number = trim(text.substr(0, text.size() - 2));
  if (number.empty()) return std::nullopt;
  float size = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), size);
  // The whole text must be consumed, otherwise "1x2px" would pass as 1.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return size;
}

// Lays the page out without painting it. Text is measured by the approximate measurer and not with
// the system fonts that engine_paint uses, so box sizes can differ from a painted frame.
RenderResult engine_render(std::string_view html, std::string_view css, float width) {
  auto doc = core_html::parse(html);
  const core_layout::ApproxMeasurer measurer;
  auto laid = core_layout::cascade_and_layout(doc, css, measurer, std::max(width, 1.0f));
  RenderResult result{std::string(ipc::name(ipc::EngineKind::Tolvar)), doc.size(), {}};
  flatten(laid.root, laid.styles, result.boxes);
  return result;
}

// Builds the text by hand, so the keys keep this order, and a box's unset fields are written as
// null instead of being left out.
std::string to_json_text(const RenderResult& result) {
  std::string out = "{\"engine\":";
  put_opt_text(out, result.engine);
  out += ",\"nodeCount\":" + std::to_string(result.node_count) + ",\"boxes\":[";
  for (std::size_t i = 0; i < result.boxes.size(); ++i) {
    const auto& b = result.boxes[i];
    out += i ? ",{\"x\":" : "{\"x\":";
    put_float(out, b.x);
    out += ",\"y\":";
    put_float(out, b.y);
    out += ",\"width\":";
    put_float(out, b.width);
    out += ",\"height\":";
    put_float(out, b.height);
    // The kind goes in unescaped, which holds as long as flatten sets it to one of its three fixed
    // words.
    out += ",\"kind\":\"" + b.kind + "\",\"tag\":";
    put_opt_text(out, b.tag);
    out += ",\"text\":";
    put_opt_text(out, b.text);
    out += ",\"color\":";
    put_opt_text(out, b.color);
    out += ",\"background\":";
    put_opt_text(out, b.background);
    out += ",\"fontSize\":";
    if (b.font_size) {
      put_float(out, *b.font_size);
    } else {
      out += "null";
    }
    out += ",\"fontWeight\":";
    put_opt_text(out, b.font_weight);
    out += ",\"fontStyle\":";
    put_opt_text(out, b.font_style);
    out += "}";
  }
  return out + "]}";
}

// A width of 0 is raised to 1. The renderer gives no reason for a failure here, so the caller gets
// one fixed message.
Reply<PaintResult> engine_paint(std::string_view html, std::string_view css, std::uint32_t width) {
  const auto fonts = engine_shot::system_font_chain();
  auto frame = engine_shot::render_with_fonts(html, css, std::max<std::uint32_t>(width, 1), fonts);
  if (!frame) return std::unexpected(std::string("engine paint task failed"));
  return encode_fb(*frame, "Tolvar");
}

// Unlike engine_paint, this passes on the renderer's own error text and adds the links and boxes
// to the frame, all taken from the same layout.
Reply<PaintResult> engine_paint_url(std::string_view url, std::uint32_t width) {
  auto rendered =
      engine_shot::render_live_laid_out(url, std::max<std::uint32_t>(width, 1), engine_shot::system_font_chain());
  if (!rendered) return std::unexpected(rendered.error());
  auto result = encode_fb(rendered->frame, "Tolvar");
  // The href strings can be moved out because the rendered page is local and its links are not
  // read again.
  for (auto& l : rendered->links) result.links.push_back({l.x, l.y, l.width, l.height, std::move(l.href)});
  // the boxes of the page on show, so that an inspection describes it
  RenderResult boxes{std::string(ipc::name(ipc::EngineKind::Tolvar)), rendered->node_count, {}};
  flatten(rendered->root, rendered->styles, boxes.boxes);
  result.render = std::move(boxes);
  return result;
}

}  // namespace browser_lib::engine_bridge
