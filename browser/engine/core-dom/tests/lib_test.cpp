/*
 * Exercises the arena-based document tree through its public calls, checking results both by
 * direct queries and by comparing a text dump taken before and after. Nodes are addressed by index
 * and creation order fixes those indices, so many expectations are plain numbers such as 2, 3, 4.
 * Edits are judged on two things: the resulting structure and the generation counter, which has to
 * move on a real change and stay still on a refused or empty one. Each test builds its own
 * documents, so no state passes from one test to the next.
 */
#include "core_dom/lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

using core_dom::Document;
using core_dom::NodeId;
using core_dom::NodeType;
using core_dom::TreeError;

namespace {

// Reduces the child list to bare indices so that it can be compared with a literal vector.
std::vector<std::size_t> kids(const Document& d, NodeId n) {
  std::vector<std::size_t> out;
  for (NodeId c : d.children_of(n)) out.push_back(c.index);
  return out;
}

// Everything the arena holds, in a comparable form (parents, children, kinds).
std::string dump(const Document& d) {
  // One attached element gives "0:K^-,1;1:K^0;", where K is the numeric node kind, "^" introduces
  // the parent and "," each child. Attribute values and text are not included, so tests that must
  // rule out such changes compare the generation as well.
  std::string s;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto& n = d.node(NodeId{i});
    s += std::to_string(i) + ":" + std::to_string(static_cast<int>(n.kind.type()));
    s += n.parent ? "^" + std::to_string(n.parent->index) : "^-";
    // A shadow root is missing from its host's child list, yet its own entry still shows the host
    // after "^", so a dump also reveals a lost shadow link.
    for (NodeId c : n.children) s += "," + std::to_string(c.index);
    s += ";";
  }
  return s;
}

}  // namespace

TEST(Document, NewHasOnlyTheDocumentNode) {
  // A new document already holds one node, the document node at index 0, which is why the first
  // node created in the other tests gets index 1.
  Document d;
  EXPECT_EQ(d.size(), 1u);
  EXPECT_EQ(d.root(), NodeId{0});
  EXPECT_EQ(d.node(d.root()).kind.type(), NodeType::Document);
  EXPECT_FALSE(d.node(d.root()).parent);
  EXPECT_FALSE(d.focus());
  EXPECT_TRUE(d.shadows().empty());
  EXPECT_FALSE(d.quirks());
}

TEST(Document, NodeIdComparesAndHashes) {
  EXPECT_LT(NodeId{1}, NodeId{2});
  EXPECT_EQ(NodeId{3}, NodeId{3});
  EXPECT_NE(NodeId{3}, NodeId{4});
  // The repeated NodeId{1} collapses only if hashing and equality agree, so three initialisers
  // leave two entries.
  std::unordered_set<NodeId> set{NodeId{1}, NodeId{2}, NodeId{1}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Document, CreationAppendsUnattachedNodesInOrder) {
  Document d;
  NodeId e = d.create_element("DiV");
  NodeId s = d.create_element_ns("foreignObject", core_dom::NS_SVG);
  NodeId t = d.create_text("hi");
  NodeId c = d.create_comment("note");
  NodeId f = d.create_fragment();
  // The absent public id is passed as nullopt and has to read back as absent, while the system id
  // reads back as the given string.
  NodeId dt = d.create_doctype_full("html", std::nullopt, "about:legacy-compat");
  EXPECT_EQ(e.index, 1u);
  // Six creations follow the document node at 0, so the ids run from 1 to 6 without gaps.
  EXPECT_EQ(dt.index, 6u);
  EXPECT_EQ(d.element(e)->tag, "div");
  EXPECT_EQ(d.element(e)->ns, core_dom::NS_HTML);
  EXPECT_EQ(d.element(s)->tag, "foreignObject");
  EXPECT_EQ(d.element(s)->ns, core_dom::NS_SVG);
  EXPECT_EQ(d.node(t).kind.text()->text, "hi");
  EXPECT_EQ(d.node(c).kind.comment()->text, "note");
  EXPECT_TRUE(d.node(f).kind.is_fragment());
  const auto* doctype = d.node(dt).kind.doctype();
  // Stops the test here on a null pointer, because the next lines dereference it.
  ASSERT_TRUE(doctype);
  EXPECT_EQ(doctype->name, "html");
  EXPECT_FALSE(doctype->public_id);
  EXPECT_EQ(doctype->system_id, "about:legacy-compat");
  for (NodeId id : {e, s, t, c, f, dt}) {
    EXPECT_FALSE(d.node(id).parent);
    EXPECT_TRUE(d.children_of(id).empty());
  }
  EXPECT_TRUE(d.children_of(d.root()).empty());
}

TEST(Document, CreateElementLowercasesOnlyAsciiLetters) {
  Document d;
  // The bytes of the non-ASCII letter pass through untouched while B and C fold, so "ÄB-C_1"
  // becomes "Äb-c_1".
  EXPECT_EQ(d.element(d.create_element("ÄB-C_1"))->tag, "Äb-c_1");
  // The namespace-taking call keeps the tag exactly as given, even for the HTML namespace; only
  // create_element folds case.
  EXPECT_EQ(d.element(d.create_element_ns("BODY", core_dom::NS_HTML))->tag, "BODY");
}

TEST(Document, UnknownIdsReadAsTheEmptyFragment) {
  Document d;
  NodeId text = d.create_text("x");
  // With the document node and one text node the size is 2, so index 2 is the first one past the
  // end. SIZE_MAX covers a bounds check that would wrap if it added one to the index.
  for (NodeId bad : {NodeId{2}, NodeId{99}, NodeId{SIZE_MAX}}) {
    const auto& n = d.node(bad);
    // Compares addresses, not contents: every unknown id must yield the one shared empty node.
    EXPECT_EQ(&n, &d.empty_node());
    EXPECT_TRUE(n.kind.is_fragment());
    EXPECT_FALSE(n.parent);
    EXPECT_TRUE(n.children.empty());
    EXPECT_TRUE(d.children_of(bad).empty());
    EXPECT_TRUE(d.attribute_names(bad).empty());
    EXPECT_FALSE(d.get_attribute(bad, "id"));
    EXPECT_FALSE(d.element(bad));
    EXPECT_FALSE(d.shadow_root(bad));
    EXPECT_FALSE(d.shadow_host(bad));
    EXPECT_FALSE(d.containing_shadow_root(bad));
  }
  // A valid id of a non-element behaves like an unknown one for attribute queries: an empty list
  // and no value.
  EXPECT_TRUE(d.attribute_names(text).empty());
  EXPECT_FALSE(d.get_attribute(text, "x"));
}

TEST(Document, ChangingOperationsIgnoreUnknownIds) {
  Document d;
  NodeId div = d.create_element("div");
  ASSERT_TRUE(d.append_child(d.root(), div));
  std::string before = dump(d);
  // Taken after the setup edits, so a later difference can only come from the calls with the
  // unknown id.
  auto gen = d.generation();
  NodeId bad{1000};
  d.detach(bad);
  d.set_attribute(bad, "a", "b");
  d.set_attribute_exact(bad, "a", "b");
  d.remove_attribute(bad, "a");
  d.append_text(bad, "x");
  d.set_text(bad, "x");
  EXPECT_FALSE(d.attach_shadow(bad));
  EXPECT_FALSE(d.set_focus(bad));
  d.apply_dsd_under(bad);
  EXPECT_EQ(dump(d), before);
  EXPECT_EQ(d.generation(), gen);
}

// ---- attributes ----

TEST(Attributes, NameCaseRules) {
  Document d;
  NodeId e = d.create_element("svg");
  d.set_attribute(e, "Class", "a b");
  d.set_attribute_exact(e, "viewBox", "0 0 1 1");
  EXPECT_EQ(d.get_attribute(e, "CLASS"), "a b");
  EXPECT_EQ(d.get_attribute_exact(e, "class"), "a b");
  EXPECT_FALSE(d.get_attribute_exact(e, "Class"));
  // The folding lookup searches for "viewbox", but the exact setter stored "viewBox", so the two
  // do not meet. Mixed-case names are reachable only through the exact calls.
  EXPECT_FALSE(d.get_attribute(e, "viewBox"));
  EXPECT_EQ(d.get_attribute_exact(e, "viewBox"), "0 0 1 1");
  // Only A-Z fold.
  d.set_attribute(e, "DATA-Ä", "1");
  EXPECT_EQ(d.attribute_names(e), (std::vector<std::string>{"class", "viewBox", "data-Ä"}));
}

TEST(Attributes, OrderTable) {
  struct Step {
    char op;  // s = set, r = remove
    const char* name;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    std::vector<std::string> names;
  };
  // Each case replays its steps on a new element and compares the name order. For example, set a,
  // set b, remove a, set a gives b, a, because removal gives up the old place.
  const std::vector<Case> cases = {
      {"first-set order", {{'s', "a"}, {'s', "b"}, {'s', "c"}}, {"a", "b", "c"}},
      {"setting again keeps the place", {{'s', "a"}, {'s', "b"}, {'s', "a"}}, {"a", "b"}},
      {"case-folded set keeps the place", {{'s', "a"}, {'s', "b"}, {'s', "A"}}, {"a", "b"}},
      {"remove and re-add moves to the end", {{'s', "a"}, {'s', "b"}, {'r', "a"}, {'s', "a"}}, {"b", "a"}},
      {"remove with other case", {{'s', "a"}, {'s', "b"}, {'r', "B"}}, {"a"}},
      {"remove absent is a no-op", {{'s', "a"}, {'r', "z"}}, {"a"}},
      {"remove everything", {{'s', "a"}, {'r', "a"}}, {}},
  };
  for (const Case& c : cases) {
    Document d;
    NodeId e = d.create_element("div");
    int n = 0;
    for (const Step& s : c.steps) {
      if (s.op == 's') {
        // The counter gives every set a different value, so setting a name again is a real value
        // change and still must not move the name.
        d.set_attribute(e, s.name, std::to_string(n++));
      } else {
        d.remove_attribute(e, s.name);
      }
    }
    EXPECT_EQ(d.attribute_names(e), c.names) << c.label;
    const auto* el = d.element(e);
    // Values and order are held in two containers that have to stay in step; a removal that
    // updated only one of them would show up here as unequal sizes.
    EXPECT_EQ(el->attrs.size(), el->attr_order.size()) << c.label;
  }
}

TEST(Attributes, SetAgainReplacesValue) {
  Document d;
  NodeId e = d.create_element("div");
  d.set_attribute(e, "id", "one");
  d.set_attribute(e, "ID", "two");
  EXPECT_EQ(d.get_attribute(e, "id"), "two");
  d.set_attribute(e, "hidden", "");
  // An attribute set to the empty string is present with an empty value, which differs from the
  // no-value result for a missing name.
  EXPECT_EQ(d.get_attribute(e, "hidden"), "");
}

TEST(Attributes, NonElementsAreIgnored) {
  Document d;
  NodeId t = d.create_text("x");
  NodeId f = d.create_fragment();
  auto gen = d.generation();
  // Covers a text node, a fragment and the document node, all of them valid ids that carry no
  // attributes. The generation check after the loop shows that the calls were not counted as
  // changes.
  for (NodeId n : {t, f, d.root()}) {
    d.set_attribute(n, "a", "b");
    d.set_attribute_exact(n, "A", "b");
    d.remove_attribute(n, "a");
    EXPECT_TRUE(d.attribute_names(n).empty());
  }
  EXPECT_EQ(d.generation(), gen);
}

// ---- tree edits ----

TEST(TreeEdits, AppendChildOrder) {
  Document d;
  NodeId p = d.create_element("p");
  NodeId a = d.create_text("a"), b = d.create_text("b"), c = d.create_text("c");
  for (NodeId x : {a, b, c}) ASSERT_TRUE(d.append_child(p, x));
  // The parent took index 1, so the three text nodes are 2, 3 and 4.
  EXPECT_EQ(kids(d, p), (std::vector<std::size_t>{2, 3, 4}));
  ASSERT_TRUE(d.append_child(p, c));  // already last: unchanged
  EXPECT_EQ(kids(d, p), (std::vector<std::size_t>{2, 3, 4}));
  ASSERT_TRUE(d.append_child(p, a));  // earlier child moves to the end
  // Moving the node with index 2 first unlinks it and then appends it, so 2, 3, 4 becomes 3, 4, 2
  // with no duplicate entry.
  EXPECT_EQ(kids(d, p), (std::vector<std::size_t>{3, 4, 2}));
  EXPECT_EQ(d.node(a).parent, p);
  // Moving to another parent unlinks from the first.
  NodeId q = d.create_element("q");
  ASSERT_TRUE(d.append_child(q, b));
  EXPECT_EQ(kids(d, p), (std::vector<std::size_t>{4, 2}));
  EXPECT_EQ(d.node(b).parent, q);
}

TEST(TreeEdits, InsertBeforeTable) {
  struct Case {
    const char* label;
    int child;      // index into the four nodes (3 = the fresh node)
    long reference; // index into the nodes, or -1 for a node outside, -2 unknown id
    std::vector<int> order;
  };
  // The order column uses positions in the node vector, not arena indices. In the last case child
  // 0 goes before child 2, so 0, 1, 2 becomes 1, 0, 2; the insertion point has to be found with
  // the moved child already out of the list, or it would be off by one.
  const std::vector<Case> cases = {
      {"before the first", 3, 0, {3, 0, 1, 2}},
      {"before the middle", 3, 1, {0, 3, 1, 2}},
      {"reference not a child appends", 3, -1, {0, 1, 2, 3}},
      {"unknown reference appends", 3, -2, {0, 1, 2, 3}},
      {"before itself moves to the end", 0, 0, {1, 2, 0}},
      {"moving a later child forward", 2, 0, {2, 0, 1}},
      {"moving an earlier child back", 0, 2, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    Document d;
    NodeId p = d.create_element("p");
    std::vector<NodeId> n;
    for (int i = 0; i < 4; ++i) n.push_back(d.create_element("i"));
    // Only the first three nodes are attached; the fourth stays parentless and serves as the fresh
    // node.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.append_child(p, n[i]));
    NodeId outside = d.create_element("x");
    // The two negative codes are handled first, so the vector is indexed only with a non-negative
    // reference.
    NodeId ref = c.reference == -1 ? outside : c.reference == -2 ? NodeId{777} : n[c.reference];
    ASSERT_TRUE(d.insert_before(p, n[c.child], ref)) << c.label;
    std::vector<std::size_t> want;
    // Translates positions into arena indices: the parent is 1, so position 0 is index 2 and the
    // order 3, 0, 1, 2 becomes 5, 2, 3, 4.
    for (int i : c.order) want.push_back(n[i].index);
    EXPECT_EQ(kids(d, p), want) << c.label;
    EXPECT_EQ(d.node(n[c.child]).parent, p) << c.label;
  }
}

TEST(TreeEdits, DetachKeepsSubtree) {
  Document d;
  NodeId div = d.create_element("div");
  NodeId span = d.create_element("span");
  ASSERT_TRUE(d.append_child(d.root(), div));
  ASSERT_TRUE(d.append_child(div, span));
  d.detach(div);
  EXPECT_FALSE(d.node(div).parent);
  EXPECT_TRUE(d.children_of(d.root()).empty());
  EXPECT_EQ(kids(d, div), (std::vector<std::size_t>{span.index}));
  // The document node, div and span still count after the detach, so ids held by a caller remain
  // valid.
  EXPECT_EQ(d.size(), 3u);  // nodes stay in the arena
  // Parentless: nothing changes.
  auto gen = d.generation();
  d.detach(div);
  EXPECT_EQ(d.generation(), gen);
}

TEST(TreeEdits, RefusalsLeaveTheTreeUnchanged) {
  Document d;
  NodeId html = d.create_element("html");
  NodeId body = d.create_element("body");
  NodeId host = d.create_element("div");
  NodeId inner = d.create_element("span");
  ASSERT_TRUE(d.append_child(d.root(), html));
  ASSERT_TRUE(d.append_child(html, body));
  ASSERT_TRUE(d.append_child(body, host));
  NodeId shadow = *d.attach_shadow(host);
  ASSERT_TRUE(d.append_child(shadow, inner));
  // Kept parentless so that the document node is not among its ancestors; the refusal of the
  // document node then has to come from its kind and not from the cycle check.
  NodeId loose = d.create_element("b");
  NodeId text = d.create_text("t");
  ASSERT_TRUE(d.append_child(body, text));

  struct Case {
    const char* label;
    NodeId parent, child;
    TreeError error;
  };
  // The cycle cases depend on the ancestor walk crossing from a shadow root to its host. From
  // inner it goes to the shadow root and on to host, so putting host under inner would close a
  // loop even though host does not list the shadow root as a child.
  const std::vector<Case> cases = {
      {"unknown parent", NodeId{500}, loose, TreeError::UnknownNode},
      {"unknown child", body, NodeId{500}, TreeError::UnknownNode},
      {"child is the parent", body, body, TreeError::ChildIsAncestor},
      {"child is the parent's parent", body, html, TreeError::ChildIsAncestor},
      {"child is the document's top element", host, html, TreeError::ChildIsAncestor},
      {"host into its own shadow tree", inner, host, TreeError::ChildIsAncestor},
      {"ancestor of host into the shadow tree", shadow, body, TreeError::ChildIsAncestor},
      {"document node into a loose element", loose, d.root(), TreeError::ChildIsDocument},
      {"shadow root elsewhere", loose, shadow, TreeError::ChildIsShadowRoot},
      {"shadow root into its host", host, shadow, TreeError::ChildIsShadowRoot},
  };
  for (const Case& c : cases) {
    std::string before = dump(d);
    auto gen = d.generation();
    auto r1 = d.append_child(c.parent, c.child);
    // The error is read only once the refusal is confirmed, since a successful result carries
    // none.
    ASSERT_FALSE(r1) << c.label;
    EXPECT_EQ(r1.error(), c.error) << c.label;
    // The reference is a real child of body but of none of the other parents, so the refusal must
    // be the same whether or not the reference could be used.
    auto r2 = d.insert_before(c.parent, c.child, text);
    ASSERT_FALSE(r2) << c.label;
    EXPECT_EQ(r2.error(), c.error) << c.label;
    EXPECT_EQ(dump(d), before) << c.label;
    EXPECT_EQ(d.generation(), gen) << c.label;
  }
  // A shadow root stays with its host through detach as well.
  d.detach(shadow);
  // Detaching a shadow root is ignored: both the parent link and the host lookup still lead to the
  // host.
  EXPECT_EQ(d.node(shadow).parent, host);
  EXPECT_EQ(d.shadow_host(shadow), host);
  // Text nodes may hold children at this level (the tree only refuses cycles).
  EXPECT_TRUE(d.append_child(text, loose));
}

// ---- shadow roots ----

TEST(Shadow, AttachAndQueries) {
  Document d;
  NodeId host = d.create_element("div");
  NodeId light = d.create_element("p");
  ASSERT_TRUE(d.append_child(d.root(), host));
  ASSERT_TRUE(d.append_child(host, light));
  auto root = d.attach_shadow(host);
  ASSERT_TRUE(root);
  EXPECT_TRUE(d.node(*root).kind.is_fragment());
  EXPECT_EQ(d.node(*root).parent, host);
  // The link is one-sided. The root names the host as its parent, but the host's child list holds
  // only its ordinary children.
  EXPECT_EQ(kids(d, host), (std::vector<std::size_t>{light.index}));
  // A second attach returns the existing root instead of creating another or failing.
  EXPECT_EQ(d.attach_shadow(host), root);
  EXPECT_EQ(d.shadow_root(host), root);
  EXPECT_EQ(d.shadow_host(*root), host);
  EXPECT_FALSE(d.shadow_host(light));
  EXPECT_FALSE(d.shadow_host(d.root()));

  NodeId a = d.create_element("a");
  NodeId t = d.create_text("deep");
  ASSERT_TRUE(d.append_child(*root, a));
  ASSERT_TRUE(d.append_child(a, t));
  EXPECT_EQ(d.containing_shadow_root(t), root);
  EXPECT_EQ(d.containing_shadow_root(a), root);
  // The search starts at the node itself, so a shadow root is its own containing root, whereas a
  // host is not inside the root it carries.
  EXPECT_EQ(d.containing_shadow_root(*root), root);
  EXPECT_FALSE(d.containing_shadow_root(light));
  EXPECT_FALSE(d.containing_shadow_root(host));

  // Nested shadow trees: the nearest root wins.
  auto inner_root = d.attach_shadow(a);
  NodeId deep = d.create_element("i");
  ASSERT_TRUE(d.append_child(*inner_root, deep));
  // The walk up stops at the first shadow root, so the inner one is found here, while the text
  // beside it under the same host still belongs to the outer one.
  EXPECT_EQ(d.containing_shadow_root(deep), inner_root);
  EXPECT_EQ(d.containing_shadow_root(t), root);

  // Any node kind can host; pairs come sorted by host.
  NodeId late_host = d.create_text("x");
  NodeId early_host = light;
  auto r1 = d.attach_shadow(late_host);
  auto r2 = d.attach_shadow(early_host);
  auto pairs = d.shadow_roots();
  ASSERT_EQ(pairs.size(), 4u);
  // The hosts were given roots in the index order 1, 4, 8, 2, so only a sorted result comes out
  // strictly ascending as 1, 2, 4, 8.
  for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_LT(pairs[i - 1].first, pairs[i].first);
  EXPECT_EQ(pairs.front(), std::make_pair(host, *root));
  EXPECT_EQ(pairs.back(), std::make_pair(late_host, *r1));
  EXPECT_EQ(d.shadow_root(early_host), r2);
}

// ---- character data ----

TEST(CharacterData, AppendAndSet) {
  Document d;
  NodeId t = d.create_text("a");
  NodeId c = d.create_comment("");
  NodeId e = d.create_element("p");
  d.append_text(t, "bc");
  d.append_text(c, "x");
  d.set_text(c, "note");
  // Read after the permitted edits, so the comparison below covers just the two calls on the
  // element.
  auto gen = d.generation();
  d.append_text(e, "ignored");
  d.set_text(e, "ignored");
  EXPECT_EQ(d.generation(), gen);
  EXPECT_EQ(d.node(t).kind.text()->text, "abc");
  EXPECT_EQ(d.node(c).kind.comment()->text, "note");
  EXPECT_TRUE(d.children_of(e).empty());
}

// ---- identity and generation ----

TEST(Identity, EveryDocumentHasItsOwnId) {
  Document a, b;
  EXPECT_NE(a.doc_id(), b.doc_id());
  Document c = a;
  // A copy gets an id of its own, so something keyed by document id cannot confuse the copy with
  // its source once they diverge.
  EXPECT_NE(c.doc_id(), a.doc_id());
  auto a_id = a.doc_id();
  Document m = std::move(a);
  // A move carries the id along with the content, and the object left behind takes a different
  // one.
  EXPECT_EQ(m.doc_id(), a_id);
  EXPECT_NE(a.doc_id(), a_id);  // NOLINT: the moved-from document is a fresh one
  // The moved-from document lacks even its document node, so root() names an unknown node there
  // and the append is refused.
  EXPECT_EQ(a.size(), 0u);       // NOLINT
  EXPECT_FALSE(a.append_child(a.root(), NodeId{1}));  // NOLINT: safe, refused
  b = c;
  // Copy assignment follows the same rule as copy construction: the target does not take over the
  // source's id.
  EXPECT_NE(b.doc_id(), c.doc_id());
}

TEST(Identity, AddressReuseGetsANewId) {
  // Raw aligned storage makes all three documents live at the same address, so an id derived from
  // the address would repeat.
  alignas(Document) unsigned char storage[sizeof(Document)];
  std::unordered_set<std::uint64_t> seen;
  for (int i = 0; i < 3; ++i) {
    auto* d = new (storage) Document();
    EXPECT_TRUE(seen.insert(d->doc_id()).second);
    // Placement new has no matching delete, so the destructor is called by hand before the storage
    // is used again.
    d->~Document();
  }
}

TEST(Identity, GenerationAdvancesOnEveryChange) {
  Document d;
  NodeId div = d.create_element("div");
  NodeId t = d.create_text("x");
  NodeId btn = d.create_element("button");
  std::uint64_t last = d.generation();
  // Moves the baseline forward after each check, so every step has to advance the counter itself
  // and cannot pass on an earlier step's increase.
  auto advanced = [&](const char* what) {
    EXPECT_GT(d.generation(), last) << what;
    last = d.generation();
  };
  auto unchanged = [&](const char* what) { EXPECT_EQ(d.generation(), last) << what; };

  d.create_element("p");
  advanced("create");
  ASSERT_TRUE(d.append_child(d.root(), div));
  advanced("append");
  // Node 0 is the document node and not a child of div, so this insert falls back to appending.
  ASSERT_TRUE(d.insert_before(div, t, NodeId{0}));
  advanced("insert");
  ASSERT_TRUE(d.append_child(div, btn));
  advanced("append 2");
  d.set_attribute(div, "id", "a");
  advanced("set attribute");
  d.set_attribute_exact(div, "viewBox", "a");
  advanced("set exact");
  d.remove_attribute(div, "id");
  advanced("remove attribute");
  d.remove_attribute(div, "id");
  unchanged("remove absent");
  d.set_text(t, "y");
  advanced("set text");
  d.detach(t);
  advanced("detach");
  d.attach_shadow(div);
  advanced("attach shadow");
  d.attach_shadow(div);
  unchanged("existing shadow");
  // Relies on the button having been attached under div earlier in the sequence.
  EXPECT_TRUE(d.set_focus(btn));
  advanced("focus");
  d.set_quirks(true);
  advanced("quirks");
  // Queries leave it alone.
  (void)d.children_of(div);
  (void)d.attribute_names(div);
  (void)d.active_element();
  (void)d.shadow_roots();
  unchanged("queries");
}

TEST(Identity, CopiesAreIndependent) {
  Document a;
  NodeId div = a.create_element("div");
  ASSERT_TRUE(a.append_child(a.root(), div));
  Document b = a;
  b.set_attribute(div, "id", "x");
  // Copies keep node indices, so the same id addresses the matching element in both documents, and
  // the edit must show in only one.
  EXPECT_FALSE(a.get_attribute(div, "id"));
  EXPECT_EQ(b.get_attribute(div, "id"), "x");
}

// ---- deep trees ----

TEST(Deep, TwoHundredThousandLevels) {
  constexpr std::size_t DEPTH = 200000;
  // Held by pointer so that the test can destroy the document at a chosen point, inside the test
  // body.
  auto d = std::make_unique<Document>();
  NodeId parent = d->root();
  NodeId first{};
  for (std::size_t i = 0; i < DEPTH; ++i) {
    // The element at level 100000 is a body and the others are div, which leaves the depth
    // unchanged.
    NodeId e = d->create_element(i == DEPTH / 2 ? "body" : "div");
    ASSERT_TRUE(d->append_child(parent, e));
    if (i == 0) first = e;
    parent = e;
  }
  NodeId leaf_text = d->create_text("leaf");
  ASSERT_TRUE(d->append_child(parent, leaf_text));
  NodeId deepest = parent;

  // A cycle attempt walks the whole ancestor chain and is refused.
  auto r = d->append_child(deepest, first);
  // The walk from the deepest element passes all 200000 levels before it meets the first one, so a
  // recursive check could exhaust the call stack here.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TreeError::ChildIsAncestor);

  // Shadow root at the bottom: containing_shadow_root walks the full chain up.
  NodeId host = deepest;
  NodeId shadow = *d->attach_shadow(host);
  NodeId inside = d->create_element("span");
  ASSERT_TRUE(d->append_child(shadow, inside));
  EXPECT_EQ(d->containing_shadow_root(inside), shadow);
  // The leaf text is an ordinary child of the host, not part of its shadow tree, so the walk
  // reaches the document node without finding a root.
  EXPECT_FALSE(d->containing_shadow_root(leaf_text));

  // Text content by an explicit-stack walk over children.
  std::string text;
  // The pending nodes live on the heap, since recursion over 200000 levels could overflow the call
  // stack.
  std::vector<NodeId> stack{d->root()};
  std::size_t visited = 0;
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    ++visited;
    if (const auto* t = d->node(n).kind.text()) text += t->text;
    // Children are pushed last to first so that the first child is popped first, which gives
    // document order.
    for (auto it = d->node(n).children.rbegin(); it != d->node(n).children.rend(); ++it) stack.push_back(*it);
  }
  EXPECT_EQ(text, "leaf");
  // The document node, 200000 elements and the leaf text make DEPTH + 2. The shadow root and its
  // span are not counted, because child lists do not lead to them.
  EXPECT_EQ(visited, DEPTH + 2);

  // Copy and move keep working at depth; then everything is dropped.
  Document copy = *d;
  EXPECT_EQ(copy.size(), d->size());
  Document moved = std::move(copy);
  // The one child is the leaf text; the shadow root on the same element does not count as a child.
  EXPECT_EQ(moved.children_of(deepest).size(), 1u);
  // Unlinks the whole chain with a single edit at the top, so the deep subtree is parentless but
  // still in the arena when the document is destroyed.
  d->detach(first);
  EXPECT_TRUE(d->children_of(d->root()).empty());
  // Destroys the document while the 200000-level chain is still linked inside it, so teardown must
  // not recurse from parent to child.
  d.reset();
}
