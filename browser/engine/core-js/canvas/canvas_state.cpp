// The canvas registries of the thread, the colour and font texts of canvas
// state, and the state read of the canvas context's getters.
#include <cmath>
#include <cstdio>

#include "core_base/text.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

CanvasRegistries& canvas_registries() {
  thread_local CanvasRegistries REGISTRIES;
  return REGISTRIES;
}

void canvas_state_set(core_dom::NodeId canvas, std::string_view member, Value value) {
  auto& state = canvas_registries().CANVAS_STATE[canvas];
  for (auto& [name, current] : state) {
    if (name == member) {
      current = std::move(value);
      return;
    }
  }
  state.emplace_back(std::string(member), std::move(value));
}

void canvas_ops_push(core_dom::NodeId canvas, core_layout::canvas::CanvasOp op) {
  canvas_registries().CANVAS_OPS[canvas].push_back(std::move(op));
}

std::optional<Value> canvas_state(const Value& ctx, std::string_view name) {
  if (ctx.kind() != value_access::ValueKind::CanvasCtx) return std::nullopt;
  const auto& all = canvas_registries().CANVAS_STATE;
  auto it = all.find(ctx.node_id());
  if (it == all.end()) return std::nullopt;
  for (const auto& [member, value] : it->second)
    if (member == name) return value;
  return std::nullopt;
}

std::optional<std::string> serialize_canvas_color(std::string_view text) {
  const auto packed = core_layout::canvas::parse_color(text);
  if (!packed) return std::nullopt;
  const unsigned r = *packed & 0xFF, g = (*packed >> 8) & 0xFF, b = (*packed >> 16) & 0xFF, a = *packed >> 24;
  char out[64];
  if (a == 255) {
    std::snprintf(out, sizeof out, "#%02x%02x%02x", r, g, b);
    return std::string(out);
  }
  // HTML 4.12.5.1.2: the alpha as a decimal fraction, here rounded to two places.
  const double hundredths = std::round(a / 255.0 * 100.0);
  std::string alpha = "0";
  if (hundredths >= 100) {
    alpha = "1";
  } else if (hundredths > 0) {
    std::snprintf(out, sizeof out, "%.2f", hundredths / 100.0);
    alpha = out;
    while (alpha.back() == '0') alpha.pop_back();
  }
  std::snprintf(out, sizeof out, "rgba(%u, %u, %u, %s)", r, g, b, alpha.c_str());
  return std::string(out);
}

namespace {

// The size of a token such as "16px", "12.5pt" or "16px/1.2", in pixels.
std::optional<float> font_size_of(std::string_view token) {
  token = token.substr(0, token.find('/'));
  if (token.size() < 3) return std::nullopt;
  const std::string_view unit = token.substr(token.size() - 2);
  if (unit != "px" && unit != "pt") return std::nullopt;
  const std::string number(token.substr(0, token.size() - 2));
  if (number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(v)) return std::nullopt;
  return static_cast<float>(unit == "pt" ? v * 4.0 / 3.0 : v);
}

}  // namespace

std::pair<float, std::string> parse_canvas_font(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && core_base::is_ascii_whitespace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !core_base::is_ascii_whitespace(text[i])) ++i;
    if (i == start) break;
    if (auto size = font_size_of(text.substr(start, i - start))) {
      const std::string_view family = core_base::trim_ascii_whitespace(text.substr(i));
      return {*size, family.empty() ? std::string("sans-serif") : std::string(family)};
    }
  }
  return {10.0f, "sans-serif"};
}

}  // namespace core_js::vm
