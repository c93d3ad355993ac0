// Document members (on the document node only), window-level members (on every
// node) and the navigator object.
#include "core_net/response.h"
#include "window_test_util.h"
#include "core_js/host/page_state.h"

namespace {

using window_test::Case;

// An empty subclass gives the table a suite of its own. Googletest pairs TEST_P bodies with
// instantiated tables by fixture name, so tables sharing one fixture would each run through every
// body of that suite.
class DocumentCases : public window_test::Cases {};

// The row of fixed document values expects this address literally for document.URL and
// document.documentURI, so a change here has to be repeated there.
constexpr const char* URL = "https://ex.test/app/index.html";

// A row holds its name, the page address, the markup, the script and the expected output, where
// "|" stands between the lines of separate console.log calls. Order matters in the collection
// rows: the created image i0 is prepended, so it comes first in the tree, yet it is expected last
// because the order follows node ids. In the styleSheets row a link whose rel is just "alternate"
// is left out, a style element has a null href, and a stylesheet link without href has an empty
// one, which shows as two spaces in a row.
const Case DOCUMENT_CASES[] = {
    {"window and document are the document node; not on elements", URL, "<p>x</p>",
     "var b = document.body; console.log(document.window.nodeType, document.document.nodeType,"
     " document.self.nodeType, document.defaultView.nodeType, typeof b.window, typeof b.documentElement,"
     " typeof b.characterSet);",
     "9 9 9 9 undefined undefined undefined"},
    {"fixed document values", URL, "<!DOCTYPE html><p>x</p>",
     "console.log(document.characterSet, document.charset, document.inputEncoding, document.contentType,"
     " document.readyState, document.documentElement.readyState, document.visibilityState, document.hidden,"
     " JSON.stringify(document.referrer), document.fullscreenElement, document.fullscreenEnabled,"
     " document.pointerLockElement, document.doctype.nodeName, document.URL, document.documentURI);",
     "UTF-8 UTF-8 UTF-8 text/html loading loading visible false \"\" null false null html " 
     "https://ex.test/app/index.html https://ex.test/app/index.html"},
    {"title is the untrimmed text; empty without a title", URL, "<title>  Hi  there </title>",
     "console.log(JSON.stringify(document.title), document.head.nodeName, document.body.nodeName,"
     " document.documentElement.nodeName, document.doctype);",
     "\"  Hi  there \" HEAD BODY HTML null"},
    {"compatMode: standards with the html doctype", URL, "<!DOCTYPE html><p>x</p>",
     "console.log(document.compatMode, typeof document.body.compatMode);", "CSS1Compat undefined"},
    {"compatMode: quirks without a doctype", URL, "<p>x</p>", "console.log(document.compatMode);", "BackCompat"},
    {"compatMode: quirks with an old public id alone", URL,
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>x</p>",
     "console.log(document.compatMode);", "BackCompat"},
    {"compatMode: limited quirks counts as standards", URL,
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p>x</p>",
     "console.log(document.compatMode);", "CSS1Compat"},
    {"no title element", URL, "<p></p>", "console.log(JSON.stringify(document.title));", "\"\""},
    {"links need href, anchors need name; areas count", URL,
     "<a id=a1 href=x></a><a id=a2 name=n></a><map><area id=r1 href=y><area id=r2></map><a id=a3></a>",
     "var ids = c => c.map(e => e.id).join(','); console.log(ids(document.links), ids(document.anchors));",
     "a1,r1 a2"},
    {"collections in node-id order and new per read", URL,
     "<img id=i1><form id=f1></form><embed id=e1><script id=s1></script><img id=i2>",
     "var ids = c => c.map(e => e.id).join(','); console.log(ids(document.images), ids(document.forms),"
     " ids(document.embeds), ids(document.plugins), document.scripts.length, document.images === document.images);",
     "i1,i2 f1 e1 e1 1 false"},
    {"a created image sorts after parsed ones", URL, "<img id=i1><img id=i2>",
     "var x = document.createElementNS(null, 'img'); x.id = 'i0'; document.body.prepend(x);"
     " console.log(document.images.map(e => e.id).join(','));",
     "i1,i2,i0"},
    {"styleSheets: style and stylesheet links in any case", URL,
     "<style media=print>p{}</style><link rel=alternate href=a.css>"
     "<link rel='Alternate StyleSheet' href=b.css disabled><link rel=stylesheet>",
     "document.styleSheets.forEach(s => console.log(s.ownerNode.nodeName, s.href, s.type, s.disabled, s.title,"
     " JSON.stringify(s.media), JSON.stringify(s.cssText)));",
     "STYLE null text/css false null \"print\" \"p{}\"|LINK b.css text/css true null \"\" \"\"|"
     "LINK  text/css false null \"\" \"\""},
    {"activeElement is the body when nothing has focus", URL, "<p></p>",
     "console.log(document.activeElement.nodeName);", "BODY"},
    // On the window only, as in Chromium: an element has no navigator or screen
    // (Slick tells a window from a node by `context.navigator`).
    {"window-level members on the window", URL, "<p></p>",
     "var p = window; console.log(p.devicePixelRatio, p.screen.colorDepth, p.screen.pixelDepth,"
     " Object.keys(document.screen).join(), p.scrollX, p.pageYOffset, typeof p.location.href,"
     " typeof p.history.pushState, p.navigator.vendor, p.visualViewport.scale, typeof p.Uint8Array,"
     " p.Intl === undefined, typeof p.localStorage.getItem, typeof document.body.firstChild.navigator,"
     " typeof document.body.screen);",
     "1 24 24 width,height,availWidth,availHeight,colorDepth,pixelDepth 0 0 string function Google Inc. 1"
     " function false function undefined undefined"},
    {"getSelection only on the document node; createRange on any node", URL, "<p></p>",
     "console.log(typeof document.getSelection, typeof document.body.getSelection,"
     " typeof document.body.createRange, document.body.createRange().startContainer.nodeType);",
     "function undefined function 9"},
};

// ValuesIn makes one test per row, and without a name generator the tests are numbered by
// position. A row put in the middle therefore renumbers the ones after it, which matters to test
// filters; the row's own text is not part of the test name.
INSTANTIATE_TEST_SUITE_P(Document, DocumentCases, ::testing::ValuesIn(DOCUMENT_CASES));

TEST_P(DocumentCases, PrintsExpectedLines) { window_test::check(GetParam()); }

// The window's named elements: ids, and the names of embed, form, img and
// object elements, read as bare names and as window members when nothing else
// has the name; one element, or a live HTMLCollection of several. Expected
// lines as headless Chromium logs them for the same page.
class NamedAccessCases : public window_test::Cases {};

// The elements are picked to collide or to be ignored. The two "dup" elements have different tags,
// so a script can tell the order of the collection. The a and the second kind of div carry just a
// name, which must not make them reachable. The ids "shadowed" and "innerWidth" meet a script
// variable and a built-in window member. Both tables below count on these exact elements.
constexpr const char* NAMED_HTML =
    "<div id=foo></div><div id=dup></div><span id=dup></span><form name=fm></form><img name=im><a name=an></a>"
    "<div name=dn></div><embed name=em><object name=ob></object><div id=shadowed></div><div id=innerWidth></div>";

const Case NAMED_ACCESS_CASES[] = {
    {"an id is a global name and a window member", URL, NAMED_HTML,
     "console.log(typeof foo, foo === document.getElementById('foo'), window.foo === foo, foo.tagName);",
     "object true true DIV"},
    {"several elements of one id make a collection", URL, NAMED_HTML,
     "console.log(Object.prototype.toString.call(dup), dup.length, dup[0].tagName + dup[1].tagName,"
     " window.dup.length);",
     "[object HTMLCollection] 2 DIVSPAN 2"},
    {"names of form, img, embed and object only", URL, NAMED_HTML,
     "console.log(fm.tagName, im.tagName, em.tagName, ob.tagName, typeof an, typeof dn, typeof window.an,"
     " typeof window.dn);",
     "FORM IMG EMBED OBJECT undefined undefined undefined undefined"},
    {"declared variables, window properties and members come first", URL, NAMED_HTML,
     "var shadowed = 5; window.foo = 3; console.log(shadowed, foo, window.foo, typeof innerWidth,"
     " window.hasOwnProperty('dup'));",
     "5 3 3 number false"},
    {"live: later, removed and renamed elements", URL, NAMED_HTML,
     "const t = (n) => { try { return eval(n).tagName; } catch (e) { return e.name; } };"
     " const p = document.createElement('p'); p.id = 'later'; document.body.appendChild(p);"
     " const added = t('later'); p.remove(); const removed = t('later');"
     " document.getElementById('foo').id = 'renamed';"
     " console.log(added, removed, typeof foo, t('renamed'), dup.length);"
     " document.querySelector('span').remove(); console.log(Object.prototype.toString.call(dup));",
     "P ReferenceError undefined DIV 2|[object HTMLDivElement]"},
};

INSTANTIATE_TEST_SUITE_P(NamedAccess, NamedAccessCases, ::testing::ValuesIn(NAMED_ACCESS_CASES));

// How the named elements show as properties: Chromium keeps them on an object
// in the window's prototype chain, so `in` finds them on the window and on
// Window.prototype, while they are no own property, key or descriptor of the
// window. A row per name: in window, hasOwnProperty, descriptor
// (writable/enumerable/configurable/typeof value), in Window.prototype,
// Object.keys, typeof; lines as headless Chromium logs them.
class NamedPropertyCases : public window_test::Cases {};

// The macro expands to string literals that the compiler joins with the neighbouring ones, so it
// can only stand beside literals. It declares d and row with const, so one script may include it
// just once. The eval of typeof keeps an absent name from throwing. For foo the printed line
// reads: in window true, own false, descriptor none, on the prototype true, in the keys false,
// typeof object.
#define NAMED_ROW                                                                                              \
  "const d = (n) => { const x = Object.getOwnPropertyDescriptor(window, n);"                                   \
  " return x ? [x.writable, x.enumerable, x.configurable, typeof x.value].join('/') : 'none'; };"              \
  " const row = (n) => [n, n in window, window.hasOwnProperty(n), d(n), n in Window.prototype,"                \
  " Object.keys(window).includes(n), eval('typeof ' + n)].join(' ');"

// The descriptors tell the two ways of hiding an element apart: a var makes a property that is not
// configurable (true/true/false), a plain assignment one that is (true/true/true). In both cases
// the name is still found on Window.prototype, because the element is still in the page; "later"
// is not found there, as no element has that id in that row. In the last row dup survives the
// removal of the span because the div keeps the id, and its typeof is object either way.
const Case NAMED_PROPERTY_CASES[] = {
    {"named elements are found by in, not owned", URL, NAMED_HTML,
     NAMED_ROW " console.log(['foo', 'dup', 'fm', 'im', 'an', 'nope'].map(row).join(', '));",
     "foo true false none true false object, dup true false none true false object,"
     " fm true false none true false object, im true false none true false object,"
     " an false false none false false undefined, nope false false none false false undefined"},
    {"a declared variable or a window property comes first; the element stays on the prototype", URL, NAMED_HTML,
     "var shadowed = 5; window.foo = 3; window.later = 4; " NAMED_ROW
     " console.log(row('shadowed') + ', ' + ['foo', 'later'].map((n) => [n, n in window, d(n),"
     " n in Window.prototype, eval('typeof ' + n)].join(' ')).join(', '));",
     "shadowed true true true/true/false/number true true number, foo true true/true/true/number true number,"
     " later true true/true/true/number false number"},
    {"removed elements leave, added ones join", URL, NAMED_HTML,
     NAMED_ROW " document.getElementById('foo').remove(); document.querySelector('form').remove();"
     " document.querySelector('span').remove(); const p = document.createElement('p'); p.id = 'later';"
     " document.body.append(p); console.log(['foo', 'fm', 'dup', 'later'].map(row).join(', '));",
     "foo false false none false false undefined, fm false false none false false undefined,"
     " dup true false none true false object, later true false none true false object"},
};

#undef NAMED_ROW

INSTANTIATE_TEST_SUITE_P(NamedProperties, NamedPropertyCases, ::testing::ValuesIn(NAMED_PROPERTY_CASES));

TEST_P(NamedPropertyCases, PrintsExpectedLines) { window_test::check(GetParam()); }

TEST_P(NamedAccessCases, PrintsExpectedLines) { window_test::check(GetParam()); }

TEST(Document, ViewportSizesComeFromTheHost) {
  // The size is set without naming a page, so it is host state that outlives a single run. 800.5
  // has an exact float form and prints without rounding noise, and the differing width and height
  // would expose a swap.
  window_test::vm::set_viewport(800.5f, 600);
  EXPECT_EQ(window_test::run(URL, "<p></p>",
                             "var p = window; console.log(p.innerWidth, p.outerHeight, p.screen.availWidth,"
                             " p.visualViewport.height, document.devicePixelRatio);"),
            "800.5 600 800.5 600 1");
  // Leaves 0 by 0 behind, so that tests run later in the same process do not see the size set
  // above.
  window_test::vm::set_viewport(0, 0);
}

// The script that runs is handed over apart from the markup, so its element has to be found by
// text or by address. In the inline case all three elements hold the same trimmed text: a is
// passed over because it has a src, b is the first that fits, and c comes too late. In the last
// case the promise callback runs after the script has ended, so it prints null.
TEST(Document, CurrentScriptFindsInlineAndExternalScripts) {
  // Inline: the first src-less script whose trimmed text equals the running text trimmed.
  EXPECT_EQ(window_test::run(URL, "<script id=a src=x.js>console.log(document.currentScript.id);</script>"
                                  "<script id=b>\n  console.log(document.currentScript.id);  \n</script>"
                                  "<script id=c>console.log(document.currentScript.id);</script>",
                             " console.log(document.currentScript.id);\n"),
            "b");
  {
    // External: a src that is a suffix of the address.
    auto s = window_test::load(URL, "<script id=a src=js/main.js></script>",
                               "console.log(document.currentScript.id);", "https://ex.test/app/js/main.js");
    EXPECT_EQ(window_test::joined(), "a");
  }
  {
    // A one-byte suffix is too short; no element gives the stub object.
    auto s = window_test::load(URL, "<script id=a src=s></script>",
                               "var c = document.currentScript; console.log(c.src, c.tagName, c.getAttribute('id'),"
                               " c.nodeType);",
                               "https://ex.test/s");
    // "s" does end the address, but the match is refused for its length. The stub still reports
    // the running address as src and SCRIPT as its tag; its getAttribute gives null, and the
    // undefined nodeType shows that it is no real node.
    EXPECT_EQ(window_test::joined(), "https://ex.test/s SCRIPT null undefined");
  }
  // Outside a script run there is none.
  EXPECT_EQ(window_test::run(URL, "<p></p>", "Promise.resolve().then(() => console.log(document.currentScript));"),
            "null");
}

// The order of keys is part of the expectation, so a new property has to be added to the first row
// in its place. In the promise row the lines appear in the order the callbacks run, so an extra
// promise step in one member can reorder them. "ready" is missing from the expected lines because
// serviceWorker.ready does not settle. The permission query gives back an empty name although 'x'
// was asked for. In the last row changes to a must not reach b, since each read builds a new
// object, nested ones included.
const Case NAVIGATOR_CASES[] = {
    {"24 properties in order", URL, "",
     "console.log(Object.keys(navigator).join(','));",
     "userAgent,appName,appVersion,appCodeName,product,platform,vendor,language,languages,onLine,cookieEnabled,"
     "hardwareConcurrency,sendBeacon,permissions,deviceMemory,maxTouchPoints,webdriver,doNotTrack,pdfViewerEnabled,"
     "userAgentData,clipboard,mediaDevices,serviceWorker,storage"},
    {"constants", URL, "",
     "var n = navigator; console.log('Mozilla/' + n.appVersion === n.userAgent, n.userAgent.length, n.appName,"
     " n.appCodeName, n.product, n.platform, n.language, n.languages.length, n.onLine, n.cookieEnabled,"
     " n.hardwareConcurrency, n.deviceMemory, n.maxTouchPoints, n.webdriver, n.doNotTrack, n.pdfViewerEnabled,"
     " JSON.stringify(n.userAgentData.brands), n.userAgentData.mobile, n.userAgentData.platform,"
     " JSON.stringify(n.userAgentData.toJSON()), n.serviceWorker.controller);",
     "true 117 Netscape Mozilla Gecko MacIntel en-US 1 true true 8 8 0 false null true "
     "[{\"brand\":\"Chromium\",\"version\":\"131\"},{\"brand\":\"Google Chrome\",\"version\":\"131\"}] false macOS "
     "{\"mobile\":false,\"platform\":\"macOS\"} null"},
    {"sendBeacon reads only its first argument", URL, "",
     "console.log(navigator.sendBeacon('/b', 'data'), navigator.sendBeacon(''), navigator.sendBeacon());",
     "true false true"},
    {"promises settle as listed", URL, "",
     "var n = navigator; n.userAgentData.getHighEntropyValues([]).then(v => console.log(JSON.stringify(v)));"
     " n.mediaDevices.getUserMedia({}).catch(e => console.log(e.name, e.message));"
     " n.serviceWorker.register('/sw.js').catch(e => console.log(e.name, e.message));"
     " n.storage.estimate().then(v => console.log(v.usage, v.quota));"
     " n.permissions.query({name: 'x'}).then(v => console.log(v.state, JSON.stringify(v.name)));"
     " n.clipboard.readText().then(v => console.log(JSON.stringify(v)));"
     " n.storage.persisted().then(v => console.log(v)); n.serviceWorker.ready.then(() => console.log('ready'));",
     "{\"architecture\":\"arm\",\"bitness\":\"64\",\"mobile\":false,\"model\":\"\",\"platform\":\"macOS\","
     "\"platformVersion\":\"15.0.0\",\"uaFullVersion\":\"131.0.0.0\"}|NotAllowedError Permission denied|"
     "Error service workers are not supported|0 2147483648|prompt \"\"|\"\"|false"},
    {"independent copies per read", URL, "",
     "var a = document.navigator, b = document.navigator; a.language = 'x'; delete a.vendor;"
     " console.log(a === b, b.language, b.vendor, a.serviceWorker.ready === b.serviceWorker.ready,"
     " a.languages === b.languages);",
     "false en-US Google Inc. false false"},
};

class NavigatorCases : public window_test::Cases {};
INSTANTIATE_TEST_SUITE_P(Navigator, NavigatorCases, ::testing::ValuesIn(NAVIGATOR_CASES));
TEST_P(NavigatorCases, PrintsExpectedLines) { window_test::check(GetParam()); }

TEST(Navigator, UserAgentIsTheNetworkStacks) {
  // Comparing with the constant itself keeps the script's view and the network code's in step when
  // the string changes. The constants row above does hold literal values, such as the length 117,
  // and has to be edited by hand.
  EXPECT_EQ(window_test::run(URL, "", "console.log(navigator.userAgent);"), core_net::USER_AGENT);
}

}  // namespace
