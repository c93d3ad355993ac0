/*
 * Builds small documents through the public Document calls and checks which nodes can take focus,
 * the order in which a tree is walked, how autofocus, explicit focus and the body fallback
 * interact, and when a template's contents become a shadow root. Each test owns its documents, so
 * node ids and generation counts start afresh. Most trees come from one helper that creates, sets
 * attributes and appends, in that order. Moves are checked from several sides: the host-to-root
 * map, the child lists and the parent links, since a shadow root has a parent but is absent from
 * its host's children.
 */
#include "core_dom/focus.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using core_dom::Document;
using core_dom::NodeId;
namespace focus = core_dom::focus;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Appends `e` last under `parent`, so the order of calls in a test fixes sibling order. A refused
// append is reported but does not stop the test, and the id returned then names a node outside the
// tree. The tag goes through create_element, which lowers ASCII capitals; tests that need a tag's
// case kept call create_element_ns instead.
NodeId add(Document& d, NodeId parent, const char* tag, const Attrs& attrs = {}) {
  NodeId e = d.create_element(tag);
  for (const auto& [k, v] : attrs) d.set_attribute(e, k, v);
  EXPECT_TRUE(d.append_child(parent, e));
  return e;
}

}  // namespace

// The rows pin the precedence inside is_focusable: `disabled` beats everything, then `hidden`,
// then `tabindex`, then `contenteditable`, and last the tag. For example, a button with both
// `disabled` and `tabindex="0"` is refused because `disabled` is tested first. For `tabindex`
// presence alone counts, so "-1" and an empty value both pass.
TEST(Focusable, RulesTable) {
  struct Case {
    const char* tag;
    Attrs attrs;
    bool focusable;
  };
  const std::vector<Case> cases = {
      {"button", {}, true},
      {"button", {{"disabled", ""}}, false},
      {"button", {{"disabled", ""}, {"tabindex", "0"}}, false},
      {"div", {{"disabled", "false"}, {"tabindex", "0"}}, false},  // any value, any element
      {"div", {}, false},
      {"div", {{"tabindex", "-1"}}, true},
      {"div", {{"tabindex", ""}}, true},
      {"div", {{"contenteditable", "FALSE"}}, false},
      {"div", {{"contenteditable", ""}}, true},
      {"div", {{"contenteditable", "true"}}, true},
      {"div", {{"contenteditable", "plaintext-only"}}, true},
      {"button", {{"contenteditable", "false"}}, true},  // falls through to the tag
      {"div", {{"hidden", ""}, {"tabindex", "0"}}, false},
      {"a", {}, false},
      {"a", {{"href", ""}}, true},
      {"area", {{"href", "#x"}}, true},
      {"area", {}, false},
      {"input", {}, true},
      {"input", {{"type", "Hidden"}}, false},
      {"input", {{"type", "text"}}, true},
      {"audio", {}, false},
      {"audio", {{"controls", ""}}, true},
      {"video", {{"controls", ""}}, true},
      {"select", {}, true},
      {"textarea", {}, true},
      {"iframe", {}, true},
      {"summary", {}, true},
      {"span", {}, false},
  };
  for (const Case& c : cases) {
    Document d;
    NodeId body = add(d, d.root(), "body");
    NodeId e = add(d, body, c.tag, c.attrs);
    std::string label = c.tag;
    // EXPECT_EQ carries on after a failure, so the label with tag and attributes is what tells
    // which row went wrong.
    for (const auto& [k, v] : c.attrs) label += " " + k + "=" + v;
    EXPECT_EQ(focus::is_focusable(d, e), c.focusable) << label;
  }
}

TEST(Focusable, TagCaseAndNonElements) {
  Document d;
  // create_element_ns stores the tag as given, so the capitals reach is_focusable, which lowers
  // its own copy before comparing. The button is also never appended: being in the tree is not a
  // condition for focusability.
  NodeId b = d.create_element_ns("BUTTON", core_dom::NS_HTML);
  EXPECT_TRUE(focus::is_focusable(d, b));
  EXPECT_FALSE(focus::is_focusable(d, d.create_text("x")));
  EXPECT_FALSE(focus::is_focusable(d, d.root()));
  // An id beyond the arena has no element behind it and gets a plain refusal.
  EXPECT_FALSE(focus::is_focusable(d, NodeId{12345}));
}

TEST(Focusable, HiddenAncestorAlsoAcrossShadowRoots) {
  Document d;
  NodeId outer = add(d, d.root(), "div", {{"hidden", ""}});
  NodeId mid = add(d, outer, "div");
  NodeId btn = add(d, mid, "button", {{"tabindex", "1"}});
  EXPECT_FALSE(focus::is_focusable(d, btn));
  d.remove_attribute(outer, "hidden");
  EXPECT_TRUE(focus::is_focusable(d, btn));
  // The walk crosses from a shadow root to its host.
  NodeId host = add(d, d.root(), "div", {{"hidden", "until-found"}});
  // attach_shadow sets the new root's parent to the host without listing it among the host's
  // children. The upward walk from `inner` therefore goes inner, root, host and meets `hidden`
  // there; its value "until-found" makes no difference, as only presence is tested.
  NodeId root = *d.attach_shadow(host);
  NodeId inner = d.create_element("button");
  ASSERT_TRUE(d.append_child(root, inner));
  EXPECT_FALSE(focus::is_focusable(d, inner));
}

TEST(TreeOrder, PreOrderWithTemplateContentsWithoutShadowRoots) {
  Document d;
  NodeId html = add(d, d.root(), "html");
  NodeId a = add(d, html, "a");
  NodeId tpl = add(d, html, "template");
  NodeId content = d.create_fragment();
  ASSERT_TRUE(d.append_child(tpl, content));
  NodeId in_content = add(d, content, "p");
  // Added after the template on purpose: `b` has a higher index than `tpl` and its contents, yet
  // must come out before them. This tells tree order apart from creation order.
  NodeId b = add(d, a, "b");
  // The shadow root and its `s` child are missing from the expected list because the walk follows
  // child lists only, and a shadow root is held in the separate host map.
  NodeId shadow = *d.attach_shadow(b);
  add(d, shadow, "s");
  std::vector<NodeId> out;
  focus::in_tree_order(d, d.root(), out);
  EXPECT_EQ(out, (std::vector<NodeId>{d.root(), html, a, b, tpl, content, in_content}));
  out.clear();
  focus::in_tree_order(d, NodeId{999}, out);
  EXPECT_TRUE(out.empty());
  focus::in_tree_order(d, a, out);
  EXPECT_EQ(out, (std::vector<NodeId>{a, b}));
}

TEST(Autofocus, FirstFocusableWinsAndNeverReplaces) {
  Document d;
  NodeId body = add(d, d.root(), "body");
  add(d, body, "input", {{"autofocus", ""}, {"disabled", ""}});
  add(d, body, "div", {{"autofocus", ""}});  // not focusable
  // The value "false" does not switch autofocus off, as the attribute only has to be present.
  NodeId second = add(d, body, "input", {{"autofocus", "false"}});
  NodeId third = add(d, body, "button");
  EXPECT_EQ(focus::autofocus_target(d), second);
  d.apply_autofocus();
  EXPECT_EQ(d.focus(), second);
  EXPECT_TRUE(d.set_focus(third));
  // Returns at once because a focus is already set; otherwise `second` would be picked again and
  // displace `third`.
  d.apply_autofocus();
  EXPECT_EQ(d.focus(), third);
  EXPECT_EQ(d.active_element(), third);
}

TEST(Autofocus, NothingToFocus) {
  Document d;
  add(d, d.root(), "div", {{"autofocus", ""}});
  d.apply_autofocus();
  EXPECT_FALSE(d.focus());
}

TEST(SetFocus, RefusalKeepsExistingFocus) {
  Document d;
  NodeId body = add(d, d.root(), "body");
  NodeId btn = add(d, body, "button");
  NodeId div = add(d, body, "div");
  EXPECT_FALSE(d.set_focus(div));
  EXPECT_FALSE(d.focus());
  EXPECT_TRUE(d.set_focus(btn));
  EXPECT_FALSE(d.set_focus(div));
  // Refusal happens before the stored focus is touched, so neither an unfocusable element nor an
  // unknown id clears it.
  EXPECT_FALSE(d.set_focus(NodeId{5000}));
  EXPECT_EQ(d.focus(), btn);
  // A later detach does not clear it; active_element does not re-check.
  d.detach(btn);
  EXPECT_EQ(d.active_element(), btn);
}

TEST(ActiveElement, BodyFallback) {
  Document none;
  add(none, none.root(), "div");
  EXPECT_FALSE(none.active_element());

  Document d;
  NodeId html = add(d, d.root(), "html");
  NodeId body = d.create_element_ns("BODY", core_dom::NS_HTML);
  ASSERT_TRUE(d.append_child(html, body));
  EXPECT_EQ(focus::body_of(d), body);
  EXPECT_EQ(d.active_element(), body);

  Document svg;
  // The body search compares the tag without regard to ASCII case and does not look at the
  // namespace, so an SVG "Body" is accepted as well.
  NodeId sb = svg.create_element_ns("Body", core_dom::NS_SVG);
  ASSERT_TRUE(svg.append_child(svg.root(), sb));
  EXPECT_EQ(svg.active_element(), sb);
}

// ---- declarative shadow roots ----

namespace {

// host > template[shadowrootmode=mode] > fragment > p
struct Dsd {
  Document d;
  NodeId host, tpl, content, p;
  explicit Dsd(const char* mode, const char* host_tag = "div") {
    host = add(d, d.root(), host_tag);
    tpl = d.create_element("template");
    // A null mode leaves the attribute off, while "" sets it to an empty value; the mode table
    // uses both as separate refusals.
    if (mode) d.set_attribute(tpl, "shadowrootmode", mode);
    EXPECT_TRUE(d.append_child(host, tpl));
    content = d.create_fragment();
    EXPECT_TRUE(d.append_child(tpl, content));
    p = add(d, content, "p");
  }
};

}  // namespace

TEST(DeclarativeShadow, ModeTable) {
  struct Case {
    const char* mode;
    bool attaches;
  };
  const std::vector<Case> cases = {
      {"open", true},   {"closed", true},  {" Open ", true}, {"\tCLOSED\n", true},
      {"\u00a0open\u3000", true},  // Unicode white space trims too
      {"none", false},  {"", false},       {"opened", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    Dsd t(c.mode);
    // Taken after the tree is built, since building bumps the generation too. An equal count
    // afterwards shows that a refused template caused no edit at all.
    auto before = t.d.generation();
    t.d.apply_declarative_shadow_dom();
    std::string label = c.mode ? std::string("\"") + c.mode + "\"" : "no attribute";
    if (c.attaches) {
      EXPECT_EQ(t.d.shadow_root(t.host), t.content) << label;
      EXPECT_EQ(t.d.node(t.content).parent, t.host) << label;
      EXPECT_TRUE(t.d.children_of(t.host).empty()) << label;
      // The emptied template leaves the tree once its content has moved, so it ends with neither
      // parent nor children.
      EXPECT_FALSE(t.d.node(t.tpl).parent) << label;
      EXPECT_TRUE(t.d.children_of(t.tpl).empty()) << label;
      EXPECT_EQ(t.d.containing_shadow_root(t.p), t.content) << label;
      EXPECT_GT(t.d.generation(), before) << label;
    } else {
      EXPECT_TRUE(t.d.shadows().empty()) << label;
      EXPECT_EQ(t.d.children_of(t.host), std::vector<NodeId>{t.tpl}) << label;
      EXPECT_EQ(t.d.generation(), before) << label;
    }
  }
}

TEST(DeclarativeShadow, TemplateTagMustBeExact) {
  Document d;
  NodeId host = add(d, d.root(), "div");
  // Unlike the focus rules, the template check compares the stored tag exactly, so capitals kept
  // by create_element_ns disqualify it.
  NodeId tpl = d.create_element_ns("TEMPLATE", core_dom::NS_HTML);
  d.set_attribute(tpl, "shadowrootmode", "open");
  ASSERT_TRUE(d.append_child(host, tpl));
  ASSERT_TRUE(d.append_child(tpl, d.create_fragment()));
  d.apply_declarative_shadow_dom();
  EXPECT_TRUE(d.shadows().empty());
}

TEST(DeclarativeShadow, NeedsElementParentAndContent) {
  // Parent is the document node: stays.
  Document d;
  NodeId tpl = d.create_element("template");
  d.set_attribute(tpl, "shadowrootmode", "open");
  ASSERT_TRUE(d.append_child(d.root(), tpl));
  ASSERT_TRUE(d.append_child(tpl, d.create_fragment()));
  d.apply_declarative_shadow_dom();
  EXPECT_TRUE(d.shadows().empty());
  // No Fragment child: stays.
  Document e;
  NodeId host = add(e, e.root(), "div");
  NodeId t2 = add(e, host, "template", {{"shadowrootmode", "open"}});
  // An element child is not enough: the content must be a Fragment child, so the template stays
  // where it was.
  add(e, t2, "p");
  e.apply_declarative_shadow_dom();
  EXPECT_TRUE(e.shadows().empty());
  EXPECT_EQ(e.children_of(host), std::vector<NodeId>{t2});
}

TEST(DeclarativeShadow, FirstTemplateWins) {
  Dsd t("open");
  NodeId second = t.d.create_element("template");
  t.d.set_attribute(second, "shadowrootmode", "closed");
  ASSERT_TRUE(t.d.append_child(t.host, second));
  NodeId second_content = t.d.create_fragment();
  ASSERT_TRUE(t.d.append_child(second, second_content));
  t.d.apply_declarative_shadow_dom();
  EXPECT_EQ(t.d.shadow_root(t.host), t.content);
  EXPECT_EQ(t.d.children_of(t.host), std::vector<NodeId>{second});
  EXPECT_EQ(t.d.children_of(second), std::vector<NodeId>{second_content});
  // Running again changes nothing.
  auto gen = t.d.generation();
  // `second` still has a valid mode, but its host already has a shadow root, so it is skipped
  // before any detach or bump.
  t.d.apply_declarative_shadow_dom();
  EXPECT_EQ(t.d.generation(), gen);
  EXPECT_EQ(t.d.shadow_roots().size(), 1u);
}

TEST(DeclarativeShadow, ExistingShadowRootKeepsTemplate) {
  Dsd t("open");
  NodeId existing = *t.d.attach_shadow(t.host);
  t.d.apply_declarative_shadow_dom();
  EXPECT_EQ(t.d.shadow_root(t.host), existing);
  EXPECT_EQ(t.d.children_of(t.host), std::vector<NodeId>{t.tpl});
}

TEST(DeclarativeShadow, NestedTemplatesAttachInnerFirst) {
  // outer-host > template(open) > fragment > inner-host > template(open) > fragment > b
  Dsd outer("open");
  Document& d = outer.d;
  // The outer content's `p` doubles as the inner host. Children are handled before their parent,
  // so it already has its shadow root when the outer content moves, and it moves along with it.
  NodeId inner_host = outer.p;
  NodeId inner_tpl = add(d, inner_host, "template", {{"shadowrootmode", "closed"}});
  NodeId inner_content = d.create_fragment();
  ASSERT_TRUE(d.append_child(inner_tpl, inner_content));
  NodeId b = add(d, inner_content, "b");
  d.apply_declarative_shadow_dom();
  EXPECT_EQ(d.shadow_root(outer.host), outer.content);
  EXPECT_EQ(d.shadow_root(inner_host), inner_content);
  EXPECT_TRUE(d.children_of(inner_host).empty());
  // The upward search stops at the nearest shadow root, so `b` reports the inner one, while the
  // inner host itself reports the outer one.
  EXPECT_EQ(d.containing_shadow_root(b), inner_content);
  EXPECT_EQ(d.shadow_host(inner_content), inner_host);
  EXPECT_EQ(d.containing_shadow_root(inner_host), outer.content);
  auto pairs = d.shadow_roots();
  ASSERT_EQ(pairs.size(), 2u);
}

TEST(DeclarativeShadow, UnderASubtreeOnly) {
  Document d;
  NodeId a = add(d, d.root(), "section");
  NodeId b = add(d, d.root(), "section");
  for (NodeId host : {a, b}) {
    NodeId tpl = add(d, host, "template", {{"shadowrootmode", "open"}});
    ASSERT_TRUE(d.append_child(tpl, d.create_fragment()));
  }
  // Templates are looked for in the whole arena first, but the walk that attaches starts at `b`,
  // so the one under `a` is left alone.
  d.apply_dsd_under(b);
  EXPECT_FALSE(d.shadow_root(a));
  EXPECT_TRUE(d.shadow_root(b));
}

TEST(Deep, FocusAndShadowWalksAtDepth) {
  // Deep enough that a walk using one call per level would risk exhausting the call stack.
  // Building stays cheap because a childless node passes the ancestor check without a walk.
  constexpr std::size_t DEPTH = 200000;
  Document d;
  NodeId parent = d.root();
  NodeId top{};
  for (std::size_t i = 0; i < DEPTH; ++i) {
    NodeId e = d.create_element("div");
    ASSERT_TRUE(d.append_child(parent, e));
    if (i == 0) top = e;
    parent = e;
  }
  // A declarative template and an autofocus button at the bottom, a body below them.
  NodeId tpl = add(d, parent, "template", {{"shadowrootmode", "open"}});
  NodeId content = d.create_fragment();
  ASSERT_TRUE(d.append_child(tpl, content));
  NodeId btn = add(d, content, "button", {{"autofocus", ""}});
  NodeId body = add(d, parent, "body");
  NodeId btn2 = add(d, parent, "button", {{"autofocus", ""}});

  std::vector<NodeId> order;
  focus::in_tree_order(d, d.root(), order);
  // The six extra nodes are the document, the template, its fragment, the two buttons and the
  // body.
  EXPECT_EQ(order.size(), DEPTH + 6);
  EXPECT_EQ(focus::body_of(d), body);
  EXPECT_EQ(focus::autofocus_target(d), btn);  // inside the template contents, in tree order
  d.apply_declarative_shadow_dom();
  EXPECT_EQ(d.shadow_root(parent), content);
  EXPECT_EQ(d.containing_shadow_root(btn), content);
  EXPECT_EQ(focus::autofocus_target(d), btn2);  // shadow trees are not walked
  d.apply_autofocus();
  EXPECT_EQ(d.focus(), btn2);
  // Set on the outermost div, so both checks must climb the full depth, and the one for `btn` also
  // crosses from the shadow root to its host.
  d.set_attribute(top, "hidden", "");
  EXPECT_FALSE(focus::is_focusable(d, btn2));
  EXPECT_FALSE(focus::is_focusable(d, btn));
}
