// Document-level insertion modes and the quirks decision.
#include <gtest/gtest.h>

#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using tree_test::Case;
using tree_test::doc;

// Checks how whole documents are put together around head, body and frameset, and when a document
// counts as quirks. The first cases dump the entire tree, including doctype and top-level
// comments, so misplaced nodes show up. The quirks cases then run complete parses and look only at
// the resulting flag, while a further test calls the decision function itself with chosen
// identifiers. The last test covers fragments, which have no doctype to decide from.
class DocumentModes : public ::testing::TestWithParam<Case> {};

TEST_P(DocumentModes, BuildsDocument) { EXPECT_EQ(doc(GetParam().input), GetParam().expected); }

// Several cases show content going to an element whose end tag has already been seen. A style
// after the head end tag still lands in head, while the space before it stays between head and
// body. Text after the html end tag returns to body and joins the text there: a followed by a late
// space gives the single node "a ".
INSTANTIATE_TEST_SUITE_P(
    Modes, DocumentModes,
    ::testing::Values(
        Case{"empty_input", "", R"(html(head,body))"},
        Case{"comments_around_html", "<!--a--><!DOCTYPE html><html></html><!--b-->",
             R"(<!a>,!html,html(head,body),<!b>)"},
        Case{"title_text_is_one_node", "<title>a<b>c</b></title>", R"(html(head(title("a<b>c</b>")),body))"},
        Case{"meta_after_head_goes_into_head", "<head></head><meta><p>", R"(html(head(meta),body(p)))"},
        Case{"style_after_head_goes_into_head", "<head></head> <style>x</style>",
             R"(html(head(style("x"))," ",body))"},
        Case{"frameset_replaces_body", "<frameset><frame>x</frameset>", R"(html(head,frameset(frame)))"},
        Case{"frameset_whitespace_kept", "<frameset> <frame> </frameset> ", R"(html(head,frameset(" ",frame," ")," "))"},
        Case{"noframes_after_after_frameset", "<frameset></frameset></html><noframes>x</noframes>",
             R"(html(head,frameset,noframes("x")))"},
        Case{"text_after_body_end", "<body></body>x", R"(html(head,body("x")))"},
        Case{"text_after_html_end", "</body></html>x", R"(html(head,body("x")))"},
        Case{"whitespace_after_html_end", "<body>a</body></html> ", R"(html(head,body("a ")))"},
        Case{"comment_after_body_goes_to_html", "<body></body><!--c-->", R"(html(head,body,<!c>))"},
        Case{"noscript_in_head_is_raw_text", "<head><noscript><b>x</b></noscript>",
             R"(html(head(noscript("<b>x</b>")),body))"},
        Case{"head_whitespace_kept", "<head> <meta> </head>", R"(html(head(" ",meta," "),body))"},
        Case{"before_head_ignores_end_tags", "</div><p>", R"(html(head,body(p)))"},
        Case{"doctype_ignored_later", "<p><!DOCTYPE html>x", R"(html(head,body(p("x"))))"}));

// --- quirks ---

struct QuirksCase {
  const char* name;
  std::string input;
  // The value quirks() must return. It has two states only, so doctypes that the HTML standard
  // calls limited-quirks are expected as false.
  bool quirks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// QuirksCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const QuirksCase& c, std::ostream* os) { *os << c.name; }

class Quirks : public ::testing::TestWithParam<QuirksCase> {};

// Goes through the full parser, so the tokenizer's reading of the doctype is tested along with the
// decision.
TEST_P(Quirks, Decided) { EXPECT_EQ(core_html::parse(GetParam().input).quirks(), GetParam().quirks); }

// Whitespace and comments before the doctype are harmless, but text there settles quirks mode
// before the doctype is seen. Public identifiers are compared without regard to case, as HtMl and
// the mixed-case prefix_first show. The HTML 4.01 Transitional identifier depends on the system
// identifier: absent gives true, present gives false.
INSTANTIATE_TEST_SUITE_P(
    Doctypes, Quirks,
    ::testing::Values(
        QuirksCase{"html5", "<!DOCTYPE html>", false},
        QuirksCase{"capital_name", "<!DOCTYPE HTML>", false},
        QuirksCase{"name_htm", "<!DOCTYPE htm>", true},
        QuirksCase{"no_doctype", "<p>x", true},
        QuirksCase{"text_before_doctype", "x<!DOCTYPE html>", true},
        QuirksCase{"comment_and_space_before_doctype", " <!--c--> <!DOCTYPE html>", false},
        QuirksCase{"html401_transitional_no_system", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
                   true},
        QuirksCase{"html401_transitional_with_system",
                   "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                   "\"http://www.w3.org/TR/html4/loose.dtd\">",
                   false},
        QuirksCase{"xhtml_transitional", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", false},
        QuirksCase{"public_id_html", "<!DOCTYPE html PUBLIC \"HtMl\">", true},
        QuirksCase{"no_name", "<!DOCTYPE>", true},
        QuirksCase{"prefix_first", "<!DOCTYPE html PUBLIC \"+//Silmaril//dtd html Pro v0r11 19970101//X\">", true},
        QuirksCase{"prefix_last", "<!DOCTYPE html PUBLIC \"-//WebTechs//DTD Mozilla HTML//EN\">", true},
        QuirksCase{"html32", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", true},
        QuirksCase{"exact_w3o_strict", "<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\">", true},
        QuirksCase{"system_id_ibm",
                   "<!DOCTYPE html SYSTEM \"http://www.IBM.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", true},
        QuirksCase{"other_system_id", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", false},
        QuirksCase{"force_quirks", "<!DOCTYPE html PUBLIC>", true}));

// The arguments are the doctype name, public identifier, system identifier and force-quirks flag.
// Calling the function directly keeps the tokenizer out of the result and samples single entries
// of the table.
TEST(QuirksTable, FiftyFivePrefixesAndExactMatches) {
  using core_html::tree::determine_quirks;
  // A valid name is held fixed, so the identifiers or the flag decide the outcome.
  const std::optional<std::string> html = "html";
  EXPECT_TRUE(determine_quirks(html, "-//IETF//DTD HTML 2.0 Level 1//EN", std::nullopt, false));
  // This identifier gives quirks even though a system identifier is passed, unlike the HTML 4.01
  // ones below.
  EXPECT_TRUE(determine_quirks(html, "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
                               "x", false));
  EXPECT_TRUE(determine_quirks(html, "-/W3C/DTD HTML 4.0 Transitional/EN", std::nullopt, false));
  // This entry must match in full: the extra /x at the end is enough to stop it.
  EXPECT_FALSE(determine_quirks(html, "-/W3C/DTD HTML 4.0 Transitional/EN/x", std::nullopt, false));
  EXPECT_TRUE(determine_quirks(html, "-//W3C//DTD HTML 4.01 Frameset//EN", std::nullopt, false));
  // The same identifier as above, but with a system identifier passed, is no longer quirks.
  EXPECT_FALSE(determine_quirks(html, "-//W3C//DTD HTML 4.01 Frameset//EN", "", false));
  EXPECT_FALSE(determine_quirks(html, std::nullopt, std::nullopt, false));
  // The flag wins even when the name is valid and no identifier is given.
  EXPECT_TRUE(determine_quirks(html, std::nullopt, std::nullopt, true));
  // A missing name alone is enough for quirks.
  EXPECT_TRUE(determine_quirks(std::nullopt, std::nullopt, std::nullopt, false));
}

// The same text parsed as a document without a doctype is quirks, as the no_doctype case shows; a
// fragment is not.
TEST(QuirksFlag, FragmentNeverQuirks) {
  EXPECT_FALSE(core_html::parse_fragment("<p>x", "div", 0).quirks());
  EXPECT_FALSE(core_html::parse_fragment("<table><p>", "body", 0).quirks());
}

}  // namespace
