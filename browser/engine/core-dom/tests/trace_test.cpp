// The removal trace reads TOLVAR_TRACE_REMOVE once per process, so each case runs
// in a freshly started child process (the threadsafe death-test style re-executes
// the test binary) with the variable set before the first detach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core_dom/lib.h"

using core_dom::Document;
using core_dom::NodeId;

namespace {

// Sets the switch, detaches one attached element (and a parentless one), exits.
[[noreturn]] void run_detach(const char* needle, const char* tag, const char* id, const char* cls) {
  if (needle) {
    setenv("TOLVAR_TRACE_REMOVE", needle, 1);
  } else {
    unsetenv("TOLVAR_TRACE_REMOVE");
  }
  Document d;
  NodeId e = d.create_element(tag);
  if (id) d.set_attribute(e, "id", id);
  if (cls) d.set_attribute(e, "class", cls);
  NodeId loose = d.create_element(tag);
  d.set_attribute(loose, "class", cls ? cls : "");
  NodeId text = d.create_text(needle ? needle : "");
  (void)d.append_child(d.root(), e);
  (void)d.append_child(d.root(), text);
  d.detach(loose);  // parentless: never printed
  d.detach(text);   // not an element: never printed
  d.detach(e);
  std::fputs("done\n", stderr);
  std::fflush(stderr);
  std::_Exit(0);
}

class Trace : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(Trace, ClassMatchPrintsOneLine) {
  EXPECT_EXIT(run_detach("card", "div", nullptr, "product-card"), testing::ExitedWithCode(0),
              "^\\[remove\\] <div> id=\"\" class=\"product-card\"\ndone\n$");
}

TEST_F(Trace, TagAndIdMatch) {
  EXPECT_EXIT(run_detach("sec", "section", "main", nullptr), testing::ExitedWithCode(0),
              "^\\[remove\\] <section> id=\"main\" class=\"\"\ndone\n$");
  EXPECT_EXIT(run_detach("ma", "p", "main", "x"), testing::ExitedWithCode(0),
              "^\\[remove\\] <p> id=\"main\" class=\"x\"\ndone\n$");
}

TEST_F(Trace, MatchIsCaseSensitive) {
  EXPECT_EXIT(run_detach("Card", "div", "card", "card"), testing::ExitedWithCode(0), "^done\n$");
}

TEST_F(Trace, QuotedFormEscapes) {
  EXPECT_EXIT(run_detach("x", "b", "a\"b\\c", "x\ny\tz\x01"), testing::ExitedWithCode(0),
              "^\\[remove\\] <b> id=\"a\\\\\"b\\\\\\\\c\" class=\"x\\\\ny\\\\tz\\\\u\\{1\\}\"\ndone\n$");
}

TEST_F(Trace, UnsetEmptyOrInvalidNeverPrints) {
  EXPECT_EXIT(run_detach("", "div", "", ""), testing::ExitedWithCode(0), "^done\n$");
  EXPECT_EXIT(run_detach(nullptr, "div", "a", "b"), testing::ExitedWithCode(0), "^done\n$");
  EXPECT_EXIT(run_detach("\xff", "div", "\xff", "\xff"), testing::ExitedWithCode(0), "^done\n$");
}
