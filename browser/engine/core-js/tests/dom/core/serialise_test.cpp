// Markup and text of subtrees: the serialiser's escaping and skipped kinds, the
// text content, the rendered-like text and XMLSerializer.
#include <gtest/gtest.h>

#include "core_css/cascade.h"
#include "dom_test_util.h"

namespace {

using dom_test::PageCases;

namespace vm = core_js::vm;
using dom_test::run;

// The body of the page, as `b` in the scripts.
#define BODY "var b = document.lastChild.lastChild; "

// Each row holds a name, the page's markup, a script and the text the script must log; arguments
// of one console.log are joined by a space. Expected strings are parser and serialiser together,
// so quotes and entities can differ from the source. In the attribute row the title is parsed to
// a"b&c<d and written as a&quot;b&amp;c<d: the ampersand has to be escaped before the quote, or
// the new &quot; would itself become &amp;quot;. In the raw-text row the i element added to the
// style still escapes its own 1<2, because its parent is i and not style.
const dom_test::PageCase SERIALISE_CASES[] = {
    {"void elements and empty attribute values", "<input disabled><br><img src=x>",
     BODY "console.log(b.innerHTML);", "<input disabled=\"\"><br><img src=\"x\">"},
    {"a void element's children are not written", "",
     BODY "var br = el('br'); br.append('x'); console.log(br.outerHTML);", "<br>"},
    {"text escapes except under an HTML raw-text parent", "",
     BODY "var s = el('script'); s.append('a<b & c>d'); var p = el('p'); p.append('a<b & c>d');"
     " console.log(s.outerHTML, p.innerHTML);",
     "<script>a<b & c>d</script> a&lt;b &amp; c&gt;d"},
    {"raw-text parents write their text children as they are, element children as markup",
     "<body><script type=text/template><b class=\"<%= c %>\">&amp; {{x}}</b></script><style>a>b{}</style>"
     "<xmp><i>&</i></xmp><noscript><p>&amp;</p></noscript>",
     BODY "var st = b.children[1]; var i = el('i'); i.append('1<2'); st.append(i);"
     " console.log(b.innerHTML);",
     "<script type=\"text/template\"><b class=\"<%= c %>\">&amp; {{x}}</b></script><style>a>b{}<i>1&lt;2</i></style>"
     "<xmp><i>&</i></xmp><noscript><p>&amp;</p></noscript>"},
    {"an SVG script or style escapes its text", "<svg><script>a&lt;b</script><style>c&lt;d</style></svg>",
     BODY "console.log(b.innerHTML);", "<svg><script>a&lt;b</script><style>c&lt;d</style></svg>"},
    {"attribute values escape the ampersand then the quote only", "<p title='a&quot;b&amp;c<d'></p>",
     BODY "console.log(b.innerHTML);", "<p title=\"a&quot;b&amp;c<d\"></p>"},
    {"attributes in insertion order", "<p z=1 a=2></p>", BODY "console.log(b.innerHTML);",
     "<p z=\"1\" a=\"2\"></p>"},
    {"comments verbatim; outerHTML of text and comment is empty", "<p>a<!--x&y-->b</p>",
     BODY "var p = b.firstChild; console.log(p.innerHTML, JSON.stringify(p.firstChild.outerHTML),"
     " JSON.stringify(p.childNodes[1].outerHTML));",
     "a<!--x&y-->b \"\" \"\""},
    {"document markup has no doctype; document outerHTML equals innerHTML",
     "<!DOCTYPE html><html><head></head><body>x</body></html>",
     "console.log(document.innerHTML, document.outerHTML === document.innerHTML);",
     "<html><head></head><body>x</body></html> true"},
    {"template shows empty from outside", "<body><template><b>in</b></template></body>",
     BODY "var t = b.firstChild; console.log(b.innerHTML, t.outerHTML, t.innerHTML);",
     "<template></template> <template></template> <b>in</b>"},
    {"XMLSerializer", "<p>a</p>",
     BODY "var s = new XMLSerializer(); console.log(s.serializeToString(b.firstChild),"
     " JSON.stringify(s.serializeToString(5)), JSON.stringify(s.serializeToString()));",
     "<p>a</p> \"\" \"\""},
    {"XMLSerializer writes a doctype; the doctype's name and ids",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p>a</p>",
     "var d = document.doctype; console.log(new XMLSerializer().serializeToString(d), d.name, d.publicId,"
     " d.systemId, document.childNodes[0] === d);",
     "<!DOCTYPE html> html -//W3C//DTD HTML 4.01//EN http://www.w3.org/TR/html4/strict.dtd true"},
    {"textContent skips comments and walks fragments", "<body><p>a<!--x-->b</p><template>t</template></body>",
     BODY "console.log(b.firstChild.textContent, b.lastChild.textContent,"
     " JSON.stringify(b.firstChild.childNodes[1].textContent));",
     "ab t \"\""},
    {"innerText blocks and br", "<p>a</p><p>b</p>", BODY "console.log(JSON.stringify(b.innerText));",
     "\"a\\n\\nb\""},
    // As chromium gives it: each SVG text element is a line of its own.
    {"innerText of SVG text elements", "before<svg><g><text>one</text><text>two <tspan>three</tspan></text></g></svg>after",
     BODY "console.log(JSON.stringify(b.innerText));", "\"before\\none\\ntwo three\\nafter\""},
    {"innerText br gives one line feed", "a<br>b", BODY "console.log(JSON.stringify(b.innerText));", "\"a\\nb\""},
    {"innerText collapses white space", "<div>  x   y  </div>", BODY "console.log(JSON.stringify(b.innerText));",
     "\"x y\""},
    {"innerText of table cells and rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
     BODY "console.log(JSON.stringify(b.innerText));", "\"a\\tb\\nc\""},
    {"innerText skips hidden, inline display none and computed none",
     "<style>.g{display:none}</style><span hidden>h</span><span style='DISPLAY : NONE'>s</span>"
     "<span class=g>g</span>v",
     BODY "console.log(JSON.stringify(b.innerText));", "\"v\""},
    {"innerText of an element without a box is its text content; of a br it is empty",
     "<body><script>x</script><br>",
     BODY "console.log(JSON.stringify(b.firstChild.innerText), JSON.stringify(b.lastChild.innerText));",
     "\"x\" \"\""},
};

// ValuesIn makes one test of each row, so a new case needs only a new row in the table above.
INSTANTIATE_TEST_SUITE_P(Serialise, PageCases, ::testing::ValuesIn(SERIALISE_CASES));

// The shadow root is given text of its own, and then markup, text content and rendered text are
// all read from the host. They must walk only the host's ordinary children, although the shadow
// tree lives in the same document.
TEST(Serialise, ShadowContentNeverAppears) {
  core_dom::Document doc = core_html::parse("<div id=h>light</div>");
  // Ids follow creation order here, so the last two nodes are the div and its text "light", and
  // size() - 2 is the div. Markup added after the div would shift this.
  const core_dom::NodeId host{doc.size() - 2};
  ASSERT_TRUE(doc.element(host));
  auto root = doc.attach_shadow(host);
  // The append below dereferences root, so the test has to stop here when no shadow root was made.
  ASSERT_TRUE(root);
  (void)doc.append_child(*root, doc.create_text("shadow"));
  // The source has id=h without quotes; the serialiser puts double quotes around the value.
  EXPECT_EQ(vm::dom_outer_html(doc, host), "<div id=\"h\">light</div>");
  EXPECT_EQ(vm::dom_text_content(doc, host), "light");
  EXPECT_EQ(vm::dom_inner_text(doc, host, {}), "light");
}

// Only spaces, tabs and line breaks collapse: no-break, ideographic and em
// spaces stay (the values are Chromium's).
TEST(Serialise, InnerTextCollapsesOnlyCollapsibleSpaces) {
  // The literal is split before "b" because a hex escape takes every hex digit that follows it,
  // and \x80b would be read as one escape. The letter at the end has 0x85 as its second byte, and
  // the no-break space ends in 0xa0. Both are space-like codes in Latin-1, so a white-space test
  // made on single bytes instead of whole characters would damage this text.
  core_dom::Document doc = core_html::parse("<p>a\xc2\xa0\xe3\x80\x80" "b\xe2\x80\x83 c \xc3\x85</p>");
  // The plain spaces around c survive as one space each: the em space before them is not
  // collapsible and so does not merge with them.
  EXPECT_EQ(vm::dom_inner_text(doc, doc.root(), {}), "a\xc2\xa0\xe3\x80\x80" "b\xe2\x80\x83 c \xc3\x85");
}

// Line breaks around blocks merge into the largest count (two around a p),
// each br adds one, and the ends lose theirs.
TEST(Serialise, InnerTextLineBreaksMergeAndEdgesAreTrimmed) {
  core_dom::Document doc = core_html::parse("<body><div> </div><div></div><p>a</p><br><br><p> b </p><div></div>");
  // The six line feeds are two after the first p, one for each br and two before the second p. The
  // br elements stand between the two paragraph breaks, so those cannot merge into one. The div
  // elements at both ends, one holding only a space, leave nothing.
  EXPECT_EQ(vm::dom_inner_text(doc, doc.root(), {}), "a\n\n\n\n\n\nb");
}

}  // namespace
