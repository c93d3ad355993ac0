// Geometry and scrolling, the offset, client and scroll members, the
// intersection and resize observers, media and canvas members and performance
// timing, on a fake layout rectangle table (data-r attributes).
#include "cssom_test_util.h"

namespace {

using cssom_test::LayoutCases;
using cssom_test::PageCase;

// This one body runs for each row of the three tables below, so a new case is a new row and no new
// code. A second TEST_P on LayoutCases would also run once per row, because each instantiation of
// the suite feeds all of its tests.
TEST_P(LayoutCases, PrintsExpectedLines) {
  const PageCase& c = GetParam();
  // The helper's default viewport of 800 by 600 applies, and rows rely on it: the point (900, 5)
  // lies outside it and finds nothing. The whole output is compared as one string, with "|"
  // between console lines and a space between the arguments of one call, so a missing, extra or
  // reordered line fails the row.
  EXPECT_EQ(cssom_test::run(c.html, c.script), c.expected);
}

// This is pasted in front of a script by joining adjacent string literals, so no comma may stand
// between D and the literal after it. The lookup uses the $ of PRELUDE and gives null on a page
// without an element of id d.
#define D "var d = $('d'); "
// The argument is a string literal holding a script expression, and it is pasted six times.
// R("d.getBoundingClientRect()") therefore calls the method six times, and the expression must not
// have side effects. The output order is x, y, width, height, right, bottom.
#define R(e) "JSON.stringify([" e ".x, " e ".y, " e ".width, " e ".height, " e ".right, " e ".bottom])"

// Titles hold page coordinates, while bounding rectangles subtract the scroll: top 500 scrolled by
// 300 gives 200. Offsets subtract the offset parent's corner and its whole-pixel border: q has
// 109.25 - 100 - 3 = 6.25, so 6, and 73.75 - 70 - 2 = 1.75, so 2. Client sizes subtract borders,
// with thick as 5 and medium as 3: 100 - 5 - 2 = 93 and 40 - 3 = 37. A border width without a
// border style counts as 0, which is why n keeps its client width of 10.
const PageCase GEOMETRY[] = {
    {"a scrolled page reports viewport rectangles", "<div id=d title='10 500 30 20'></div>",
     D "window.scrollTo(0, 300); var r = d.getBoundingClientRect();"
       " console.log(r.top, r.bottom, r.left, r.__class__, " R("r") ");",
     "200 220 10 DOMRect [10,200,30,20,40,220]"},
    {"a node without a box sits at minus the scroll offset", "<div id=d></div>",
     D "window.scrollTo({left: 5, top: 7}); console.log(" R("d.getBoundingClientRect()") ", "
       R("document.createTextNode('x').getBoundingClientRect()") ");",
     "[-5,-7,0,0,-5,-7] [-5,-7,0,0,-5,-7]"},
    {"getClientRects tests emptiness", "<div id=a title='0 0 0 10'></div><div id=b title='0 0 0 0'></div><div id=c></div>",
     "function n(id) { return $(id).getClientRects().length; } console.log(n('a'), n('b'), n('c'));",
     "1 0 0"},
    {"before any rectangles, getClientRects gives one", "<div id=d></div>",
     D "console.log(d.getClientRects().length, d.checkVisibility());", "1 false"},
    {"checkVisibility needs both sides", "<div id=a title='0 0 10 0'></div><div id=b title='0 0 10 10'></div>",
     "console.log($('a').checkVisibility(), $('b').checkVisibility(),"
     " $('a').checkVisibility.call({}));",
     "false true false"},
    // The point is in viewport coordinates: a scrolled page is hit lower down.
    {"point hits: child over parent, html on empty area",
     "<html title='0 0 800 1000'><body><div id=p title='0 0 100 100'><div id=c title='10 10 20 20'></div></div></body></html>",
     "function t(x, y) { var e = document.elementFromPoint(x, y); return e ? (e.id || e.tagName) : 'null'; }"
     " console.log(t(15, 15), t(50, 50), t(500, 500), t(-1, 5), t(900, 5), t(5, NaN), t(5));"
     " console.log(document.elementsFromPoint(15, 15).map(function (e) { return e.id || e.tagName; }).join());"
     " window.scrollTo(0, 40); console.log(t(15, 15)); window.scrollTo(0, 1000); console.log(t(15, 15));",
     "c p HTML null null null null|c,p,HTML|p|HTML"},
    {"scroll arguments", "", 
     "window.scrollTo({top: 100}); console.log(document.lastChild.scrollTop, document.lastChild.scrollTop); window.scrollBy(0, 50); window.scrollBy(0, 50);"
     " console.log(body.scrollTop); window.scrollTo(-5, 1e40); console.log(document.scrollingElement ? 1 : 1,"
     " document.lastChild.scrollLeft, document.lastChild.scrollTop);"
     " window.scroll(3, 'x'); console.log(document.lastChild.scrollLeft, document.lastChild.scrollTop);",
     "100 100|200|1 -5 0|3 0"},
    {"offset members and offsetParent",
     "<div id=p style='position:relative' title='5 6 100 50'><span id=d title='7 8 9 10'></span></div>"
     "<div id=n style='display:none'></div><p id=b></p>",
     D "function id(e) { return e ? (e.id || e.tagName) : 'null'; }"
       " console.log(d.offsetLeft, d.offsetTop, d.offsetWidth, d.offsetHeight, id(d.offsetParent),"
       " id($('n').offsetParent), id($('b').offsetParent),"
       " $('b').offsetWidth);",
     "2 2 9 10 p null BODY 0"},
    // Offsets count from the offset parent's padding edge; a static element's
    // offset parent may be a cell or table; the body and a fixed element have none.
    {"offset parents and their origins",
     "<div id=p style='position:absolute;border-left:3.5px solid;border-top:2px solid' title='100 70 50 30'>"
     "<div id=q title='109.25 73.75 10 7'></div></div>"
     "<table id=t title='10 200 100 50'><tr><td id=c title='12 202 20 20'><b id=s title='15.5 205.5 4 4'></b></td></tr></table>"
     "<div id=f style='position:fixed' title='11 5 1 1'></div>",
     "function id(e) { return e ? (e.id || e.tagName) : 'null'; }"
     " function o(e) { return [e.offsetLeft, e.offsetTop, id(e.offsetParent)].join(' '); }"
     " console.log([o($('q')), o($('c')), o($('s')), o($('f')), o(body)].join(','));",
     "6 2 p,2 2 t,4 4 c,11 5 null,0 0 null"},
    {"client members take the borders off",
     "<div id=d title='0 0 100 40' style='border-left-width:thick;border-right-width:2px;border-top-width:medium;"
     "border-left-style:solid;border-right-style:solid;border-top-style:solid'></div>"
     "<div id=e></div><div id=n title='0 0 10 10' style='border-width:4px'></div>",
     D "var e = $('e'), n = $('n');"
       " console.log(d.clientWidth, d.clientHeight, d.clientLeft, d.clientTop, e.clientWidth, e.clientHeight,"
       " n.clientLeft, n.clientWidth);",
     "93 37 5 3 0 0 0 10"},
    // Whole pixels, each length rounded on its own with halves upwards; the
    // bounding rectangle keeps the fractions. Borders count in whole pixels
    // (under one pixel as one). An inline box has no client or scroll area.
    {"box members are rounded integers",
     "<div id=a title='10.5 3.25 154.125 20.5'></div>"
     "<div id=b title='-3.5 -2.5 1.5 2.5'></div>"
     "<div id=c title='0.5 50.5 20.5 10.5' style='border:1.5px solid'></div>"
     "<div id=l title='10.4 50 10.5 0.4' style='border-left:0.5px solid'></div>"
     "<span id=n title='8.5 63.25 16 17'>x</span>",
     "function m(id) { var e = $(id); return [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight, e.clientLeft,"
     " e.clientTop, e.clientWidth, e.clientHeight, e.scrollWidth, e.scrollHeight].join(' '); }"
     " console.log(['a', 'b', 'c', 'l', 'n'].map(m).join(','), $('a').getBoundingClientRect().width);",
     "11 3 154 21 0 0 154 21 154 21,-3 -2 2 3 0 0 2 3 2 3,1 51 21 11 1 1 19 9 19 9,10 50 11 0 1 0 10 0 10 0,"
     "9 63 16 17 0 0 0 0 0 0 154.125"},
    {"a scroll container's scroll size adds its end padding",
     "<div id=o title='0 100 22 22' style='border:1px solid'><div title='6 101 30 10'></div></div>"
     "<div id=s title='0 130 28 28' style='border:1px solid;padding:3px;overflow:hidden'><div title='9 134 30 10'></div></div>",
     "console.log($('o').scrollWidth, $('o').scrollHeight, $('s').scrollWidth, $('s').scrollHeight);",
     "35 20 41 26"},
    {"scroll sizes cover the descendants",
     "<div id=d title='0 0 100 40'><div title='50 0 80 10'><i title='0 30 1 20.5'></i></div></div>",
     D "console.log(d.scrollWidth, d.scrollHeight, d.scrollTop, body.scrollTop);", "130 51 0 0"},
    {"layout refresh runs once per change", "<div id=d title='0 0 10 10'></div>",
     D "d.getBoundingClientRect(); d.offsetWidth; d.getBoundingClientRect(); d.title = '0 0 20 20';"
       " console.log(d.offsetWidth, d.getBoundingClientRect().width);",
     "20 20"},
};
// case_name turns each character that is not a letter or digit into an underscore, so "scroll
// arguments" runs as scroll_arguments. gtest rejects equal names within one instantiation, so two
// row names must differ in more than punctuation. In the scroll size rows the origin is the
// padding edge: s starts at 1, its child ends at 9 + 30 = 39, and 38 plus 3 of end padding gives
// 41. Its height stays at the client height, 28 - 2 = 26, because the content needs only 13 + 3 =
// 16.
INSTANTIATE_TEST_SUITE_P(Geometry, LayoutCases, ::testing::ValuesIn(GEOMETRY), cssom_test::case_name);

// The last table row sees only sizes, which would be right even if layout were refreshed at each
// read. This test counts the hook runs instead. The first read refreshes, offsetWidth and
// checkVisibility reuse the result, the class change makes it stale, the next offsetWidth
// refreshes again and offsetHeight reuses that.
TEST(LayoutHook, RefreshRunsOncePerChange) {
  // The returned text is ignored, as the script prints nothing. run() sets the counter to 0 before
  // it loads the page and leaves it alone afterwards, so the count must be read before another
  // run() starts.
  cssom_test::run("<div id=d title='0 0 10 10'></div>",
                  "var d = $('d'); d.getBoundingClientRect(); d.offsetWidth;"
                  " d.checkVisibility(); d.className = 'q'; d.offsetWidth; d.offsetHeight;");
  // A higher count would mean that a read refreshed layout with nothing changed. A lower one would
  // mean that the class change, which moves no box in the fake table, did not mark layout as
  // stale.
  EXPECT_EQ(cssom_test::hook_runs(), 2);
}

// Root margins fill up to four sides like a CSS shorthand, so '1 2 3' becomes 1px 2px 3px 2px.
// Thresholds are sorted, NaN is dropped, duplicates stay and an empty list becomes [0]. The resize
// rows read offsetWidth after a change to force the refresh that compares sizes. In the loop row
// the inner parentheses matter: with n = 1 they give '0 0 6 5', while plain concatenation would
// give '0 0 51 5'. In the last row b lies deeper than a, so its change is still delivered in the
// same pass, giving pb,a,pb.
const PageCase OBSERVERS[] = {
    {"intersection options", "",
     "var a = new IntersectionObserver(function () {}); var b = new IntersectionObserver(null, {rootMargin: '5px 10%',"
     " threshold: [1, NaN, 0.25]}); var c = new IntersectionObserver(null, {rootMargin: '1 2 3', threshold: []});"
     " var e = new IntersectionObserver(null, {rootMargin: ' 1em ', threshold: 5, root: body});"
     " var f = new IntersectionObserver(null, {threshold: [1, 0.5, 2, 0.5]});"
     " console.log(a.root, a.rootMargin, JSON.stringify(a.thresholds)); console.log(b.rootMargin, JSON.stringify(b.thresholds));"
     " console.log(c.rootMargin, JSON.stringify(c.thresholds)); console.log(e.rootMargin, JSON.stringify(e.thresholds),"
     " e.root.tagName, JSON.stringify(f.thresholds));",
     "null 0px 0px 0px 0px [0]|5px 10% 5px 10% [0.25,1]|1px 2px 3px 2px [0]|1empx 1empx 1empx 1empx [5] BODY [0.5,0.5,1,2]"},
    {"one intersection entry per observed element", "<div id=d title='1 2 3 4'></div>",
     D "var o = new IntersectionObserver(function (entries, obs) {"
       " var e = entries[0]; console.log(entries.length, e.target === d, e.isIntersecting, e.intersectionRatio,"
       " e.time, e.rootBounds, e.boundingClientRect === e.intersectionRect, " R("e.boundingClientRect") ","
       " this === o, obs === o); d.title = '0 0 9 9'; });"
       " o.observe(d); o.observe(d); setTimeout(function () { console.log('later'); }, 10);",
     "1 true true 1 0 null true [1,2,3,4,4,6] true true|later"},
    {"unobserve before the drain delivers nothing", "<div id=d></div>",
     D "var o = new IntersectionObserver(function () { console.log('called'); }); o.observe(d); o.unobserve(d);"
       " console.log('done');",
     "done"},
    {"takeRecords empties the queue", "<div id=d title='0 0 5 5'></div>",
     D "var o = new ResizeObserver(function () { console.log('called'); }); o.observe(d);"
       " var r = o.takeRecords(); console.log(r.length, r[0].contentRect.width, r[0].borderBoxSize[0].inlineSize,"
       " r[0].contentBoxSize[0].blockSize, r[0].borderBoxSize !== r[0].contentBoxSize, o.takeRecords().length);",
     "1 5 5 5 true 0"},
    {"resize entries once, then only on size changes", "<div id=d title='0 0 5 5'></div>",
     D "var n = 0; var o = new ResizeObserver(function (entries) { n++;"
       " console.log('entry', entries[0].contentRect.width); });"
       " o.observe(d); setTimeout(function () { d.className = 'same size'; d.offsetWidth; }, 1);"
       " setTimeout(function () { d.title = '0 0 8 5'; d.offsetWidth; }, 2);"
       " setTimeout(function () { console.log('calls', n); }, 3);",
     "entry 5|entry 8|calls 2"},
    {"after disconnect nothing is queued", "<div id=d title='0 0 5 5'></div>",
     D "var o = new ResizeObserver(function () { console.log('called'); }); o.observe(d); o.disconnect();"
       " d.title = '0 0 6 6'; d.offsetWidth; console.log(o.takeRecords().length);",
     "0"},
    {"a resize loop ends with the console line", "<div id=d title='0 0 5 5'></div>",
     D "var n = 0; var o = new ResizeObserver(function () { n++; d.title = '0 0 ' + (5 + n + ' 5');"
       " d.offsetWidth; }); o.observe(d); setTimeout(function () { console.log('calls', n); }, 5);",
     "ResizeObserver loop completed with undelivered notifications|calls 1"},
    {"deeper targets get later rounds", "<div id=a title='0 0 5 5'><div id=b title='0 0 1 1'></div></div>",
     "var a = $('a'), b = $('b'); var log = [];"
     " var o = new ResizeObserver(function (es) { es.forEach(function (e) { log.push(e.target.id); });"
     " if (log.length == 2) { b.title = '0 0 2 2'; b.offsetWidth; } });"
     " var p = new ResizeObserver(function (es) { log.push('p' + es[0].target.id); }); p.observe(b); o.observe(a);"
     " setTimeout(function () { console.log(log.join()); }, 1);",
     "pb,a,pb"},
};
// Many of these lines are printed by observer callbacks and timers after the script's own end,
// such as 'calls 2' from a 3 ms timer. run() reads the console right after load_scripts, so the
// rows depend on that call finishing pending timers and observer deliveries before it returns.
INSTANTIATE_TEST_SUITE_P(Observers, LayoutCases, ::testing::ValuesIn(OBSERVERS), cssom_test::case_name);

// A canvas falls back to 300 by 150 for a missing or unreadable size: 'wide' gives 300, while ' 20
// ' is read as 20 despite the spaces. The elements that lack a member print undefined, as
// body.width and a.videoWidth do. The first performance.now() must be under 50, which holds only
// if its clock does not start with the test process, and the second may equal the first. The
// animation of 100 ms is finished at once, but its promise callback still runs after the
// synchronous line, so 'finished undefined' comes last.
const PageCase MEDIA_PERF[] = {
    {"fresh media defaults", "<video id=v></video><video id=m muted src=x.mp4></video><audio id=a></audio>",
     "var v = $('v'), m = $('m'), a = $('a');"
     " console.log(v.paused, v.currentTime, v.volume, v.playbackRate, v.muted, v.seeking, v.ended, v.readyState,"
     " v.networkState, v.duration, v.error, v.buffered.length, v.played.length, v.textTracks.length);"
     " console.log(m.muted, m.defaultMuted, m.networkState, m.currentSrc, JSON.stringify(v.poster), v.crossOrigin,"
     " a.videoWidth, v.videoWidth, typeof body.paused);",
     "true 0 1 1 false false false 0 0 NaN null 0 0 0|true true 1 x.mp4 \"\" null undefined 0 undefined"},
    {"canvas size attributes", "<canvas id=a width=640></canvas><canvas id=b width=wide height=' 20 '></canvas>",
     "var a = $('a'), b = $('b');"
     " console.log(a.width, a.height, b.width, b.height, body.width);",
     "640 150 300 20 undefined"},
    {"performance.now counts from its first call", "",
     "var a = performance.now(); var b = performance.now(); console.log(a >= 0 && a < 50, b >= a);", "true true"},
    {"performance JSON views", "",
     "var j = performance.toJSON(); console.log(Object.keys(j).join(), j.timing !== performance.timing,"
     " typeof j.navigation.type, typeof performance.timing.toJSON().navigationStart);",
     "timeOrigin,timing,navigation true number number"},
    {"performance observers and animations are inert", "<div id=d></div>",
     D "var o = new PerformanceObserver(function () { console.log('called'); }); console.log(o.observe({}),"
       " o.takeRecords().length, o.takeRecords() !== o.takeRecords(), PerformanceObserver.supportedEntryTypes.join());"
       " var an = d.animate([{opacity: 0}], 100); console.log(an.playState, an.currentTime, an.play());"
       " an.finished.then(function (v) { console.log('finished', v); });",
     "undefined 0 true mark,measure,navigation,resource|finished 0 undefined|finished undefined"},
};
INSTANTIATE_TEST_SUITE_P(MediaPerf, LayoutCases, ::testing::ValuesIn(MEDIA_PERF), cssom_test::case_name);

}  // namespace
