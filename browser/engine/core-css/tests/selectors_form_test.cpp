/*
 * Checks which elements the form pseudo-classes pick, such as ":disabled", ":default" and
 * ":focus-visible". A table row holds a markup, a selector and the "n" names of the elements
 * expected to match, in document order, and check() of the shared fixture runs it.
 * ":focus-visible" has its own parameterised test, as an element must first be focused in the
 * document. The last tests call helpers such as first_submit directly, by element index.
 */
#include <gtest/gtest.h>

#include "core_css/selectors.h"
#include "selectors_fixture.h"

using namespace core_css::cascade;
using sel_test::build;
using sel_test::Fixture;
using sel_test::select;

namespace {

using Case = sel_test::SelectCase;

class FormTable : public sel_test::SelectTable {};

TEST_P(FormTable, Selects) { check(); }

// Only the first legend of a disabled fieldset shields its controls: "a" stays enabled, while "b"
// in the second legend is disabled. The state reaches through the nested fieldset down to "deep".
// The div "d" and the link without href are in neither list.
constexpr const char* FIELDSET =
    "<fieldset n=fs disabled><legend n=lg1><input n=a/></legend><legend n=lg2><input n=b/></legend>"
    "<input n=c/><div n=d></div><fieldset n=inner><p><button n=deep/></p></fieldset></fieldset>"
    "<select n=sel><optgroup n=og disabled><option n=op>x</option></optgroup></select>"
    "<a n=lnk href=x>l</a><a n=nolink>l</a><link n=lk href=s/><fieldset n=nolegend disabled><input n=e/>"
    "</fieldset><fieldset n=open><legend n=lg3><input n=f/></legend></fieldset>";

INSTANTIATE_TEST_SUITE_P(
    Disabled, FormTable,
    ::testing::Values(Case{FIELDSET, ":disabled", "fs b c inner deep og nolegend e"},
                      Case{FIELDSET, ":enabled", "a sel op lnk lk open f"},
                      Case{FIELDSET, "div:disabled, div:enabled", ""},
                      Case{FIELDSET, "div:disabled", ""},
                      Case{FIELDSET, "div:enabled", ""}));

// The type is compared without regard to case, and "checked" counts on a checkbox or radio but not
// on "t" or "d". With no form here, ":default" has no submit button to add and gives the same
// three.
constexpr const char* CHECKED =
    "<input n=cb type=CheckBox checked/><input n=cb2 type=checkbox/><input n=r type=RADIO checked/>"
    "<option n=o selected/><option n=o2/><input n=t type=text checked/><div n=d checked></div>";

INSTANTIATE_TEST_SUITE_P(Checked, FormTable,
                         ::testing::Values(Case{CHECKED, ":checked", "cb r o"},
                                           Case{CHECKED, ":default", "cb r o"}));

// Each form gives its first submit button in document order, at any depth: in f1 the reset button
// is passed over, "bt" without a type counts as submit, and "bt_late" comes second. An input
// without a type is no submit button, and "orphan" has no form.
constexpr const char* DEFAULTS =
    "<form n=f1><button n=rs type=reset/><div><button n=bt/></div><button n=bt_late/></form>"
    "<form n=f2><input n=si type=Submit/><button n=bt2 type=submit/></form>"
    "<form n=f3><input n=notype/><input n=img type=image/></form>"
    "<form n=f4><button n=menu type=menu/><button n=up type=SUBMIT/></form>"
    "<button n=orphan/>";

INSTANTIATE_TEST_SUITE_P(Default, FormTable, ::testing::Values(Case{DEFAULTS, ":default", "bt si img up"}));

constexpr const char* VALIDITY =
    "<form n=f><input n=sp required value='   '/><input n=nv required/><input n=ok required value=x/>"
    "<input n=opt/><select n=sel required/><textarea n=ta required>text</textarea></form>"
    "<form n=f2 required/><div n=d required/>";

INSTANTIATE_TEST_SUITE_P(Validity, FormTable,
                         ::testing::Values(Case{VALIDITY, ":invalid", "sp nv sel ta f2"},
                                           Case{VALIDITY, ":valid", "f ok opt"},
                                           Case{VALIDITY, ":required", "sp nv ok sel ta"},
                                           Case{VALIDITY, ":optional", "opt"}));

// "num" is read-write because its type is trimmed and compared without case; "fta" is read-only
// through the disabled fieldset around it.
constexpr const char* READONLY =
    "<input n=emp type=''/><input n=none/><input n=cb type=checkbox/><select n=sel/>"
    "<input n=dis type=text disabled/><input n=ro readonly/><textarea n=ta/><div n=div/>"
    "<button n=btn/><input n=num type=' Number '/><fieldset disabled><textarea n=fta/></fieldset>";

INSTANTIATE_TEST_SUITE_P(ReadOnly, FormTable,
                         ::testing::Values(Case{READONLY, ":read-only", "emp cb sel dis ro btn fta"},
                                           Case{READONLY, ":read-write", "none ta num"}));

// An empty value still shows the placeholder (p3), a single space hides it (p2), and an empty
// placeholder attribute counts as well (p8).
constexpr const char* PLACEHOLDER =
    "<input n=p1 placeholder=x/><input n=p2 placeholder=x value=' '/><input n=p3 placeholder=x value=''/>"
    "<input n=p4 type='' placeholder=x/><textarea n=p5 placeholder=x/><input n=p6/>"
    "<div n=p7 placeholder=x/><input n=p8 type=search placeholder=''/>";

INSTANTIATE_TEST_SUITE_P(Placeholder, FormTable,
                         ::testing::Values(Case{PLACEHOLDER, ":placeholder-shown", "p1 p3 p5 p8"}));

struct FocusCase {
  const char* markup;  // the element named "x" gets the focus
  bool want;
};

class FocusVisible : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusVisible, OnFocusedElement) {
  Fixture f = build(GetParam().markup);
  // This has to stop the test: if the focus were refused, the rows that want false would pass
  // without checking anything.
  ASSERT_TRUE(f.doc.set_focus(core_dom::NodeId{f["x"]})) << GetParam().markup;
  EXPECT_EQ(matches(f.doc, f["x"], ":focus-visible"), GetParam().want) << GetParam().markup;
}

// Both divs take the focus through tabindex, so their different results come from contenteditable.
// On a text input contenteditable=FALSE changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, FocusVisible,
    ::testing::Values(FocusCase{"<button n=x/>", false},
                      FocusCase{"<div n=x tabindex=0 contenteditable=''/>", true},
                      FocusCase{"<div n=x tabindex=0 contenteditable=FALSE/>", false},
                      FocusCase{"<input n=x type=text contenteditable=FALSE/>", true},
                      FocusCase{"<input n=x/>", true},
                      FocusCase{"<input n=x type=EMAIL/>", true},
                      FocusCase{"<input n=x type=' text'/>", false},  // not trimmed here
                      FocusCase{"<input n=x type=checkbox/>", false},
                      FocusCase{"<TEXTAREA n=x/>", true},
                      FocusCase{"<a n=x href=y/>", false}));

}  // namespace

TEST(FormStates, FocusVisibleNeedsFocus) {
  const Fixture f = build("<input n=x/>");
  EXPECT_FALSE(matches(f.doc, f["x"], ":focus-visible"));
}

TEST(FormStates, Helpers) {
  const Fixture f = build(
      "<form n=form><div><input n=t type=text/></div><p><button n=b1 type=button/><button n=b2/></p></form>"
      "<input n=u type=URL/><input n=w type=week/><input n=r type=range/>");
  EXPECT_EQ(first_submit(f.doc, f["form"]), std::optional<std::size_t>(f["b2"]));
  EXPECT_TRUE(is_first_submit(f.doc, f["b2"]));
  EXPECT_FALSE(is_first_submit(f.doc, f["b1"]));
  EXPECT_FALSE(is_first_submit(f.doc, f["u"]));
  // "t" sits inside the form, yet the result is empty: the search looks below the given node and
  // does not go up to the enclosing form.
  EXPECT_EQ(first_submit(f.doc, f["t"]), std::nullopt);
  EXPECT_TRUE(is_textlike_input(f.doc, f["u"], "input"));
  EXPECT_TRUE(is_textlike_input(f.doc, f["w"], "input"));
  EXPECT_FALSE(is_textlike_input(f.doc, f["r"], "input"));
  EXPECT_FALSE(is_disabled(f.doc, f["form"]));
}
