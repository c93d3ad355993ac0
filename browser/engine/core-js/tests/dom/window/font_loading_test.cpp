// The CSS Font Loading API of a page: FontFace and document.fonts. Expected
// lines are what headless Chromium prints for the same scripts.
#include "window_test_util.h"

namespace {

using namespace window_test;

// One row of the table. Each row gets a page load of its own, so a script can rely on an empty
// document.fonts and on variables that no other row has set.
struct FontCase {
  // Printed only when the comparison fails, to tell which row of the loop it was.
  const char* name;
  // Adjacent literals are joined with nothing between them, so each piece has to bring its own
  // semicolon or space where the next one begins.
  const char* script;
  // The console lines in order, joined with "|". A script may print that character too: the
  // "iteration" row logs once, and both "|" in its expected text come from its own join calls.
  const char* expected;
};

// Many rows fix an order as well as values. In "load" the synchronous line comes first, then the
// set's load() that matches no face and resolves with an empty array, then the face's own promise,
// the matching set load and finally ready. In "check" adding a face starts no load: the status
// stays "loaded" while check() turns false. The "load" and "events" rows read DejaVuSans.ttf from
// a fixed system path and need it installed; "missing source" needs a loopback port where no font
// is served.
const FontCase CASES[] = {
    {"globals", "console.log(typeof FontFace, typeof document.fonts, FontFace.length, document.fonts.size,"
                " document.fonts.status, Object.prototype.toString.call(document.fonts))",
     "function object 2 0 loaded [object FontFaceSet]"},
    {"face defaults",
     "var f = new FontFace('Probe', 'url(nothing.ttf)');"
     "console.log(f.status, f.family, f.weight, f.style, f.unicodeRange, f.stretch, f.display,"
     " Object.prototype.toString.call(f))",
     "unloaded Probe normal normal U+0-10FFFF normal auto [object FontFace]"},
    {"descriptors", "var g = new FontFace('X Y', 'url(a.ttf)', {weight: 'bold', style: 'italic'});"
                    "console.log(g.family, g.weight, g.style)",
     "\"X Y\" bold italic"},
    {"family serialisation",
     "console.log(['A-B', '3d', 'a b', 'Foo', '\"q\"', 'serif'].map(function (n) {"
     " return new FontFace(n, 'url(x)').family; }).join(' '))",
     "A-B \"3d\" \"a b\" Foo \"\\\"q\\\"\" \"serif\""},
    {"weights", "console.log([400, '700', 'bold', '100 900'].map(function (w) {"
                " return new FontFace('a', 'url(x)', {weight: w}).weight; }).join(','))",
     "400,700,bold,100 900"},
    // A bad descriptor or bad bytes give an error face, never a throw.
    {"bad descriptor", "var b = new FontFace('a', 'url(x)', {weight: 'heavy'}); console.log(b.status);"
                       "b.loaded.catch(function (e) { console.log(e.name); })",
     "error|SyntaxError"},
    {"bad bytes", "var h = new FontFace('Bin', new Uint8Array([1, 2, 3])); console.log(h.status)", "error"},
    {"add has delete",
     "var f = new FontFace('Probe', 'url(x.ttf)'), g = new FontFace('G', 'url(g.ttf)'), s = document.fonts;"
     "console.log(s.add(f) === s, s.size, s.has(f), s.has(g), s.delete(g), s.delete(f), s.size)",
     "true 1 true false false true 0"},
    // check() is false only while a matching face is not loaded.
    {"check", "var f = new FontFace('Probe', 'url(x.ttf)'), s = document.fonts;"
              "console.log(s.check('16px Probe'), s.check('16px Nonexistent'), s.check('16px serif'));"
              "s.add(f); console.log(s.check('16px Probe'), s.status, f.status)",
     "true true true|false loaded unloaded"},
    {"iteration", "var s = document.fonts; s.add(new FontFace('One', 'url(1.ttf)')); s.add(new FontFace('Two', 'url(2.ttf)'));"
                  "var seen = []; s.forEach(function (f, g, set) { seen.push(f.family + (f === g) + (set === s)); });"
                  "console.log(seen.join('|'), Array.from(s).map(function (f) { return f.family; }).join('|'),"
                  " typeof s.entries, typeof s.values)",
     "Onetruetrue|Twotruetrue One|Two function function"},
    {"load",
     "var s = document.fonts, f = new FontFace('Two', 'url(file:///usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)');"
     "s.add(f);"
     "var p = f.load(); console.log(f.status, p === f.loaded, s.status);"
     "p.then(function (x) { console.log('loaded', x === f, f.status); });"
     "s.load('bold 16px Two, serif').then(function (a) { console.log('matched', a.length, a[0] === f); });"
     "s.load('16px Nothing').then(function (a) { console.log('none', a.length); });"
     "s.ready.then(function (set) { console.log('ready', set === s, s.status, s.check('16px Two')); })",
     "loading true loading|none 0|loaded true loaded|matched 1 true|ready true loaded true"},
    // A source that holds no font, or that cannot be fetched, fails the load
    // with a NetworkError; the next source is tried first.
    {"bad source",
     "var f = new FontFace('Bad', 'url(data:font/ttf;base64,AAAAAAAAAAAAAAAAAAAAAAAA)');"
     "f.load().then(function () { console.log('loaded'); },"
     " function (e) { console.log(e.name, e.message, f.status); })",
     "NetworkError A network error occurred. error"},
    {"missing source",
     "var f = new FontFace('Gone', 'url(http://127.0.0.1:9/missing.ttf)'), s = document.fonts; s.add(f);"
     "f.load().catch(function (e) { console.log(e.name, f.status, s.check('16px Gone')); });"
     "s.load('16px Gone').catch(function (e) { console.log('set', e.name); })",
     "NetworkError error false|set NetworkError"},
    // A loading period fires "loading" after the script, then "loadingdone"
    // with the faces that loaded and "loadingerror" with those that failed;
    // ready resolves then (Chromium: the same lines for a good and a 404 face).
    {"events",
     "var s = document.fonts;"
     "function n(e) { return e.type + ' [' + e.fontfaces.map(function (f) { return f.family + ':' + f.status; }).join()"
     " + '] ' + s.status + ' ' + (e instanceof FontFaceSetLoadEvent) + ' ' + (e.target === s); }"
     "['loading', 'loadingdone', 'loadingerror'].forEach(function (t) { s.addEventListener(t, function (e) { console.log(n(e)); }); });"
     "var a = new FontFace('Good', 'url(file:///usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)'),"
     " b = new FontFace('Bad', 'url(data:font/ttf;base64,AAAAAAAAAAAAAAAAAAAAAAAA)');"
     "s.add(a); s.add(b); console.log('added', s.status);"
     "a.load(); b.load().catch(function (e) { console.log('b', e.name); }); console.log('after', s.status);"
     "s.ready.then(function () { console.log('ready', s.status); });",
     "added loaded|after loading|loading [] loading true true|b NetworkError|loadingdone [Good:loaded] loaded true true|"
     "loadingerror [Bad:error] loaded true true|ready loaded"},
    {"next source",
     "var f = new FontFace('Two', 'url(data:font/ttf;base64,AAAA), url(data:font/ttf;base64,"
     "AAEAAAAAAAAAAAAAAAAAAAAA)'); f.load().then(function () { console.log(f.status); })",
     "loaded"},
};

// Runs the whole table in one test. EXPECT_EQ does not stop the loop, so a single run reports
// every row that differs.
TEST(FontLoading, ApiAnswersAsChromium) {
  for (const FontCase& c : CASES) {
    // Emptied before each row so that the comparison covers only what this row's script prints.
    vm::clear_console();
    // Expected texts include lines logged from promise callbacks, four of the five in "load", so
    // run() has to return after those callbacks have run and not just after the script's last
    // statement.
    EXPECT_EQ(run("about:blank", "<body></body>", c.script), c.expected) << c.name;
  }
  // Leaves no output of the last row behind for the next test in the process.
  vm::clear_console();
}

// The faces of document.fonts reach the embedder as @font-face text, and a
// new page starts with none.
TEST(FontLoading, FacesReachTheEmbedderAsRules) {
  // Starts from an empty console, although this test compares the registry and not the printed
  // lines.
  vm::clear_console();
  // The returned text is dropped because the script logs nothing. Two faces are added: one valid,
  // and one whose weight "heavy" does not parse, which puts it in the error state without a throw.
  run("about:blank", "<body></body>",
      "var f = new FontFace('My Face', 'url(data:font/ttf;base64,AAA=)', {weight: 'bold', style: 'italic'});"
      "document.fonts.add(f); document.fonts.add(new FontFace('Gone', 'url(g.ttf)', {weight: 'heavy'}));");
  // The match is on exact text, including the order of the descriptors and the missing semicolon
  // before the brace. The family is quoted because of its space, and "bold" is written as 700
  // although the script getter would answer "bold". The face with the bad weight gives no rule at
  // all.
  EXPECT_EQ(vm::page_registries().SCRIPT_FONT_CSS,
            "@font-face{font-family:\"My Face\";src:url(data:font/ttf;base64,AAA=);font-weight:700;"
            "font-style:italic}");
  // The empty script adds no face, so whatever the registry holds afterwards could only come from
  // the page before.
  run("about:blank", "<body></body>", "");
  // The registry outlives a single page, so loading has to reset it; otherwise the first page's
  // rule would still be handed to the embedder for the second.
  EXPECT_EQ(vm::page_registries().SCRIPT_FONT_CSS, "");
  vm::clear_console();
}

}  // namespace
