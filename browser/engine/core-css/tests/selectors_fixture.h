#pragma once
// Small fixture documents for the selector tests, built with the core_dom API
// from a tiny markup: start tags with attributes (quoted with " or ', or bare),
// end tags, "/>" for an element without children, <!--comments--> and text.
// Two special tags:
//   <shadow-root> ... </shadow-root>  attaches a shadow root to the enclosing
//                                     element and fills it;
//   <svg:Tag>                         creates an element in the SVG namespace,
//                                     tag and attribute name case kept.
// Elements are named by their "n" attribute; select() lists the names of the
// matching elements in creation (document) order.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core_css/selectors.h"
#include "core_dom/lib.h"

namespace sel_test {

struct Fixture {
  core_dom::Document doc;
  std::map<std::string, std::size_t, std::less<>> by_name;

  std::size_t operator[](std::string_view name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? static_cast<std::size_t>(-1) : it->second;
  }
};

inline Fixture build(std::string_view m) {
  Fixture f;
  core_dom::Document& d = f.doc;
  std::vector<core_dom::NodeId> open{d.root()};
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < m.size() && std::isspace(static_cast<unsigned char>(m[i]))) ++i;
  };
  while (i < m.size()) {
    if (m.compare(i, 4, "<!--") == 0) {
      const std::size_t end = m.find("-->", i + 4);
      auto c = d.create_comment(m.substr(i + 4, end - i - 4));
      (void)d.append_child(open.back(), c);
      i = end + 3;
    } else if (m.compare(i, 2, "</") == 0) {
      i = m.find('>', i) + 1;
      if (open.size() > 1) open.pop_back();
    } else if (m[i] == '<') {
      ++i;
      std::size_t start = i;
      while (i < m.size() && !std::isspace(static_cast<unsigned char>(m[i])) && m[i] != '>' && m[i] != '/') ++i;
      std::string tag(m.substr(start, i - start));
      core_dom::NodeId el;
      if (tag == "shadow-root") {
        el = *d.attach_shadow(open.back());
      } else {
        el = tag.starts_with("svg:") ? d.create_element_ns(tag.substr(4), core_dom::NS_SVG)
                                     : d.create_element(tag);
        (void)d.append_child(open.back(), el);
      }
      bool self_close = false;
      for (;;) {
        skip_ws();
        if (m[i] == '>') {
          ++i;
          break;
        }
        if (m[i] == '/') {
          self_close = true;
          i = m.find('>', i) + 1;
          break;
        }
        start = i;
        while (m[i] != '=' && m[i] != '>' && m[i] != '/' && !std::isspace(static_cast<unsigned char>(m[i]))) ++i;
        std::string name(m.substr(start, i - start));
        std::string value;
        if (m[i] == '=') {
          ++i;
          if (m[i] == '"' || m[i] == '\'') {
            const char q = m[i];
            const std::size_t end = m.find(q, i + 1);
            value = std::string(m.substr(i + 1, end - i - 1));
            i = end + 1;
          } else {
            start = i;
            while (m[i] != '>' && !std::isspace(static_cast<unsigned char>(m[i])) &&
                   !(m[i] == '/' && m[i + 1] == '>'))
              ++i;
            value = std::string(m.substr(start, i - start));
          }
        }
        // An SVG element keeps its attribute names' case, as the HTML parser
        // leaves viewBox on an svg element.
        if (tag.starts_with("svg:")) d.set_attribute_exact(el, name, value);
        else d.set_attribute(el, name, value);
        if (name == "n") f.by_name[value] = el.index;
      }
      if (!self_close) open.push_back(el);
    } else {
      const std::size_t end = std::min(m.find('<', i), m.size());
      auto t = d.create_text(m.substr(i, end - i));
      (void)d.append_child(open.back(), t);
      i = end;
    }
  }
  return f;
}

// Names of the named elements that match `selector`, space separated, in
// document order.
inline std::string select(const Fixture& f, std::string_view selector) {
  std::string out;
  for (std::size_t i = 0; i < f.doc.size(); ++i) {
    auto name = f.doc.get_attribute(core_dom::NodeId{i}, "n");
    if (!name || !core_css::cascade::matches(f.doc, i, selector)) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(*name);
  }
  return out;
}

// One row of a selector table: fixture markup, selector, and the names of the
// elements it must select in document order.
struct SelectCase {
  const char* fixture;
  const char* selector;
  const char* want;
};

inline void PrintTo(const SelectCase& c, std::ostream* os) { *os << '"' << c.selector << '"'; }

// Base of the table-driven selector suites. Each suite derives its own class so
// that its cases keep their suite's name, and runs check() in its TEST_P.
class SelectTable : public ::testing::TestWithParam<SelectCase> {
 protected:
  void check() const {
    const Fixture f = build(GetParam().fixture);
    EXPECT_EQ(select(f, GetParam().selector), GetParam().want) << "selector: " << GetParam().selector;
  }
};

}  // namespace sel_test
