#pragma once
// Helpers of the CSSOM and geometry tests: a page whose layout hook installs
// a fake rectangle table, a script run in it and the console lines it printed.
//
// Every element with a title attribute "x y width height" gets that page
// rectangle (scripts move boxes by writing `title`); the hook counts its runs,
// so tests see when layout was refreshed.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../core/dom_test_util.h"
#include "core_html/parser.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"

namespace cssom_test {

namespace vm = core_js::vm;

inline int& hook_runs() {
  static int RUNS = 0;
  return RUNS;
}

inline vm::LayoutRects attribute_rects(const core_dom::Document& doc) {
  vm::LayoutRects rects;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const core_dom::NodeId id{i};
    if (!doc.element(id)) continue;
    auto r = doc.get_attribute(id, "title");
    if (!r) continue;
    std::istringstream in{std::string(*r)};
    vm::LayoutRect rect;
    in >> rect.x >> rect.y >> rect.width >> rect.height;
    rects[id] = rect;
  }
  return rects;
}

// What the scripts share: the body and head, and $(id), a search by id.
inline const std::string PRELUDE =
    "var body = document.lastChild.lastChild, head = document.lastChild.firstChild;"
    "function $(id) { var st = [document]; while (st.length) { var n = st.pop(); if (n.id === id) return n;"
    " var c = n.childNodes; for (var i = c.length - 1; i >= 0; i--) st.push(c[i]); } return null; }";

// Loads the page with a fake layout hook and `script` as its only script; the
// console lines joined with "|".
inline std::string run(std::string_view html, const std::string& script, float width = 800, float height = 600) {
  const vm::DocHandle doc = vm::DocHandle::make(core_html::parse(html));
  vm::set_viewport(width, height);
  hook_runs() = 0;
  vm::set_layout_hook([doc] {
    ++hook_runs();
    vm::LayoutRects rects;
    {
      auto d = doc.borrow();
      rects = attribute_rects(*d);
    }
    vm::set_layout_rects(std::move(rects));
  });
  std::vector<vm::PageScript> page{{std::nullopt, PRELUDE + script}};
  vm::Session session = vm::Session::load_scripts(doc, std::move(page));
  std::string out;
  for (const auto& line : vm::console_snapshot()) {
    if (!out.empty()) out += '|';
    out += line.text;
  }
  vm::set_layout_hook(nullptr);
  return out;
}

// The table rows of the DOM tests: a page, a script and the lines it prints.
using dom_test::PageCase;
using dom_test::PageCases;
// The suite every table of this group instantiates (its test is in geometry_test.cpp).
class LayoutCases : public PageCases {};

inline std::string case_name(const ::testing::TestParamInfo<PageCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace cssom_test
