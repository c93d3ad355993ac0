// Member writes on DOM nodes, inline styles, data sets and canvas contexts.
#include "core_js/canvas/canvas_state.h"
#include "core_js/dom/writes.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"
#include "host_test_util.h"

namespace {

using namespace host_test;
using Texts = std::vector<std::string>;
namespace canvas = core_layout::canvas;

// The name COLOR matches color without regard to case, so that declaration is rewritten in place
// with the caller's spelling. The names not found are added at the end in the order of the writes.
TEST(StyleWrites, DeclarationsCustomPropertiesAndCssText) {
  Page page("<body><div id=d style='COLOR: red'></div></body>");
  page.bind("s", Value::dom_style(page.session.doc, page.id("d")));
  page.run("s.backgroundColor = 'blue'; s['--gap'] = '4px'; s.color = 'green';");
  EXPECT_EQ(page.attr("d", "style"), "color: green; background-color: blue; --gap: 4px;");
  const auto epoch = vm::paint_epoch();
  page.run("s.cssText = 'color: blue';");
  // There is no semicolon at the end: cssText stores the text as given, while the property writes
  // above rebuild the attribute.
  EXPECT_EQ(page.attr("d", "style"), "color: blue");
  EXPECT_GT(vm::paint_epoch(), epoch);
}

// Each capital becomes a hyphen and its small letter, so fooBarBaz gives data-foo-bar-baz. The
// values are stored as text.
TEST(DatasetWrites, KebabCaseAttributes) {
  Page page("<body><div id=d></div></body>");
  page.bind("ds", Value::dom_dataset(page.session.doc, page.id("d")));
  page.run("ds.userId = 7; ds['fooBarBaz'] = true;");
  EXPECT_EQ(page.attr("d", "data-user-id"), "7");
  EXPECT_EQ(page.attr("d", "data-foo-bar-baz"), "true");
}

// Three kinds of value are written: a string, an object whose toString gives markup, and an object
// whose toString throws. The throw does not reach the script; the display text "[object Object]"
// is written instead and ends up as one text node.
TEST(NodeWrites, InnerHtmlParsesMarkupAndFallsBackToDisplayText) {
  Page page("<body><div id=d><p>old</p></div></body>");
  page.bind("d", page.node("d"));
  vm::clear_console();
  page.run("d.innerHTML = '<b id=x>bold</b><i>it</i>';");
  {
    // The borrow lives in its own block so that it is released before the next script writes to
    // the document.
    auto doc = page.session.doc.borrow();
    const auto& children = doc->node(page.id("d")).children;
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(doc->element(children[0])->tag, "b");
    EXPECT_EQ(doc->get_attribute(children[0], "id"), "x");
    EXPECT_EQ(doc->element(children[1])->tag, "i");
  }
  page.run("d.innerHTML = {toString: function () { return '<em>e</em>'; }};");
  EXPECT_EQ(page.session.doc.borrow()->element(page.session.doc.borrow()->node(page.id("d")).children[0])->tag, "em");
  page.run("try { d.innerHTML = {toString: function () { throw new Error('no'); }}; console.log('no throw'); }"
           " catch (e) { console.log('threw'); }");
  EXPECT_EQ(console_texts(), (Texts{"no throw"}));
  auto doc = page.session.doc.borrow();
  const auto& children = doc->node(page.id("d")).children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(doc->node(children[0]).kind.text()->text, "[object Object]");
}

// A computed write is the named write, as in Chromium: `d['innerHTML'] = ...`
// parses the markup (Dojo writes `node[prop] = value`).
TEST(NodeWrites, ComputedInnerHtmlWriteParsesTheMarkup) {
  Page page("<body><div id=d><p>old</p></div></body>");
  page.bind("d", page.node("d"));
  page.run("d['innerHTML'] = '<b>new</b>';");
  auto doc = page.session.doc.borrow();
  const auto& children = doc->node(page.id("d")).children;
  ASSERT_EQ(children.size(), 1u);
  // The tag decides here, not the count: the old p was also a single child, so a write that merely
  // stored a property would pass the size check.
  EXPECT_EQ(doc->element(children[0])->tag, "b");
}

// Each write takes its own path. className and title become attributes through the object's
// toString, with "[object Object]" when that throws; a truthy disabled becomes an empty attribute;
// textContent becomes a text child; and the unknown name custom is kept as an expando under the
// node id.
TEST(NodeWrites, StringMembersConvertObjectsByTheirOwnConversion) {
  Page page("<body><div id=d></div></body>");
  page.bind("d", page.node("d"));
  vm::clear_console();
  page.run("d.className = {toString: function () { return 'a b'; }};"
           "try { d.title = {toString: function () { throw 1; }}; console.log('ok'); } catch (e) { console.log('threw'); }"
           "d.disabled = 1; d.textContent = 'text'; d.custom = 5;");
  EXPECT_EQ(console_texts(), (Texts{"ok"}));
  EXPECT_EQ(page.attr("d", "class"), "a b");
  EXPECT_EQ(page.attr("d", "title"), "[object Object]");
  // An empty string means that the attribute is present; an absent one would give nullopt.
  EXPECT_EQ(page.attr("d", "disabled"), "");
  auto doc = page.session.doc.borrow();
  ASSERT_EQ(doc->node(page.id("d")).children.size(), 1u);
  EXPECT_EQ(vm::dom_expando(page.id("d"), "custom"), Value::number(5));
}

// None of the 20000 spans is closed, so each nests in the one before and the div gets a single
// child. Code that recursed once per level could run out of stack here.
TEST(NodeWrites, DeeplyNestedMarkupDoesNotExhaustTheStack) {
  Page page("<body><div id=d></div></body>");
  std::string markup;
  for (int i = 0; i < 20000; ++i) markup += "<span>";
  vm::dom_set_inner_html(page.session.doc, page.id("d"), markup);
  EXPECT_EQ(page.session.doc.borrow()->node(page.id("d")).children.size(), 1u);
}

struct CanvasPage : Page {
  CanvasPage() : Page("<body><canvas id=c></canvas></body>") {
    // The canvas registries are shared by the pages of the process and looked up by node id, so
    // records of an earlier page could otherwise appear under this canvas.
    vm::canvas_registries() = {};
    bind("canvas", node("c"));
    bind("ctx", Value::canvas_ctx(session.doc, id("c")));
  }
  // The lookup by index adds an empty list when the canvas has none, so a test that asks whether
  // an entry exists must use contains instead.
  const std::vector<canvas::CanvasOp>& ops() { return vm::canvas_registries().CANVAS_OPS[id("c")]; }
};

// Seven named writes give seven records and seven paint epochs. The computed write
// ctx['lineWidth'] = 9 adds neither, and the width still reads 3. An opaque colour reads back as
// hex, while its record keeps the text as written.
TEST(CanvasWrites, StateAndRecordedOperations) {
  CanvasPage page;
  const auto epoch = vm::paint_epoch();
  vm::clear_console();
  page.run("ctx.fillStyle = 'rgb(255, 0, 0)'; ctx.strokeStyle = 'rgba(0, 0, 255, 0.5)'; ctx.lineWidth = '3';"
           "ctx.globalAlpha = 0.25; ctx.font = 'bold 12pt Georgia'; ctx.textAlign = 'center'; ctx.shadowBlur = 4;"
           "ctx['lineWidth'] = 9;"
           "console.log(ctx.fillStyle, ctx.strokeStyle, ctx.lineWidth, ctx.shadowBlur);");
  EXPECT_EQ(console_texts(), (Texts{"#ff0000 rgba(0, 0, 255, 0.5) 3 4"}));
  EXPECT_EQ(vm::paint_epoch(), epoch + 7);
  const auto& ops = page.ops();
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(std::get<canvas::FillStyle>(ops[0]).style, "rgb(255, 0, 0)");
  EXPECT_EQ(std::get<canvas::StrokeStyle>(ops[1]).style, "rgba(0, 0, 255, 0.5)");
  EXPECT_EQ(std::get<canvas::LineWidth>(ops[2]).width, 3.0f);
  EXPECT_EQ(std::get<canvas::GlobalAlpha>(ops[3]).alpha, 0.25f);
  EXPECT_EQ(std::get<canvas::Font>(ops[4]).family, "Georgia");
  // Points are turned into pixels: 12pt * 96 / 72 = 16.
  EXPECT_EQ(std::get<canvas::Font>(ops[4]).size, 16.0f);
  EXPECT_EQ(std::get<canvas::TextAlign>(ops[5]).align, "center");
  EXPECT_EQ(std::get<canvas::SetState>(ops[6]).number, 4.0f);  // shadowBlur
}

// A value that is no colour is still stored and recorded. The number 5 reads back as a number, but
// its record holds the text "5".
TEST(CanvasWrites, UnparsableColourIsRecordedAsWritten) {
  CanvasPage page;
  vm::clear_console();
  page.run("ctx.fillStyle = 5; console.log(typeof ctx.fillStyle); ctx.fillStyle = 'nonsense';");
  EXPECT_EQ(console_texts(), (Texts{"number"}));
  ASSERT_EQ(page.ops().size(), 2u);
  EXPECT_EQ(std::get<canvas::FillStyle>(page.ops()[0]).style, "5");
  EXPECT_EQ(std::get<canvas::FillStyle>(page.ops()[1]).style, "nonsense");
}

// Setting the width or height removes the canvas's entry of recorded operations, yet fillStyle
// still reads back as red. This is why contains is used below and not ops().
TEST(CanvasWrites, SizeWriteDropsTheDrawingButKeepsTheState) {
  CanvasPage page;
  vm::clear_console();
  page.run("ctx.fillStyle = 'red'; canvas.width = 300; canvas.height = '50'; console.log(ctx.fillStyle);");
  EXPECT_EQ(console_texts(), (Texts{"#ff0000"}));
  EXPECT_EQ(page.attr("c", "width"), "300");
  EXPECT_EQ(page.attr("c", "height"), "50");
  EXPECT_FALSE(vm::canvas_registries().CANVAS_OPS.contains(page.id("c")));
  // A width on another element is an ordinary member write.
  page.run("document.createElement('div').width = 5;");
}

TEST(CanvasText, ColoursAndFonts) {
  EXPECT_EQ(vm::serialize_canvas_color("RED"), "#ff0000");
  // Each short hex digit is doubled, so #0f08 is 00 ff 00 88, and the alpha is 136 / 255 = 0.533,
  // written as 0.53.
  EXPECT_EQ(vm::serialize_canvas_color("#0f08"), "rgba(0, 255, 0, 0.53)");
  EXPECT_EQ(vm::serialize_canvas_color("rgba(1, 2, 3, 0)"), "rgba(1, 2, 3, 0)");
  EXPECT_EQ(vm::serialize_canvas_color("bogus"), std::nullopt);
  // The line height after a slash hides the size ("16px/2" is no number of pixels).
  EXPECT_EQ(vm::parse_canvas_font("16px/2 Arial, serif"), (vm::CanvasFont{10.0f, "/2 Arial, serif"}));
  // With no family after the size, sans-serif is used.
  EXPECT_EQ(vm::parse_canvas_font("italic 20px"), (vm::CanvasFont{20.0f, "sans-serif", 400, true}));
  EXPECT_EQ(vm::parse_canvas_font("bold 14px sans-serif"), (vm::CanvasFont{14.0f, "sans-serif", 700, false}));
  EXPECT_EQ(vm::parse_canvas_font("italic 600 12px serif"), (vm::CanvasFont{12.0f, "serif", 600, true}));
  EXPECT_EQ(vm::parse_canvas_font("lighter 9px serif"), (vm::CanvasFont{9.0f, "serif", 100, false}));
  // The weight 5000 is out of range and is dropped, leaving 400; the size and family after it
  // still count.
  EXPECT_EQ(vm::parse_canvas_font("5000 9px serif"), (vm::CanvasFont{9.0f, "serif", 400, false}));
  // Without a size that can be read, the whole text is given up, family included, and the defaults
  // of 10 pixels and sans-serif remain.
  EXPECT_EQ(vm::parse_canvas_font("huge Arial"), (vm::CanvasFont{10.0f, "sans-serif"}));
}

}  // namespace
