// The text operations under the natives: the selector-list split, the style
// text reads and name conversions, and the walks over very deep trees.
#include <gtest/gtest.h>

#include "../core/dom_test_util.h"
#include "core_js/dom/writes.h"
#include "core_js/dom/core.h"
#include "core_js/session/session.h"

namespace {

namespace vm = core_js::vm;

// Brackets around every piece let one string comparison check count, order and kept spaces: "a, b"
// gives "[a][ b]", and a single empty piece shows as "[]" instead of vanishing.
std::string joined(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::string_view p : pieces) out += "[" + std::string(p) + "]";
  return out;
}

TEST(SelectorListSplit, QuotesDepthsAndTrailingPieces) {
  struct Row {
    const char* text;
    const char* pieces;
  };
  // A comma inside quotes, brackets or parentheses does not split, but a backslash does not shield
  // one. Depth may go below zero: in "a), (b, c" the stray ")" keeps the first comma from
  // splitting, "(" brings the depth back to zero, and the second comma splits. A blank last piece
  // is dropped, while the empty middle of "a,,b" stays.
  const Row ROWS[] = {
      {"a, b", "[a][ b]"},
      {"a,", "[a]"},
      {"a, ", "[a]"},
      {",", "[]"},
      {"", "[]"},
      {"[title='x,y'], b", "[[title='x,y']][ b]"},
      {"[title=\"x,'y\"],b", "[[title=\"x,'y\"]][b]"},
      {":is(a, b),c", "[:is(a, b)][c]"},
      {"a), (b, c", "[a), (b][ c]"},
      {"a\\,b", "[a\\][b]"},
      {"a,,b", "[a][][b]"},
  };
  for (const Row& r : ROWS) EXPECT_EQ(joined(vm::split_selector_list(r.text)), r.pieces) << r.text;
}

TEST(StyleText, ReadsNamesAndPriority) {
  // The first declaration of a name wins, so red is read and not blue. Ordinary names match in any
  // case; names starting with two dashes match exactly.
  EXPECT_EQ(vm::style_get("color: red; COLOR: blue", "Color"), "red");
  EXPECT_EQ(vm::style_get("--X: 1; --x: 2", "--x"), "2");
  // A declaration with an empty value still counts as found and reads as "", which differs from
  // the nullopt of an absent name.
  EXPECT_EQ(vm::style_get("color:", "color"), "");
  EXPECT_EQ(vm::style_get("a: url(x;y); b: 'p;q'", "b"), "'p;q'");
  EXPECT_EQ(vm::style_get("a: 1 /* ; b: 2 */", "b"), std::nullopt);
  EXPECT_EQ(vm::style_get("junk; color: red", "junk"), std::nullopt);
  const std::vector<std::string> names{"a", "B", "a"};
  EXPECT_EQ(vm::style_names("a: 1; : 2; B:3; x; a: 4"), names);
  struct Row {
    const char* value;
    const char* stripped;
    bool important;
  };
  // Only one mark at the very end counts, with no space after "!", so the doubled one leaves "a
  // !important" behind.
  const Row ROWS[] = {
      {" red !important ", "red", true}, {"red!IMPORTANT", "red", true}, {"red ! important", "red ! important", false},
      {"red !important x", "red !important x", false}, {"!important", "", true}, {"a !important !important", "a !important", true},
  };
  for (const Row& r : ROWS) {
    auto [stripped, important] = vm::strip_important(r.value);
    EXPECT_EQ(stripped, r.stripped) << r.value;
    EXPECT_EQ(important, r.important) << r.value;
  }
}

TEST(StyleText, NameConversions) {
  const std::pair<const char*, const char*> CSS[] = {
      {"backgroundColor", "background-color"}, {"cssFloat", "css-float"}, {"WebkitTransform", "-webkit-transform"},
      {"margin-top", "margin-top"}, {"", ""}};
  for (const auto& [script, css] : CSS) EXPECT_EQ(vm::css_prop_name(script), css);
  // A run of dashes acts as one, and upper-casing may lengthen the text: the sharp s becomes "SS".
  const std::pair<const char*, const char*> CAMEL[] = {
      {"background-color", "backgroundColor"}, {"-webkit-transform", "WebkitTransform"}, {"a--b", "aB"},
      {"trailing-", "trailing"}, {"x-\xc3\x9f", "xSS"}, {"plain", "plain"}};
  for (const auto& [css, script] : CAMEL) EXPECT_EQ(vm::js_camel_name(css), script) << css;
}

TEST(DeepTrees, WalksKeepTheirOwnStacks) {
  // 100,000 nested elements: queries, iterators, class lookups and markup
  // imports all walk them without recursion. What is checked is the stack, not
  // the time: the page's per-task time limit is lifted (a sanitizer build takes
  // over ten seconds here).
  const vm::TaskLimits saved = vm::page_task_limits();
  // The limits are shared state reached by reference, so they must be put back at the end; a
  // failed EXPECT_EQ does not leave the test early.
  vm::page_task_limits() = vm::TaskLimits::none();
  // The chain grows from the leaf outwards. The iterator counts 100001 because it also yields the
  // root div, which querySelectorAll leaves out.
  const std::string script =
      "var at = document.createElement('b'); var n = at;"
      " for (var i = 1; i < 100000; i++) { var p = document.createElement('b'); p.append(n); n = p; }"
      " var root = document.createElement('div'); root.append(n); at.className = 'leaf'; at.id = 'deep';"
      " var it = document.createNodeIterator(root, 1); var k = 0; while (it.nextNode()) k++;"
      " console.log(root.querySelectorAll('b').length, root.querySelector('.leaf') === at,"
      " root.getElementsByClassName('leaf').length, root.getElementById('deep') === at, k,"
      " at.closest('div') === root);";
  EXPECT_EQ(dom_test::run(script), "100000 true 1 true 100001 true");
  std::string markup;
  for (int i = 0; i < 20000; i++) markup += "<i>";
  const std::string parse = "var d = document.createElement('div'); d.innerHTML = '" + markup +
                            "'; console.log(d.querySelectorAll('i').length > 0);";
  EXPECT_EQ(dom_test::run(parse), "true");
  vm::page_task_limits() = saved;
}

}  // namespace
