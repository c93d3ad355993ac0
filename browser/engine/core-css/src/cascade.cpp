// The cascade driver: whole-document work around the per-element cascade
// (@property and @counter-style collection, the dark and quirk decisions,
// shadow-tree style texts, the one-entry rule-bundle cache, memo resets,
// profiling output and animation sampling).
#include <cstdio>
#include <cstring>

#include "cascade_internal.h"
#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/animation.h"
#include "core_css/counter_style.h"
#include "core_css/custom_properties.h"
#include "core_css/shorthands.h"
#include "stylesheet_internal.h"

namespace core_css {

namespace {
thread_local std::string UA_EXTRA;
}  // namespace

void set_ua_extra(std::string_view css) { UA_EXTRA.assign(css); }
std::string_view ua_extra() { return UA_EXTRA; }

}  // namespace core_css

namespace core_css::cascade {

using core_dom::Document;
using core_dom::NodeId;

namespace {

thread_local std::array<NsCounter, CASCADE_NS_COUNT> CASCADE_NS{};

// Everything a bundle is built from. A cache hit needs all of it equal: the
// 64-bit key only rules out most misses quickly. The colour-scheme preference
// is part of it because media conditions on prefers-color-scheme are decided
// when the sheets are parsed.
struct BundleInputs {
  std::string css;
  std::uint32_t width_bits = 0;
  bool quirks = false;
  bool dark = false;
  bool prefers_dark = false;
  std::string ua_extra;
  ShadowStyles shadows;
};

struct SheetCache {
  std::uint64_t key = 0;
  BundleInputs inputs;
  SheetBundle bundle;
};
thread_local std::optional<SheetCache> SHEET_CACHE;

bool is_rule_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Steps 2-3: the initial values of the page's @property rules.
PropMap collect_at_property(std::string_view text) {
  PropMap out;
  static constexpr std::string_view KEYWORD = "@property";
  // The next "@property" in any letter case at or after `from`.
  auto find_keyword = [text](std::size_t from) {
    for (std::size_t at = text.find('@', from); at != std::string_view::npos; at = text.find('@', at + 1)) {
      if (core_base::eq_ignore_ascii_case(text.substr(at, KEYWORD.size()), KEYWORD)) return at;
    }
    return std::string_view::npos;
  };
  std::size_t pos = 0;
  while ((pos = find_keyword(pos)) != std::string_view::npos) {
    std::size_t p = pos + KEYWORD.size();
    while (p < text.size() && is_rule_space(text[p])) ++p;
    std::size_t name_end = p;
    while (name_end < text.size() && !is_rule_space(text[name_end]) && text[name_end] != '{') ++name_end;
    const std::string_view name = core_base::trim_white_space(text.substr(p, name_end - p));
    const std::size_t open = text.find('{', name_end);
    if (open == std::string_view::npos) break;
    std::size_t close = core_css::detail::matching_brace(text, open);
    if (close == std::string_view::npos) close = text.size();
    const std::string_view block = text.substr(open + 1, (close < text.size() ? close : text.size()) - open - 1);
    if (name.size() >= 2 && name.starts_with("--")) {
      std::size_t start = 0;
      while (start <= block.size()) {
        std::size_t semi = block.find(';', start);
        if (semi == std::string_view::npos) semi = block.size();
        const std::string_view piece = block.substr(start, semi - start);
        const std::size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
          const std::string_view desc = core_base::trim_white_space(piece.substr(0, colon));
          if (core_base::eq_ignore_ascii_case(desc, "initial-value")) {
            out.insert_or_assign(std::string(name),
                                 std::string(core_base::trim_white_space(piece.substr(colon + 1))));
          }
        }
        start = semi + 1;
      }
    }
    pos = close < text.size() ? close + 1 : text.size();
  }
  return out;
}

// Whether strip_css_comments(text) contains "@property" in any letter case,
// decided on the fly without building the stripped text.
bool stripped_mentions_at_property(std::string_view text) {
  static constexpr std::string_view KEYWORD = "@property";
  std::size_t matched = 0;  // length of the keyword prefix that ends the stripped text so far
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return false;
      i = close + 2;
      continue;
    }
    const char c = core_base::ascii_lower(text[i]);
    if (c == KEYWORD[matched]) {
      if (++matched == KEYWORD.size()) return true;
    } else {
      // "@" is the keyword's only "@", so a failed match restarts at it or at nothing.
      matched = c == '@' ? 1 : 0;
    }
    ++i;
  }
  return false;
}

// Step 6: dark user-agent part.
bool decide_dark(const Document& doc, std::string_view raw) {
  if (!core_css::prefers_dark()) return false;
  if (raw.find("color-scheme") != std::string_view::npos &&
      core_base::to_ascii_lower(raw).find("dark") != std::string::npos) {
    return true;
  }
  return page_allows_dark::walk(doc, doc.root());
}

// Step 8: (shadow root, style text) of every shadow tree with a non-blank text.
ShadowStyles shadow_styles(const Document& doc) {
  ShadowStyles out;
  for (const auto& [host, root] : doc.shadow_roots()) {
    (void)host;
    std::string text;
    collect_scope_styles(doc, root, text);
    if (core_base::trim_white_space(text).empty()) continue;
    out.emplace_back(root.index, std::move(text));
  }
  return out;
}

// Step 9.
std::uint64_t cache_key(std::string_view raw, float width, bool quirks, bool dark, bool prefers_dark,
                        std::string_view ua_extra, const ShadowStyles& shadows) {
  FxHasher h;
  h.write_str(raw);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &width, sizeof bits);
  h.write_u32(bits);
  h.write_u8(quirks ? 1 : 0);
  h.write_u8(dark ? 1 : 0);
  h.write_str(ua_extra);
  h.write_usize(shadows.size());
  for (const auto& [root, text] : shadows) {
    h.write_usize(root);
    h.write_str(text);
  }
  h.write_u8(prefers_dark ? 1 : 0);
  return h.finish();
}

bool same_inputs(const BundleInputs& a, std::string_view raw, std::uint32_t width_bits, bool quirks, bool dark,
                 bool prefers_dark, std::string_view ua_extra, const ShadowStyles& shadows) {
  return a.width_bits == width_bits && a.quirks == quirks && a.dark == dark && a.prefers_dark == prefers_dark &&
         a.css == raw && a.ua_extra == ua_extra && a.shadows == shadows;
}

// Step 14's sample time: TOLVAR_TIME_MS as an exact number text, else 0.
float sample_time_ms() {
  const auto v = core_base::env_value("TOLVAR_TIME_MS");
  if (!v || !core_base::is_valid_utf8(*v)) return 0.0f;
  return core_css::values::parse_number(*v).value_or(0.0f);
}

void apply_animations(std::string_view raw, StyleMap& styles) {
  if (raw.find("@keyframes") == std::string_view::npos && raw.find("@-webkit-keyframes") == std::string_view::npos &&
      raw.find("@-moz-keyframes") == std::string_view::npos) {
    return;
  }
  const animation::KeyframesMap keyframes = animation::parse_keyframes(raw);
  if (keyframes.empty()) return;
  const float t = sample_time_ms();
  for (auto& [key, style] : styles) {
    (void)key;
    const ComputedStyle& read = style;
    const auto anim = animation::animation_from([&read](std::string_view name) -> std::optional<std::string> {
      if (auto v = read.get(name)) return std::string(*v);
      return std::nullopt;
    });
    if (!anim) continue;
    auto it = keyframes.find(anim->name);
    if (it == keyframes.end()) continue;
    for (const auto& [prop, value] : animation::sample(*anim, it->second, t)) set_prop(style.props, prop, value);
  }
}

void print_profile() {
  static constexpr std::array<std::string_view, CASCADE_NS_COUNT> LABELS = {
      "inherit", "match", "set_prop", "vars", "style clone", "pseudo", "  of which remine", "  of which layer-build"};
  const auto counters = cascade_ns();
  for (std::size_t i = 0; i < CASCADE_NS_COUNT; ++i) {
    std::fprintf(stderr, "[cascade] %.*s: %.1fms\n", static_cast<int>(LABELS[i].size()), LABELS[i].data(),
                 static_cast<double>(counters[i]) / 1e6);
  }
}

}  // namespace

namespace detail {
void add_ns(std::size_t counter, std::uint64_t ns) { CASCADE_NS[counter] += ns; }
}  // namespace detail

namespace cascade_profile {
bool on() {
  static const bool ON = core_base::env_value("TOLVAR_CASCADE_PROFILE").has_value();
  return ON;
}
}  // namespace cascade_profile

std::array<NsCounter, CASCADE_NS_COUNT> cascade_ns() {
  std::array<NsCounter, CASCADE_NS_COUNT> out = CASCADE_NS;
  out[6] = var_remine_ns();
  out[7] = var_layer_build_ns();
  return out;
}

// The same comment rule as the sheet parser's.
std::string strip_css_comments(std::string_view text) { return core_css::strip_comments(text); }

namespace page_allows_dark {
bool walk(const Document& doc, NodeId node) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (!doc.contains(n)) continue;
    const auto* el = doc.element(n);
    if (el != nullptr && el->tag == "meta" && !el->attrs.empty()) {
      auto name = doc.get_attribute(n, "name");
      if (name && core_base::eq_ignore_ascii_case(*name, "color-scheme")) {
        auto content = doc.get_attribute(n, "content");
        if (content && core_base::to_ascii_lower(*content).find("dark") != std::string::npos) return true;
      }
    }
    // Template contents (a fragment child of the template) are inert and
    // not searched, like shadow trees.
    const auto& children = doc.node(n).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!doc.node(*it).kind.is_fragment()) stack.push_back(*it);
    }
  }
  return false;
}
}  // namespace page_allows_dark

void collect_scope_styles(const Document& doc, NodeId node, std::string& out) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (!doc.contains(n)) continue;
    const auto& data = doc.node(n);
    const auto* el = data.kind.element();
    if (el != nullptr && el->tag == "style") {
      for (NodeId c : data.children) {
        if (const auto* t = doc.node(c).kind.text()) {
          out += t->text;
          out += '\n';
        }
      }
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
}

StyleMap cascade_vw(const Document& doc, std::string_view css, float viewport_width) {
  return cascade_vw_to_depth(doc, css, viewport_width, SIZE_MAX);
}

StyleMap cascade_vw_to_depth(const Document& doc, std::string_view css, float viewport_width,
                             std::size_t max_depth) {
  // Steps 1-4: @property and @counter-style.
  // Most pages have no @property: the comment-free text is then not built.
  set_at_property(stripped_mentions_at_property(css) ? collect_at_property(strip_css_comments(css)) : PropMap{});
  if (css.find("@counter-style") != std::string_view::npos) {
    set_counter_styles(collect_counter_styles(strip_css_comments(css)));
  } else {
    set_counter_styles({});
  }

  // Steps 5-9.
  const bool quirks = doc.quirks();
  const bool prefers_dark = core_css::prefers_dark();
  const bool dark = decide_dark(doc, css);
  const std::string ua_extra = std::string(core_css::UA_EXTRA);
  const ShadowStyles shadows = shadow_styles(doc);
  std::uint32_t width_bits = 0;
  std::memcpy(&width_bits, &viewport_width, sizeof width_bits);

  // Step 10: the rule bundle.
  SheetBundle bundle;
  if (core_base::env_value("TOLVAR_NO_SHEET_CACHE").has_value()) {
    bundle = build_sheet_bundle(css, quirks, dark, ua_extra, viewport_width, shadows);
  } else {
    const std::uint64_t key = cache_key(css, viewport_width, quirks, dark, prefers_dark, ua_extra, shadows);
    if (SHEET_CACHE && SHEET_CACHE->key == key &&
        same_inputs(SHEET_CACHE->inputs, css, width_bits, quirks, dark, prefers_dark, ua_extra, shadows)) {
      bundle = SHEET_CACHE->bundle;
    } else {
      bundle = build_sheet_bundle(css, quirks, dark, ua_extra, viewport_width, shadows);
      SHEET_CACHE.reset();
      SHEET_CACHE.emplace(SheetCache{
          key, BundleInputs{std::string(css), width_bits, quirks, dark, prefers_dark, ua_extra, shadows}, bundle});
    }
  }

  // Step 11: per-cascade memos.
  clear_var_memo();
  clear_var_layer_memo();
  reset_match_state(doc);

  // Step 12: the per-element cascade from the root.
  StyleMap styles;
  {
    ComputedStyle root_parent;
    root_parent.vars = std::make_shared<const VarSet>();
    root_parent.vars_id = 0;
    cascade_node(doc, doc.root().index, *bundle.rules, *bundle.index, root_parent, 16.0f, AncestorFilter{},
                 nullptr, styles, max_depth);
  }

  // Step 13.
  if (cascade_profile::on()) print_profile();
  // Step 14.
  apply_animations(css, styles);
  return styles;
}

StyleMap cascade(const Document& doc, std::string_view css) { return cascade_vw(doc, css, 1000000000.0f); }

}  // namespace core_css::cascade
