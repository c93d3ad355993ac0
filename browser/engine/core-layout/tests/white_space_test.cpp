/*
 * Covers white-space handling from the CSS keyword to the finished text box. Keywords map to a
 * WsMode, which decides whether build_text_box collapses spaces, keeps newlines or yields no box.
 * The collapsing routine is also compared with a simple character-by-character version over
 * generated strings. The remaining tests build small documents and ask which inline elements hold
 * nothing but white space. That answer depends on a style map keyed by node index, where an
 * element without an entry is treated as inline.
 */
#include "core_layout/white_space.h"

#include <gtest/gtest.h>

#include "core_base/utf8.h"
#include "core_css/computed_style.h"

namespace {

using namespace core_layout;
using core_dom::Document;
using core_dom::NodeId;

TEST(WhiteSpace, ModeOf) {
  EXPECT_EQ(ws_mode_of("normal"), WsMode::Collapse);
  EXPECT_EQ(ws_mode_of("nowrap"), WsMode::Collapse);
  EXPECT_EQ(ws_mode_of("pre"), WsMode::Pre);
  // Surrounding spaces are trimmed before matching, but the match is case-sensitive and an unknown
  // keyword gives nullopt, not a default mode.
  EXPECT_EQ(ws_mode_of("  pre-wrap  "), WsMode::PreWrap);
  EXPECT_EQ(ws_mode_of("break-spaces"), WsMode::PreWrap);
  EXPECT_EQ(ws_mode_of("pre-line"), WsMode::PreLine);
  EXPECT_EQ(ws_mode_of("PRE"), std::nullopt);
  EXPECT_EQ(ws_mode_of(""), std::nullopt);
}

TEST(WhiteSpace, CollapseWs) {
  // Runs at the ends shrink to one space and are not trimmed away.
  EXPECT_EQ(collapse_ws("  a \t\n b  "), " a b ");
  // The no-break space is not collapsible and ends a run, so the ordinary spaces on its two sides
  // both survive.
  EXPECT_EQ(collapse_ws("a \xC2\xA0 b"), "a \xC2\xA0 b");
  // U+2007 and U+202F are kept too. The literal is split because a hex escape would otherwise
  // swallow the following "b" as another digit.
  EXPECT_EQ(collapse_ws("a\xE2\x80\x87\xE2\x80\xAF" "b"), "a\xE2\x80\x87\xE2\x80\xAF" "b");
  EXPECT_EQ(collapse_ws("x\xE3\x80\x80y"), "x y");  // U+3000 collapses
  EXPECT_EQ(collapse_ws(""), "");
  // Runs of plain ASCII beside control spaces, NEL (U+0085), invalid bytes
  // (kept as they are) and multi-byte characters.
  EXPECT_EQ(collapse_ws("ab\x0B\x0C\rcd"), "ab cd");
  EXPECT_EQ(collapse_ws("abc\xC2\x85" "def"), "abc def");
  EXPECT_EQ(collapse_ws("a\x80" "b\xFF"), "a\x80" "b\xFF");
  EXPECT_EQ(collapse_ws("\t\tlong-ascii-word\xC3\xA9t\xC3\xA9  "), " long-ascii-word\xC3\xA9t\xC3\xA9 ");
  // Prose is copied in runs of words and single spaces: a space at either end
  // of such a run, or beside another space, a control space or a multi-byte
  // character, still collapses with its neighbours.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"lorem ipsum dolor", "lorem ipsum dolor"},
      {"a b  c", "a b c"},
      {"a \tb c", "a b c"},
      {"a\t b", "a b"},
      {"a b ", "a b "},
      {" a b", " a b"},
      {"a \xC2\x85" "b", "a b"},
      {"a \xE3\x80\x80" "b c", "a b c"},
      {"a \xC2\xA0" "b", "a \xC2\xA0" "b"},
      {"\xC3\xA9 a b \xC3\xA9", "\xC3\xA9 a b \xC3\xA9"},
      {"a b\x0B c", "a b c"},
      {"x \x80 y", "x \x80 y"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_ws(c.in), c.out) << c.in;
}

// Collapsing character by character, the plain reading of the rule: each run
// of collapsible spaces becomes one ' '.
std::string collapse_reference(std::string_view text) {
  // The space is written when a run starts, so later spaces of the run add nothing: "a \t b" gives
  // "a b".
  std::string out;
  bool in_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t from = pos;
    // The decoder moves pos past the character it reads, which is what advances this loop.
    const char32_t c = core_base::decode_utf8_at(text, pos);
    if (is_collapsible_space(c)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      in_run = false;
      // Copies the source bytes and does not re-encode c, so an invalid byte comes out unchanged.
      out.append(text.substr(from, pos - from));
    }
  }
  return out;
}

// The run copying of collapse_ws against the plain reading over generated
// texts of letters, spaces, control spaces, no-break and other multi-byte
// spaces, a kept control character and a stray byte, in every order.
TEST(WhiteSpace, CollapseWsMatchesThePlainReading) {
  // The plain space is listed twice to make it twice as likely as any other piece, which produces
  // more runs.
  const std::string_view pieces[] = {"a", "bc", " ", " ", "\t", "\n", "\x01", "\x80", "\xC2\xA0", "\xC2\x85", "\xE3\x80\x80"};
  // The fixed seed makes every run produce the same strings, so a failure can be repeated.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths cycle through 0 to 12 pieces, so the empty string is covered as well.
    const int len = round % 13;
    for (int k = 0; k < len; ++k) {
      // A linear congruential step that relies on unsigned wrap-around. The index below uses the
      // upper bits because the low bits of such a generator repeat after short periods.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      text += pieces[(seed >> 33) % std::size(pieces)];
    }
    ASSERT_EQ(collapse_ws(text), collapse_reference(text)) << text;
  }
}

// Each call of box adds a new text node to the shared document without attaching it to the tree,
// and builds a box from that node alone.
struct TextBoxes : ::testing::Test {
  Document doc;
  std::optional<LayoutBox> box(std::string_view text, WsMode mode) {
    NodeId t = doc.create_text(text);
    return build_text_box(doc, t, mode);
  }
};

TEST_F(TextBoxes, Collapse) {
  // In Collapse mode, text made up only of collapsible white space gets no box, while a lone
  // no-break space does.
  EXPECT_EQ(box("\n\t ", WsMode::Collapse), std::nullopt);
  EXPECT_EQ(box("", WsMode::Collapse), std::nullopt);
  auto nbsp = box("\xC2\xA0", WsMode::Collapse);
  ASSERT_TRUE(nbsp);
  EXPECT_EQ(nbsp->text, "\xC2\xA0");
  EXPECT_EQ(nbsp->box_type, BoxType::Inline);
  EXPECT_FALSE(nbsp->preserve_newlines);
  auto t = box(" a  b ", WsMode::Collapse);
  EXPECT_EQ(t->text, " a b ");
  EXPECT_TRUE(t->node.has_value());
}

TEST_F(TextBoxes, Preserving) {
  auto pre = box("a\r\nb\rc", WsMode::Pre);
  ASSERT_TRUE(pre);
  // Both "\r\n" and a lone "\r" become one "\n".
  EXPECT_EQ(pre->text, "a\nb\nc");
  EXPECT_TRUE(pre->preserve_newlines);
  EXPECT_FALSE(pre->pre_wrap);
  auto line = box("a   b \n  c", WsMode::PreLine);
  // PreLine collapses spaces but keeps the newline, which splits the run: one space remains on
  // each side of it.
  EXPECT_EQ(line->text, "a b \n c");
  EXPECT_TRUE(line->pre_wrap);
  // Preserved spaces are content, so this text gets a box. Only empty text has none in the
  // preserving modes.
  auto wrap = box("   ", WsMode::PreWrap);
  ASSERT_TRUE(wrap);
  EXPECT_EQ(wrap->text, "   ");
  EXPECT_TRUE(wrap->pre_wrap);
  EXPECT_EQ(box("", WsMode::Pre), std::nullopt);
}

// Returns the child so that creating and attaching a node fit in one expression.
NodeId add(Document& d, NodeId parent, NodeId child) {
  (void)d.append_child(parent, child);
  return child;
}

TEST(WhiteSpace, CollectText) {
  Document d;
  NodeId div = add(d, d.root(), d.create_element("div"));
  add(d, div, d.create_text("a"));
  NodeId b = add(d, div, d.create_element("b"));
  add(d, b, d.create_text(" b "));
  add(d, div, d.create_comment("no"));
  add(d, div, d.create_text("c"));
  // Text is joined in document order through nested elements, and the comment node's "no" is left
  // out.
  EXPECT_EQ(collect_text(d, div), "a b c");
}

TEST(WhiteSpace, WhitespaceOnlyElement) {
  Document d;
  StyleMap styles;
  NodeId p = add(d, d.root(), d.create_element("p"));
  NodeId spaces = add(d, p, d.create_element("span"));
  add(d, spaces, d.create_text("  "));
  NodeId letter = add(d, p, d.create_element("span"));
  add(d, letter, d.create_text("a "));
  NodeId img_span = add(d, p, d.create_element("span"));
  add(d, img_span, d.create_element("img"));
  add(d, img_span, d.create_text(" "));
  NodeId empty = add(d, p, d.create_element("span"));
  NodeId nested = add(d, p, d.create_element("span"));
  NodeId inner = add(d, nested, d.create_element("em"));
  add(d, inner, d.create_text("\n"));
  NodeId block = add(d, p, d.create_element("div"));
  add(d, block, d.create_text(" "));
  NodeId img = add(d, p, d.create_element("img"));
  NodeId nbsp = add(d, p, d.create_element("span"));
  add(d, nbsp, d.create_text("\xC2\xA0"));

  core_css::cascade::ComputedStyle block_style;
  block_style.props["display"] = "block";
  // This entry alone makes the div a block; the tag name does not decide it.
  styles[block.index] = block_style;

  EXPECT_TRUE(whitespace_only_element(d, spaces, styles));
  EXPECT_FALSE(whitespace_only_element(d, letter, styles));
  // The img does not count as ink, so the space after it settles the answer.
  EXPECT_TRUE(whitespace_only_element(d, img_span, styles));
  EXPECT_FALSE(whitespace_only_element(d, empty, styles));  // no white space seen
  EXPECT_TRUE(whitespace_only_element(d, nested, styles));
  EXPECT_FALSE(whitespace_only_element(d, block, styles));  // not inline
  EXPECT_FALSE(whitespace_only_element(d, img, styles));
  // A no-break space counts as ink, in line with collapse_ws keeping it.
  EXPECT_FALSE(whitespace_only_element(d, nbsp, styles));
  EXPECT_FALSE(whitespace_only_element(d, d.create_text(" "), styles));

  bool saw = false;
  // The walk judges the content below its start node, not that node's own display, so it succeeds
  // where whitespace_only_element refused the same div. It reports through saw that white space
  // was met.
  EXPECT_TRUE(walk_for_ink(d, block, styles, saw));
  EXPECT_TRUE(saw);
  saw = false;
  // The paragraph contains the letter "a" and a no-break space, and either is enough ink to fail
  // the walk.
  EXPECT_FALSE(walk_for_ink(d, p, styles, saw));
}

TEST(WhiteSpace, InkOfDeepNestIsIterative) {
  Document d;
  NodeId cur = d.root();
  // A walk that recursed once per level could exhaust the call stack at this depth.
  for (int i = 0; i < 100000; ++i) cur = add(d, cur, d.create_element("span"));
  add(d, cur, d.create_text(" "));
  NodeId first = d.node(d.root()).children[0];
  StyleMap none;
  InkCache cache(d, none);
  // The query starts at the outermost span, so the only text lies 100000 levels down. The cached
  // and the direct form must give the same answer.
  EXPECT_TRUE(cache.whitespace_only_element(first));
  EXPECT_TRUE(whitespace_only_element(d, first, none));
}

}  // namespace
