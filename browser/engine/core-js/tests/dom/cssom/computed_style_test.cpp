// getComputedStyle: defaults, em and rem lengths, used sizes from layout,
// colours, getPropertyValue and item; style sheet objects; the CSS namespace.
#include "cssom_test_util.h"
#include "core_js/host/page_state.h"

namespace {

using cssom_test::LayoutCases;
using cssom_test::PageCase;

// Pasted in front of a script by joining adjacent string literals, so it must stay a plain literal
// that ends its own statement. Scripts that use it need an element with the id d.
#define D "var d = $('d'); "

// The last two numbers of a title come back as the width and height of the element's box. Width
// 200 less 10 of padding and 1 of thin border gives 189px, while border-box keeps 200px. Em
// lengths use the element's final font size whatever the declaration order: 1.5em is 30px at 20px
// and 28.8px at 19.2px. Hex alpha is divided by 255 and rounded, so 80 gives 0.5 and 33 gives 0.2.
// At 800px the min-width 500px and max-width 900px queries match; the 1000px and 600px ones do
// not.
const PageCase COMPUTED[] = {
    {"a missing or non-node argument gives an empty object", "",
     "console.log(Object.keys(getComputedStyle()).length, Object.keys(getComputedStyle(5)).length);", "0 0"},
    {"the pseudo-element argument changes nothing", "<div id=d style='color: #0f0'></div>",
     D "console.log(getComputedStyle(d, '::before').color === getComputedStyle(d).color,"
       " getComputedStyle(d).color);",
     "true rgb(0, 255, 0)"},
    {"display defaults by tag", "<span id=s></span><button id=b></button><abcdefghij id=l></abcdefghij>",
     "var s = getComputedStyle($('s')); var t = document.createTextNode('x');"
     " console.log(s.display, s.opacity, s.backgroundColor, getComputedStyle($('b')).display,"
     " getComputedStyle($('l')).display, getComputedStyle(t).display);",
     "inline 1 rgba(0, 0, 0, 0) inline-block block block"},
    // The cascade computes an em font size to pixels, so 1.2em is a 19.2px base.
    {"em lengths use the font size, rem 16", "<div id=d style='margin-top:1.5em;font-size:20px'></div>"
     "<div id=e style='margin-top:1.5em;font-size:1.2em;margin-left:2rem;padding-left:10%'></div>",
     D "var e = getComputedStyle($('e')); var s = getComputedStyle(d);"
       " console.log(s.marginTop, s['margin-top'], e.marginTop, e.marginLeft, e.paddingLeft, e.fontSize);",
     "30px 30px 28.8px 32px 10% 19.2px"},
    {"em lengths round to four places", "<div id=d style='text-indent:0.33333333em'></div>",
     D "console.log(getComputedStyle(d).textIndent);", "5.3333px"},
    {"used width subtracts padding and border", "<div id=d title='0 0 200 50' style='padding-left:10px;border-left-width:thin'></div>",
     D "console.log(getComputedStyle(d).width, getComputedStyle(d).height);", "189px 50px"},
    {"border-box keeps the box size", "<div id=d title='0 0 200 50' style='padding-left:10px;box-sizing:border-box'></div>",
     D "console.log(getComputedStyle(d).width);", "200px"},
    {"display none or no box keeps the cascaded width",
     "<div id=d title='0 0 200 50' style='display:none;width:7px'></div><div id=e></div>",
     D "console.log(getComputedStyle(d).width, getComputedStyle($('e')).width);", "7px auto"},
    {"colours resolve to rgb() or rgba(), text that is no colour stays",
     "<div id=d style='color:#F00;background-color:#00ff0080;border-top-color:TRANSPARENT;outline-color:#ggg'></div>"
     "<div id=e style='color:red;--brand-color:#abc'></div>",
     D "var s = getComputedStyle(d), e = getComputedStyle($('e'));"
       " console.log(s.color, s.backgroundColor, s.borderTopColor, s.outlineColor, e.color,"
       " e.getPropertyValue('--brand-color'));",
     "rgb(255, 0, 0) rgba(0, 255, 0, 0.5) rgba(0, 0, 0, 0) #ggg rgb(255, 0, 0) rgb(170, 187, 204)"},
    // Expected values as chromium gives them.
    {"SVG paints and colours compute to rgb(), currentcolor to the colour",
     "<svg><rect id=d style='fill:red;stroke:currentcolor;color:navy;stop-color:hsl(120, 100%, 25%)'/>"
     "<rect id=e style='fill:url(#g) blue;stroke:url(\"#h\")'/><rect id=f style='fill:none;flood-color:#0000ff33'/></svg>",
     D "var s = getComputedStyle(d), e = getComputedStyle($('e')), f = getComputedStyle($('f'));"
       " console.log(s.fill, s.stroke, s.stopColor, s.getPropertyValue('stop-color'));"
       " console.log(e.fill, e.stroke, f.fill, f.stroke, f.floodColor, f.lightingColor);",
     "rgb(255, 0, 0) rgb(0, 0, 128) rgb(0, 128, 0) rgb(0, 128, 0)|"
     "url(\"#g\") rgb(0, 0, 255) url(\"#h\") none none rgba(0, 0, 255, 0.2) rgb(255, 255, 255)"},
    {"getPropertyValue reads own names exactly", "<div id=d style='background-color:#000'></div>",
     D "var s = getComputedStyle(d); console.log(s.getPropertyValue('backgroundColor') ==="
       " s.getPropertyValue('background-color'), JSON.stringify(s.getPropertyValue('BACKGROUND-COLOR')),"
       " typeof s.getPropertyValue('length'), s.getPropertyValue.call(5, 'x') === '');",
     "true \"\" number true"},
    {"item lists hyphenated names, custom properties first", "<div id=d style='--a:1; z-index: 2'></div>",
     D "var s = getComputedStyle(d); var names = []; for (var i = 0; i < s.length; i++) names.push(s.item(i));"
       " console.log(s.item(0), JSON.stringify(s.item(-1)), JSON.stringify(s.item(NaN)),"
       " JSON.stringify(s.item(s.length)), names.indexOf('z-index') >= 0, names.indexOf('color') < 0,"
       " s.__class__ || '');",
     "--a \"\" \"\" \"\" true true CSSStyleDeclaration"},
    {"a new style element shows at once, an old result stays", "<div id=d></div>",
     D "var before = getComputedStyle(d); var st = document.createElement('style');"
       " st.textContent = '#d { visibility: hidden }'; head.appendChild(st);"
       " console.log(before.visibility, getComputedStyle(d).visibility);",
     "visible hidden"},
    {"width media queries are decided at the 800px viewport",
     "<style>@media (min-width: 1000px) { #d { color: red } } @media (max-width: 900px) { #d { z-index: 4 } }"
     " @media (min-width: 500px) { #d { opacity: 0.5 } } @media (max-width: 600px) { #d { visibility: hidden } }"
     " @media (max-width: 900px) { .n { display: none } }</style><div id=d>a<span class=n>b</span>c</div>",
     D "var s = getComputedStyle(d); console.log(s.color, s.zIndex, s.opacity, s.visibility, d.innerText);",
     "rgb(0, 0, 0) 4 0.5 visible ac"},
};
// The tables in this file share the LayoutCases fixture, so each instantiation needs a prefix of
// its own. The last argument is the function that names the single tests.
INSTANTIATE_TEST_SUITE_P(Computed, LayoutCases, ::testing::ValuesIn(COMPUTED), cssom_test::case_name);

// Takes the sheet object once, before the script edits anything. Later reads through sh therefore
// also check that an object obtained early keeps up with the changes.
#define S "var st = $('s'); var sh = st.sheet; "

// Rules are read from the style text until a rule is edited; from then on the stored list counts
// for cssRules, while the cascade follows the text. In the last row, writing the text node
// directly gives z-index 7 although cssRules still has 2 entries. An insert index is clamped but a
// bad delete index is ignored: from a, inserting x at 0, y at 99, z at -5 and w at NaN gives w z x
// a y. The observer row makes four calls but gets three records, because deleteRule(9) changes
// nothing.
const PageCase SHEETS[] = {
    {"comments and quotes do not split rules", "<style id=s>a{color:red} /* x; } */ b{content:'};'}</style>",
     S "var r = sh.cssRules; console.log(r.length, r[0].cssText, r[1].cssText);",
     "2 a{color:red} b{content:'};'}"},
    {"nested blocks stay whole, statements end at a semicolon",
     "<style id=s>@media (min-width: 1px) { a { b: c } } d { e: f } @charset 'x'; a{}</style>",
     S "sh.cssRules.forEach(function (r) { console.log(r.cssText); });",
     "@media (min-width: 1px) { a { b: c } }|d { e: f }|@charset 'x';|a{}"},
    {"insertRule clamps its index", "<style id=s>a{}</style>",
     S "console.log(sh.insertRule('x{}'), sh.insertRule('y{}', 99), sh.insertRule('z{}', -5),"
       " sh.insertRule('w{}', NaN)); console.log(JSON.stringify(st.textContent));",
     "0 2 0 0|\"w{}\\nz{}\\nx{}\\na{}\\ny{}\""},
    {"bad deletes change nothing", "<style id=s>a{} b{}</style>",
     S "sh.deleteRule(99); sh.deleteRule(-1); sh.deleteRule(Infinity); sh.deleteRule();"
       " console.log(sh.cssRules.length); sh.deleteRule(0); console.log(sh.cssRules[0].cssText, st.textContent);",
     "2|b{} b{}"},
    {"addRule appends and returns -1", "<style id=s></style>",
     S "console.log(sh.addRule('p', 'color: red'), sh.addRule('q')); console.log(st.textContent);",
     "-1 -1|p { color: red }\nq { undefined }"},
    {"methods on a foreign object throw", "<style id=s></style>",
     S "try { sh.insertRule.call({}, 'x{}'); } catch (e) { console.log(e instanceof TypeError, e.message); }"
       " try { sh.deleteRule.call(null, 0); } catch (e) { console.log(e.message); }",
     "true not a CSSStyleSheet|not a CSSStyleSheet"},
    {"the stored list stays authoritative", "<style id=s>a{}</style>",
     S "sh.insertRule('  x{}  ', 0); st.textContent = 'q{}'; var r1 = st.sheet.cssRules, r2 = st.sheet.cssRules;"
       " console.log(r1.length, JSON.stringify(r1[0].cssText), r1 === r2, r1[0] === r2[0]);",
     "2 \"  x{}  \" false false"},
    {"sheet rules reach the cascade", "<style id=s></style><div id=d></div>",
     S "sh.insertRule('#d { z-index: 4 }'); console.log(getComputedStyle($('d')).zIndex);"
       " sh.deleteRule(0); console.log(getComputedStyle($('d')).zIndex);",
     "4|auto"},
    {"sheet is only on style elements", "<div id=d></div>", D "console.log(d.sheet);", "undefined"},
    {"sheet changes keep the element's one text node", "<style id=s>a{}</style>",
     S "var t = st.firstChild; for (var i = 0; i < 3; i++) sh.insertRule('r' + i + '{}', i); sh.addRule('p', 'q');"
       " console.log(st.childNodes.length, st.firstChild === t, JSON.stringify(t.data));"
       " sh.deleteRule(0); console.log(JSON.stringify(st.textContent), st.firstChild === t);"
       " while (sh.cssRules.length) sh.deleteRule(0); console.log(st.childNodes.length, st.textContent === '');"
       " sh.insertRule('z{}'); console.log(st.childNodes.length, st.firstChild.nodeType, st.textContent);",
     "1 true \"r0{}\\nr1{}\\nr2{}\\na{}\\np { q }\"|\"r1{}\\nr2{}\\na{}\\np { q }\" true|0 true|1 3 z{}"},
    {"other children are replaced by one text node", "<style id=s>a{}</style>",
     S "st.appendChild(document.createTextNode('b{}')); st.appendChild(document.createComment('c'));"
       " console.log(sh.cssRules.length, sh.insertRule('x{}', 1));"
       " console.log(st.childNodes.length, st.firstChild.nodeType, JSON.stringify(st.textContent));",
     "2 1|1 3 \"a{}\\nx{}\\nb{}\""},
    {"sheet changes make one childList record naming no nodes", "<style id=s>a{}</style>",
     S "var mo = new MutationObserver(function () {});"
       " mo.observe(st, {childList: true, characterData: true, subtree: true});"
       " sh.insertRule('x{}'); sh.addRule('y', 'z'); sh.deleteRule(9); sh.deleteRule(0);"
       " console.log(mo.takeRecords().map(function (m) {"
       " return m.type + ':' + m.target.id + ':' + m.addedNodes.length + ':' + m.removedNodes.length; }).join());",
     "childList:s:0:0,childList:s:0:0,childList:s:0:0"},
    {"the cascade follows every change of the style text", "<style id=s>#d { z-index: 1 }</style><div id=d></div>",
     S "var d = $('d'), z = [getComputedStyle(d).zIndex]; sh.insertRule('#d { z-index: 2 }', 1);"
       " z.push(getComputedStyle(d).zIndex); sh.insertRule('#d { z-index: 3 }', 2); z.push(getComputedStyle(d).zIndex);"
       " sh.deleteRule(2); z.push(getComputedStyle(d).zIndex); st.firstChild.data = '#d { z-index: 7 }';"
       " z.push(getComputedStyle(d).zIndex, sh.cssRules.length); console.log(z.join());",
     "1,2,3,2,7,2"},
};
// These rows use the same fixture as the computed style table, since several of them read
// getComputedStyle after changing a sheet.
INSTANTIATE_TEST_SUITE_P(Sheets, LayoutCases, ::testing::ValuesIn(SHEETS), cssom_test::case_name);

// In escape, a digit at the start, or after a leading hyphen, is written as its hex code and a
// space, so '1a' becomes \31 a; in 'a1' the digit stays. After '-1' the expected text has two
// spaces: one ends the escape and one separates the console arguments. JSON.stringify doubles the
// backslashes in the row on controls. The media queries agree with an 800px viewport, where at
// least 100px matches and at least 900px does not. Each matchMedia call returns a new object.
const PageCase CSS_NAMESPACE[] = {
    {"supports wraps its arguments", "",
     "console.log(CSS.supports(), CSS.supports('display', ' grid '), CSS.supports('display: grid'),"
     " CSS.supports('(display: grid)'), CSS.supports('display', 'grid', 'x'), CSS.supports('display', 'nonsense'),"
     " Object.keys(CSS).join());",
     "false true true true true false supports,escape"},
    {"escape serialises identifiers", "",
     "console.log(CSS.escape('a b'), CSS.escape('1a'), CSS.escape('a1'), CSS.escape('#id.cls'), CSS.escape('-x'),"
     " CSS.escape('-1'), CSS.escape('-'), CSS.escape('--'), CSS.escape('\\u00e9'), CSS.escape(),"
     " JSON.stringify(CSS.escape('')));",
     "a\\ b \\31 a a1 \\#id\\.cls -x -\\31  \\- -- \xc3\xa9 undefined \"\""},
    {"escape of controls and NUL", "",
     "console.log(JSON.stringify(CSS.escape('a\\u0001\\u001f\\u007f')), CSS.escape('\\0') === '\\ufffd');",
     "\"a\\\\1 \\\\1f \\\\7f \" true"},
    {"matchMedia at the viewport width", "",
     "var m = matchMedia('(min-width: 100px)'), n = matchMedia('(min-width: 900px)');"
     " console.log(m.matches, m.media, n.matches, m.addListener(function () {}), m.dispatchEvent({}),"
     " matchMedia().media, m === matchMedia('(min-width: 100px)'), body.matchMedia('(max-width: 10px)').matches);",
     "true (min-width: 100px) false undefined false undefined false false"},
};
INSTANTIATE_TEST_SUITE_P(CssNamespace, LayoutCases, ::testing::ValuesIn(CSS_NAMESPACE), cssom_test::case_name);

// Identifiers escaped with CSS.escape select their element. (Hex escapes end
// in a space, which the selector matcher still splits as a combinator.)
TEST(CssEscape, EscapedIdsSelectTheirElement) {
  namespace vm = core_js::vm;
  // Unescaped, the dot, hash and colon would be read as the start of a class, an id and a
  // pseudo-class. The third id needs no escaping and must come through unchanged.
  const core_dom::Document doc = core_html::parse("<div id='a.b'></div><div id='x#y:z'></div><div id='-_\xc3\xa9'></div>");
  for (std::string_view id : {"a.b", "x#y:z", "-_\xc3\xa9"}) {
    bool found = false;
    // Node ids are plain indexes into the document, so counting up to size() visits every node.
    for (std::size_t i = 0; i < doc.size(); ++i) {
      const core_dom::NodeId n{i};
      // The element test comes first, so the attribute is read from elements alone. Each id occurs
      // once in the markup, so found is set by a single node.
      if (doc.element(n) && doc.get_attribute(n, "id") == id)
        found = vm::matches_selector_list(doc, n, "#" + vm::css_escape(id));
    }
    // Prints the id both raw and escaped, which tells a wrong escape from a selector that failed
    // to match.
    EXPECT_TRUE(found) << id << " " << vm::css_escape(id);
  }
}

// The cascade cache of getComputedStyle follows the external style text even
// when the document itself did not change.
TEST(ComputedStyleCache, FollowsExternalStyleText) {
  namespace vm = core_js::vm;
  // The document is const and stays as parsed, so any change in the results below can come only
  // from the external style text.
  const core_dom::Document doc = core_html::parse("<div id=d></div>");
  core_dom::NodeId d;
  // Finds the element by its id attribute instead of assuming a node number, so it does not depend
  // on how many nodes the parser adds around the div.
  for (std::size_t i = 0; i < doc.size(); ++i)
    if (doc.element(core_dom::NodeId{i}) && doc.get_attribute(core_dom::NodeId{i}, "id") == "d") d = core_dom::NodeId{i};
  // Asks for a new computed style object on each call. Holding on to one would show an old result,
  // as a style object does not follow later changes.
  auto z_index = [&] {
    auto z = vm::obj_get(vm::computed_style_object(doc, d), "zIndex");
    // A missing property gives "none", which cannot be mistaken for the real initial value "auto".
    return z ? z->display_string() : std::string("none");
  };
  // The call takes no document, so the text is state shared outside doc, and the cache has to take
  // it into account separately.
  vm::set_document_css("#d { z-index: 3 }");
  EXPECT_EQ(z_index(), "3");
  // Nothing has changed since the read above, so a repeated read must give the same answer.
  EXPECT_EQ(z_index(), "3");
  // The new text is as long as the old one and differs in one digit, so comparing lengths would
  // not be enough to notice the change.
  vm::set_document_css("#d { z-index: 5 }");
  EXPECT_EQ(z_index(), "5");
  vm::set_document_css("");
  // Auto is the initial value of z-index, so this shows that the earlier rule is no longer
  // applied.
  EXPECT_EQ(z_index(), "auto");
}

// Rule changes write the style text into the element's text node: the
// document's node arena does not grow with the number of changes.
TEST(SheetMemory, RuleChangesAddNoNodes) {
  namespace vm = core_js::vm;
  // Loads a new one-rule page, runs the given number of rounds and returns how many nodes the
  // document then holds. Each round inserts one rule, appends one and deletes the first, a net
  // gain of one, so the sheet ends with changes + 1 rules. Round i starts with i + 1 rules, which
  // keeps the insert index i in range.
  auto arena_after = [](int changes) {
    // The handle is kept here as well as given to the session, because the node count is read from
    // it after the script has run.
    const vm::DocHandle doc = vm::DocHandle::make(core_html::parse("<style id=s>a{}</style>"));
    const std::string script = cssom_test::PRELUDE + "var st = $('s'); for (var i = 0; i < " +
                               std::to_string(changes) +
                               "; i++) { st.sheet.insertRule('.r' + i + ' { color: red }', i);"
                               " st.sheet.addRule('.q' + i, 'color: blue'); st.sheet.deleteRule(0); }"
                               " console.log(st.sheet.cssRules.length);";
    std::vector<vm::PageScript> page{{std::nullopt, script}};
    vm::Session session = vm::Session::load_scripts(doc, std::move(page));
    const auto lines = vm::console_snapshot();
    // Proves that the script ran to its end. Without it, two scripts that both failed early would
    // leave equal node counts and the test would pass for nothing. An empty log is compared as an
    // empty string, since back() on an empty container is undefined. EXPECT is needed because
    // ASSERT cannot be used in a lambda that returns a value.
    EXPECT_EQ(lines.empty() ? "" : lines.back().text, std::to_string(changes + 1));
    return doc.borrow()->size();
  };
  // Exact equality is the point: if each round left even one node behind, the two counts would
  // differ by 298.
  EXPECT_EQ(arena_after(2), arena_after(300));
}

}  // namespace
