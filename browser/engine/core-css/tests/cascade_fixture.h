#pragma once
// Helpers for the cascade tests: parse markup, run the cascade, and read
// properties of elements found by id or by tag.
#include <optional>
#include <string>
#include <string_view>

#include "core_css/cascade.h"
#include "core_dom/lib.h"
#include "core_html/parser.h"

namespace cascade_test {

using core_css::cascade::StyleMap;

// The first element in document order (shadow trees included) with the tag,
// or with the id attribute when `tag` starts with "#".
inline std::optional<std::size_t> find(const core_dom::Document& doc, std::string_view what) {
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* el = doc.element(core_dom::NodeId{i});
    if (el == nullptr) continue;
    if (what.starts_with('#')) {
      auto id = doc.get_attribute(core_dom::NodeId{i}, "id");
      if (id && *id == what.substr(1)) return i;
    } else if (el->tag == what) {
      return i;
    }
  }
  return std::nullopt;
}

struct Page {
  core_dom::Document doc;
  StyleMap styles;

  std::size_t node(std::string_view what) const { return find(doc, what).value_or(static_cast<std::size_t>(-1)); }
  bool has(std::string_view what) const { return styles.contains(node(what)); }
  // The property text, or "<none>" when the property (or the style) is absent.
  std::string get(std::string_view what, std::string_view prop) const { return get_key(node(what), prop); }
  std::string get_key(std::size_t key, std::string_view prop) const {
    auto it = styles.find(key);
    if (it == styles.end()) return "<no style>";
    auto v = it->second.get(prop);
    return v ? std::string(*v) : std::string("<none>");
  }
};

inline Page page_of(core_dom::Document doc, std::string_view css = "", float width = 1000.0f) {
  Page p{std::move(doc), {}};
  p.styles = core_css::cascade::cascade_vw(p.doc, css, width);
  return p;
}

inline Page page(std::string_view html, std::string_view css = "", float width = 1000.0f) {
  return page_of(core_html::parse(html), css, width);
}

// Parses with declarative shadow roots applied.
inline core_dom::Document parse_dsd(std::string_view html) {
  core_dom::Document doc = core_html::parse(html);
  doc.apply_declarative_shadow_dom();
  return doc;
}

}  // namespace cascade_test
