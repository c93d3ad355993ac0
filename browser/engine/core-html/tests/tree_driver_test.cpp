// The driver, the dispatcher, the selected-content pass and deep inputs.
#include <gtest/gtest.h>

#include "core_html/tokenizer.h"
#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using tree_test::body;
using tree_test::doc;
using tree_test::dump_doc;

TEST(Driver, SkipsOnlyTheNewlineDirectlyAfterPre) {
  EXPECT_EQ(body("<pre>\nx"), R"(pre("x"))");
  EXPECT_EQ(body("<pre>\n\nx"), "pre(\"\nx\")");
  EXPECT_EQ(body("<pre><!--c-->\nx"), "pre(<!c>,\"\nx\")");
  EXPECT_EQ(body("<pre>x\ny"), "pre(\"x\ny\")");
  // The flag is cleared by the next token of any kind.
  EXPECT_EQ(body("<pre></pre>\nx"), "pre,\"\nx\"");
}

TEST(Driver, CharacterRunsMatchOneAtATime) {
  // Whole runs of text are appended at once where every character would land in
  // the same text node; NUL is still dropped and only non-whitespace clears
  // frameset-ok.
  EXPECT_EQ(doc(std::string("<p>\0 \0\n<frameset>", 17)), R"(html(head,frameset))");
  EXPECT_EQ(doc("<p> x<frameset>"), R"(html(head,body(p(" x"))))");
  EXPECT_EQ(doc("<p><b>x</p>yz"), R"(html(head,body(p(b("x")),b("yz"))))");
  EXPECT_EQ(doc(std::string("<title>a\0b</title>", 18)), "html(head(title(\"a\xEF\xBF\xBD" "b\")),body)");
}

TEST(Driver, StopsAtEndOfFrameset) {
  EXPECT_EQ(doc("<frameset></frameset><p>x"), R"(html(head,frameset))");
}

TEST(Driver, DispatcherUsesContextForAdjustedCurrentNode) {
  // With the stack holding only html, the adjusted current node is the context.
  EXPECT_EQ(tree_test::fragment("<circle><g/></circle>", "svg", 1), R"(svg:circle(svg:g))");
  EXPECT_EQ(tree_test::fragment("<circle>", "div", 0), R"(circle)");
}

TEST(SelectedContent, CopiesTheLastSelectedOption) {
  EXPECT_EQ(body("<select><button><selectedcontent></selectedcontent></button>"
                 "<option>a<option selected>b<option selected><i>c</i></select>"),
            R"(select(button(selectedcontent(i("c"))),option("a"),option[selected=]("b"),option[selected=](i("c"))))");
}

TEST(SelectedContent, FallsBackToTheFirstOptionReplacingOwnChildren) {
  EXPECT_EQ(body("<select><selectedcontent>k</selectedcontent><option>a<option>b</select>"),
            R"(select(selectedcontent("a"),option("a"),option("b")))");
}

TEST(SelectedContent, OnlyEnabledElementsAreUpdated) {
  // One inside an option and one inside a nested select are disabled; one
  // that holds the chosen option keeps it.
  EXPECT_EQ(body("<select><selectedcontent></selectedcontent><option>a<selectedcontent></selectedcontent>"
                 "</option></select>"),
            R"(select(selectedcontent("a",selectedcontent),option("a",selectedcontent)))");
  EXPECT_EQ(body("<select><button><selectedcontent><option>a<selectedcontent><option>b"),
            R"(select(button(selectedcontent(option("a",selectedcontent(option("b")))))))");
}

// "<select><button>" then `n` times "<selectedcontent><option>x": each
// selectedcontent nests in the option before it.
std::string selectedcontent_nest(std::size_t n) {
  std::string out = "<select><button>";
  for (std::size_t i = 0; i < n; ++i) out += "<selectedcontent><option>x";
  return out;
}

TEST(SelectedContent, NestedCopiesStayWithinTheDocumentSize) {
  // Copying with nothing removed first doubled the tree per level (18 levels
  // made tens of millions of nodes). Now the pass adds nothing here.
  for (std::size_t n : {4u, 18u, 200u}) {
    core_dom::Document d = core_html::parse(selectedcontent_nest(n));
    EXPECT_EQ(d.size(), 6 + 3 * n) << n;  // root, html, head, body, select, button; 3 per level
  }
}

TEST(SelectedContent, CopiesStopAtTheBudget) {
  // 10,000 selectedcontent elements each asking for a 1,000-node copy: the
  // copies stop once they make as many nodes as the document had.
  std::string page = "<select>";
  for (int i = 0; i < 10000; ++i) page += "<selectedcontent></selectedcontent>";
  page += "<option>";
  for (int i = 0; i < 1000; ++i) page += "<i></i>";
  core_dom::Document d = core_html::parse(page);
  EXPECT_LE(d.size(), 2 * (6 + 10000 + 1000) + 4096);
  EXPECT_GT(d.size(), 6 + 10000 + 1000 + 1000);  // some copies were made
}

TEST(SelectedContent, NothingWithoutOptions) {
  EXPECT_EQ(body("<select><selectedcontent></selectedcontent></select>"), R"(select(selectedcontent))");
}

// Depth of the deepest element below the root, found without recursion.
std::size_t max_depth(const core_dom::Document& d) {
  std::size_t best = 0;
  std::vector<std::pair<core_dom::NodeId, std::size_t>> work{{d.root(), 0}};
  while (!work.empty()) {
    auto [id, depth] = work.back();
    work.pop_back();
    best = std::max(best, depth);
    for (auto k : d.node(id).children) work.emplace_back(k, depth + 1);
  }
  return best;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DeepInput, TwoHundredThousandNestedDivs) {
  {
    core_dom::Document d = core_html::parse(repeat("<div>", 200000) + "x");
    EXPECT_EQ(max_depth(d), 200000 + 3);  // html, body, the divs and the text
  }  // dropped here
  SUCCEED();
}

TEST(DeepInput, NestedTemplatesCloseAtEndOfInput) {
  core_dom::Document d = core_html::parse(repeat("<template><div>", 50000));
  EXPECT_GT(max_depth(d), 100000u);
}

TEST(DeepInput, NestedTemplatesInTablesCloseWithoutRecursion) {
  // Closing each template at the end of input goes through the in table body,
  // in table, in body and in template rules; none of that may nest per template.
  core_dom::Document d = core_html::parse(repeat("<template><table><tbody><tr>", 100000));
  EXPECT_GT(max_depth(d), 400000u);
  core_dom::Document e = core_html::parse(repeat("<template><table><caption><select>", 50000));
  EXPECT_GT(max_depth(e), 200000u);
}

TEST(DeepInput, DeepSelectedContentCopy) {
  core_dom::Document d =
      core_html::parse("<select><selectedcontent></selectedcontent><option>" + repeat("<span>", 50000) + "x");
  EXPECT_EQ(max_depth(d), 4 + 50000u + 1);  // html, body, select, option; the spans; the text
  // The copy under selectedcontent is as deep as the option's content.
  EXPECT_GT(d.size(), 100000u);
}

// Formatting elements that all differ in an attribute: none is ever pushed out
// of the list, which grows to 100,000 entries. Each runs the input; a hang is
// caught by the test timeout.
std::string distinct_bold(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "<b x=" + std::to_string(i) + ">";
  return out;
}

TEST(HostileInput, ReconstructionReopensABoundedNumberOfFormattingElements) {
  // 4,000 distinct open formatting elements reopened by each of 100
  // paragraphs made 400,000 elements; each reconstruction now reopens at most
  // the innermost 256.
  const std::string page = "<p>" + distinct_bold(4000) + repeat("<p>x", 100);
  testing::internal::CaptureStderr();
  core_dom::Document d = core_html::parse(page);
  // The cut is said once per parse, on one line; a parse that cuts nothing says nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "core_html: formatting elements past the innermost 256 were not reopened\n");
  testing::internal::CaptureStderr();
  (void)core_html::parse("<p>" + distinct_bold(200) + repeat("<p>x", 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(d.size(), 4 + 4000 + 101 * (256 + 2));
  // The innermost entries are the ones kept: the last paragraph's text sits
  // in <b x=3999>.
  core_dom::NodeId at = d.root();
  while (!d.node(at).children.empty()) at = d.node(at).children.back();
  const auto parent = d.node(at).parent;
  ASSERT_TRUE(parent);
  EXPECT_EQ(d.get_attribute(*parent, "x"), "3999");
}

TEST(HostileInput, HundredThousandDistinctFormattingElements) {
  core_dom::Document d = core_html::parse(distinct_bold(100000));
  EXPECT_EQ(d.size(), 100000u + 4);  // root, html, head, body and the b elements
  EXPECT_EQ(max_depth(d), 100000u + 2);
}

TEST(HostileInput, LongReconstructionChain) {
  // The end of the p pops every b; the text then recreates the innermost 256.
  core_dom::Document d = core_html::parse("<p>" + distinct_bold(100000) + "</p>x");
  EXPECT_EQ(d.size(), 100000u + 256 + 6);
  // Text under an element far below the top of the stack: each insertion asks
  // whether the last formatting element is still open.
  core_dom::Document e = core_html::parse("<b>" + repeat("<div>x", 100000));
  EXPECT_EQ(e.size(), 200000u + 5);
}

TEST(DeepInput, DeepForeignAndFormatting) {
  core_html::parse(repeat("<svg>", 100000));
  core_html::parse(repeat("<b>", 100000) + "<p>x");
  core_html::parse(repeat("<table><td>", 20000));
  core_html::parse_fragment(repeat("<math><mi>", 50000), "td", 0);
  SUCCEED();
}

// ---- tokens in batches ----

TEST(Driver, TokensFedInBatchesBuildTheSameDocument) {
  // A document's tokens reach the builder in batches as the tokenizer makes
  // them. Whatever token a batch ends at (between <pre> and its newline,
  // inside table text waiting to be foster-parented, in foreign content,
  // just before Eof), the document equals the one built from the whole list,
  // quirks mode included.
  namespace tk = core_html::tokenizer;
  const std::string inputs[] = {
      "<pre>\nx",
      "<textarea>\n\ny</textarea><listing>\nz",
      "<p>a<b>b<i>c</p>d</b>e<a href=x>f<div>g</a>h",
      "<table>x y<tr><td>cell</table>after",
      "<table><tr>t<td>1</td>u<td>2</table>",
      "<svg><title>t</title><foreignObject><p>in</foreignObject></svg><p>out",
      "<script>a<b</script><style>p{}</style><noscript><p>n</noscript>",
      "<!-- c --><html><body><frameset></frameset><p>ignored",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>q",
      "<select><button><selectedcontent></selectedcontent></button><option>o</option></select>",
      "text &amp; <b>more &lt;</b> <br/> end",
  };
  for (const std::string& input : inputs) {
    const core_dom::Document whole =
        core_html::tree::TreeBuilder::build(core_html::tree::TreeBuilder(), tk::tokenize(input));
    const std::string expected = dump_doc(whole);
    for (std::size_t batch : {1u, 2u, 3u, 5u, 512u}) {
      core_html::tree::TreeBuilder builder;
      std::size_t batches = 0;
      tk::Tokenizer::build(input, tk::STATE_DATA, std::nullopt, tk::Tracking::On, tk::Scripting::On)
          .tokenize_in_batches(
              [&](std::vector<tk::Token>& tokens) {
                ++batches;
                builder.feed(tokens);
              },
              batch);
      const core_dom::Document batched = std::move(builder).finish();
      EXPECT_EQ(dump_doc(batched), expected) << input << " in batches of " << batch;
      EXPECT_EQ(batched.quirks(), whole.quirks()) << input << " in batches of " << batch;
      if (batch == 1) {
        EXPECT_GE(batches, 2u) << input;
      }
    }
    const core_dom::Document parsed = core_html::parse(input);
    EXPECT_EQ(dump_doc(parsed), expected) << input;
    EXPECT_EQ(parsed.quirks(), whole.quirks()) << input;
  }
}

TEST(Driver, TokenBatchesJoinToTheWholeList) {
  // Each batch holds about the asked number of tokens (one step of the
  // tokenizer can add pending text, a tag and Eof), they join to the whole list, and
  // only the last one ends with Eof.
  namespace tk = core_html::tokenizer;
  const std::string input = "<!DOCTYPE html><p class=a>x &amp; y<!--c--><b>z</b></p>" + repeat("<i>w</i>", 40);
  const std::vector<tk::Token> whole = tk::tokenize(input);
  for (std::size_t batch : {1u, 4u, 16u, 4096u}) {
    std::vector<tk::Token> joined;
    std::vector<std::size_t> sizes;
    tk::Tokenizer::build(input, tk::STATE_DATA, std::nullopt, tk::Tracking::On, tk::Scripting::On)
        .tokenize_in_batches(
            [&](std::vector<tk::Token>& tokens) {
              sizes.push_back(tokens.size());
              for (auto& t : tokens) joined.push_back(t);
            },
            batch);
    EXPECT_EQ(joined, whole) << batch;
    ASSERT_FALSE(sizes.empty());
    for (std::size_t n : sizes) EXPECT_LE(n, batch + 2) << batch;
    std::size_t eofs = 0;
    for (const auto& t : joined) eofs += std::holds_alternative<tk::Eof>(t) ? 1 : 0;
    EXPECT_EQ(eofs, 1u);
    EXPECT_TRUE(std::holds_alternative<tk::Eof>(joined.back()));
  }
}

}  // namespace
