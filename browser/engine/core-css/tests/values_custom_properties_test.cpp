/*
 * Checks how var() references are resolved down a tree of elements. An element starts from its
 * parent's VarSet, its rule and inline custom properties are laid over that, and the resolved
 * texts are substituted into ordinary properties, after which shorthands are expanded again. Sets
 * are shared by pointer and carry an id, so elements with the same parent set and the same
 * declaration records reuse one result. The memos and the registered initial values outlive a
 * single style, so they are reset before a test starts.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "core_css/custom_properties.h"
#include "core_css/shorthands.h"

using namespace core_css::cascade;
using core_css::Declaration;

namespace {

using Map = std::map<std::string, std::string>;
// Stored as the text of a custom property that has no valid value, so a lookup can tell this from
// an empty value.
const std::string MARKER(GUARANTEED_INVALID);

// Declarations live as long as the fixture, as rule declarations live in the
// rule bundle; their addresses are their identities.
class Vars : public ::testing::Test {
 protected:
  // Memo entries depend on declaration addresses and set ids. An address can be used again by a
  // later test, so entries left behind could answer for the wrong declaration.
  void SetUp() override {
    clear_var_memo();
    clear_var_layer_memo();
    set_at_property({});
    // The root holds an empty set rather than a null pointer, and its id stays 0.
    root.vars = std::make_shared<VarSet>();
  }

  // The deque matters: push_back on it leaves existing elements where they are, so pointers handed
  // out earlier stay valid. A second call with equal text makes new records and so a new identity.
  std::vector<const Declaration*> decls(std::vector<std::pair<std::string, std::string>> list) {
    std::vector<const Declaration*> out;
    for (auto& [n, v] : list) {
      store.push_back(Declaration{n, v, false});
      out.push_back(&store.back());
    }
    return out;
  }

  // A child of `parent`: inherited properties copied, then `props` stored with
  // set_prop, then custom properties resolved.
  ComputedStyle child(const ComputedStyle& parent, std::vector<const Declaration*> custom,
                      std::vector<std::pair<std::string, std::string>> props = {},
                      std::vector<std::pair<std::string, std::string>> inline_vars = {}) {
    ComputedStyle s;
    // The parent's set is shared, not copied; an element without custom properties of its own
    // keeps this very pointer.
    s.vars = parent.vars;
    s.vars_id = parent.vars_id;
    // Inherited values go in first so that the element's own declarations can overwrite them.
    for (std::string_view name : INHERITED_PROPERTIES) {
      auto it = parent.props.find(name);
      if (it != parent.props.end()) s.props.insert_or_assign(it->first, it->second);
    }
    // Order counts: a shorthand stored after a longhand overrides it, and a longhand after a
    // shorthand survives.
    for (auto& [n, v] : props) set_prop(s.props, n, v);
    s.inline_vars = std::move(inline_vars);
    // The parent is passed again because an inherited property whose var() turns out invalid takes
    // the parent's value.
    resolve_vars(s, custom, parent);
    return s;
  }

  // Comparing the whole map also catches longhands that should have been removed, which single
  // lookups would miss.
  static Map props_of(const ComputedStyle& s) { return Map(s.props.begin(), s.props.end()); }

  std::deque<Declaration> store;
  ComputedStyle root;
};

}  // namespace

TEST_F(Vars, SubstituteInner) {
  auto set = std::make_shared<VarSet>();
  set->map["--a"] = "1px";
  set->map["--bad"] = MARKER;
  set->map["--b"] = "var(--a)";
  // One substitution pass over a text against a fixed set; the result carries both the new text
  // and whether it is valid.
  auto sub = [&](std::string_view t) { return substitute_var_inner(t, set.get()); };
  EXPECT_EQ(sub("calc(var(--a) + var( --a ))").text, "calc(1px + 1px)");
  EXPECT_EQ(sub("var(--missing, 10px)").text, "10px");
  // A comma with nothing after it is a fallback, an empty one, so the result is valid. Without the
  // comma the reference would be invalid.
  auto empty_fallback = sub("var(--missing,)");
  EXPECT_EQ(empty_fallback.text, "");
  EXPECT_TRUE(empty_fallback.valid);
  // A name that holds the marker is treated like a missing one, so the fallback applies.
  EXPECT_EQ(sub("var(--bad, red)").text, "red");
  EXPECT_FALSE(sub("var(--bad)").valid);
  EXPECT_EQ(sub("var(--missing, var(--a))").text, "var(--a)");  // fallback not substituted
  EXPECT_EQ(sub("var(--b)").text, "var(--a)");                   // never rescanned
  // An opening without its closing parenthesis is left as plain text. In the next case the
  // complete inner reference is still replaced.
  EXPECT_EQ(sub("var(--x").text, "var(--x");
  EXPECT_EQ(sub("var(--x var(--a)").text, "var(--x 1px");
  // The end of the reference is found by matching parentheses, so the comma and brackets of an
  // unused fallback are skipped with it.
  EXPECT_EQ(sub("a var(--a, (1, 2)) b").text, "a 1px b");
  EXPECT_EQ(sub("var(--missing, f(1, 2))").text, "f(1, 2)");
  auto missing = sub("x var(--missing) y");
  EXPECT_FALSE(missing.valid);
  // The failed reference contributes nothing, which leaves the spaces on both of its sides. The
  // text alone does not show the failure, so callers have to look at `valid`.
  EXPECT_EQ(missing.text, "x  y");
  EXPECT_TRUE(sub("").valid);
  EXPECT_EQ(substitute_var_inner("var(--a)", nullptr).valid, false);
}

TEST_F(Vars, SelfReferenceAndCycles) {
  ComputedStyle parent = child(root, {}, {{"color", "blue"}});
  // --a refers to itself, so color cannot be computed and takes the inherited blue.
  ComputedStyle a = child(parent, decls({{"--a", "var(--a)"}}), {{"color", "var(--a)"}});
  EXPECT_EQ(a.get("--a"), MARKER);
  EXPECT_EQ(props_of(a), (Map{{"color", "blue"}}));  // inherited from the parent
  ComputedStyle orphan = child(root, decls({{"--a", "calc(var( --a ) + 1px)"}}), {{"color", "var(--a)"}});
  EXPECT_EQ(orphan.get("--a"), MARKER);
  // With no parent value to inherit, the property is removed instead of being stored as an empty
  // string.
  EXPECT_EQ(props_of(orphan), Map{});

  // Neither name can be finished before the other, so both end up with the marker.
  ComputedStyle two = child(root, decls({{"--a", "var(--b)"}, {"--b", "var(--a)"}}));
  EXPECT_EQ(two.get("--a"), MARKER);
  EXPECT_EQ(two.get("--b"), MARKER);

  ComputedStyle three =
      child(root, decls({{"--a", "var(--b)"}, {"--b", "var(--c)"}, {"--c", "var(--a)"}}));
  EXPECT_EQ(three.get("--a"), "var(--b)");
  EXPECT_EQ(three.get("--b"), "var(--c)");
  EXPECT_EQ(three.get("--c"), "var(--a)");
}

TEST_F(Vars, ReferencesAndFallbacks) {
  ComputedStyle s = child(root,
                          decls({{"--a", "1px var(--undefined)"}, {"--b", "var(--a)"}}),
                          {{"width", "var(--missing, 10px)"},
                           {"height", "var(--missing,)"},
                           {"top", "var(--x"},
                           {"left", "var(--b)"}});
  EXPECT_EQ(s.get("--a"), "1px ");
  EXPECT_EQ(s.get("--b"), "1px ");
  EXPECT_EQ(props_of(s),
            (Map{{"width", "10px"}, {"height", ""}, {"top", "var(--x"}, {"left", "1px "}}));
}

TEST_F(Vars, RegisteredInitialValues) {
  PropMap reg;
  reg["--size"] = "4px";
  // The return value tells whether the registered set changed; installing an equal map again gives
  // false.
  EXPECT_TRUE(set_at_property(reg));
  EXPECT_FALSE(set_at_property(reg));
  EXPECT_EQ(at_property_initial("--size"), "4px");
  ComputedStyle s = child(root, {}, {{"width", "var(--size)"}, {"height", "var(--size, 9px)"}});
  EXPECT_EQ(props_of(s), (Map{{"width", "4px"}, {"height", "9px"}}));
}

TEST_F(Vars, InvalidAtComputedValueTime) {
  ComputedStyle parent = child(root, {}, {{"margin-top", "5px"}, {"color", "red"}});
  ComputedStyle s = child(parent, {},
                          {{"margin-top", "var(--undefined)"},
                           {"background-image", "url(x)"},
                           {"background", "var(--nope)"},
                           {"color", "var(--nope)"},
                           {"width", "3px"}});
  // The parent's margin-top is not passed on because margins do not inherit, whereas color does.
  // The failed background also removes the background-image declared before it, as a valid
  // shorthand would have reset it.
  EXPECT_EQ(props_of(s), (Map{{"color", "red"}, {"width", "3px"}}));
}

TEST_F(Vars, BackgroundRederive) {
  // The colour inside the shorthand is unknown until --bg is substituted. It then has to replace
  // the blue declared before the shorthand.
  auto d = decls({{"--bg", "url(a.png) #ff0000 no-repeat"}});
  ComputedStyle s = child(root, d, {{"background-color", "blue"}, {"background", "var(--bg)"}});
  EXPECT_EQ(props_of(s), (Map{{"background", "url(a.png) #ff0000 no-repeat"},
                              {"background-color", "#ff0000"}}));
}

TEST_F(Vars, BorderRederive) {
  // A reference in one part of the shorthand delays the split of the whole value; width and style
  // reach the longhands together with the colour.
  ComputedStyle c = child(root, decls({{"--c", "red"}}), {{"border", "1px solid var(--c)"}});
  EXPECT_EQ(c.props.at("border-left-color"), "red");
  EXPECT_EQ(c.props.at("border-top-width"), "1px");
  EXPECT_EQ(c.props.at("border"), "1px solid red");

  // border-top-style is declared before border, so the expanded shorthand must overwrite dotted on
  // that side too.
  auto full = [&](const char* value) {
    return child(root, decls({{"--b", value}}), {{"border-top-style", "dotted"}, {"border", "var(--b)"}});
  };
  ComputedStyle b = full("2px dashed blue");
  for (const char* side : {"top", "right", "bottom", "left"}) {
    std::string base = std::string("border-") + side;
    EXPECT_EQ(b.props.at(base + "-style"), "dashed");
    EXPECT_EQ(b.props.at(base + "-width"), "2px");
    EXPECT_EQ(b.props.at(base + "-color"), "blue");
  }
  // The keyword is turned into a length during expansion, while lengths and calc() are passed on
  // as written.
  EXPECT_EQ(full("thin solid red").props.at("border-right-width"), "1px");
  // Widths in any unit reach the longhands (chromium draws .25rem as 4 px).
  ComputedStyle em = full("2em solid red");
  EXPECT_EQ(em.props.at("border-top-width"), "2em");
  EXPECT_EQ(em.props.at("border-top-style"), "solid");
  EXPECT_EQ(full(".25rem solid red").props.at("border-left-width"), ".25rem");
  EXPECT_EQ(full("calc(1px + 1rem) solid").props.at("border-bottom-width"), "calc(1px + 1rem)");

  // A shorthand for one side must leave the others alone: the green on the left stays and no right
  // or bottom longhand appears.
  ComputedStyle side = child(root, decls({{"--s", "3px double"}}),
                             {{"border-left-color", "green"}, {"border-top", "var(--s) red"}});
  EXPECT_EQ(props_of(side), (Map{{"border-left-color", "green"},
                                 {"border-top", "3px double red"},
                                 {"border-top-color", "red"},
                                 {"border-top-width", "3px"},
                                 {"border-top-style", "double"}}));
}

TEST_F(Vars, MarginRederive) {
  // Two values mean top and bottom 1px, right and left 2px, as for a margin written without var().
  ComputedStyle m = child(root, decls({{"--m", "1px 2px"}}), {{"margin", "var(--m)"}});
  EXPECT_EQ(props_of(m), (Map{{"margin", "1px 2px"},
                              {"margin-top", "1px"},
                              {"margin-right", "2px"},
                              {"margin-bottom", "1px"},
                              {"margin-left", "2px"}}));
  ComputedStyle p = child(root, decls({{"--p", "4px"}}), {{"padding", "var(--p) 1px"}});
  EXPECT_EQ(p.props.at("padding-top"), "4px");
  EXPECT_EQ(p.props.at("padding-right"), "1px");
}

// flex through var(): expanded once the value is known, a calc() basis kept
// whole; longhands a later declaration set stay (chromium's flex items: 20 px
// for calc(4px + 1rem)).
TEST_F(Vars, FlexRederive) {
  // flex-grow: 3 comes before the shorthand and is replaced by its 0.
  ComputedStyle f = child(root, decls({{"--b", "calc(4px + 1rem)"}}),
                          {{"flex-grow", "3"}, {"flex", "0 0 var(--b)"}});
  EXPECT_EQ(f.props.at("flex-grow"), "0");
  EXPECT_EQ(f.props.at("flex-shrink"), "0");
  EXPECT_EQ(f.props.at("flex-basis"), "calc(4px + 1rem)");
  // Here flex-basis follows the shorthand. Expansion happens late, after the value of --f is
  // known, yet it must respect declaration order and keep 7px.
  ComputedStyle later = child(root, decls({{"--f", "2 1 1.25rem"}}), {{"flex", "var(--f)"}, {"flex-basis", "7px"}});
  EXPECT_EQ(later.props.at("flex-grow"), "2");
  EXPECT_EQ(later.props.at("flex-basis"), "7px");
  // Without var() too: the calc() basis is one token.
  PropMap direct;
  // Splitting at plain spaces would tear the calc() into three tokens.
  set_prop(direct, "flex", "1 0 calc(10% + 2px)");
  EXPECT_EQ(direct.at("flex-basis"), "calc(10% + 2px)");
  EXPECT_EQ(direct.at("flex-grow"), "1");
}

TEST_F(Vars, SetSharingAndIdentity) {
  auto d = decls({{"--x", "1"}});
  ComputedStyle parent = child(root, {});
  // Id 0 means that no custom property has been declared on the way down, and the root's set is
  // handed on untouched.
  EXPECT_EQ(parent.vars_id, 0u);
  EXPECT_EQ(parent.vars, root.vars);
  ComputedStyle s1 = child(parent, d);
  ComputedStyle s2 = child(parent, d);
  EXPECT_NE(s1.vars_id, 0u);
  // Same parent set and same declaration pointers: the second element gets the first one's set and
  // id, so both share memoised values.
  EXPECT_EQ(s1.vars_id, s2.vars_id);
  EXPECT_EQ(s1.vars, s2.vars);
  ComputedStyle s3 = child(parent, d, {}, {{"--Y", "2"}});
  EXPECT_NE(s3.vars_id, s1.vars_id);
  EXPECT_EQ(s3.get("--Y"), "2");
  EXPECT_EQ(s3.get("--x"), "1");
  // Inline properties are moved into the set during resolving and the list is left empty. Their
  // names keep their case.
  EXPECT_TRUE(s3.inline_vars.empty());
  // Same text, different declaration records: a set of its own.
  ComputedStyle s4 = child(parent, decls({{"--x", "1"}}));
  // Identity rests on the declaration address, not on comparing text.
  EXPECT_NE(s4.vars_id, s1.vars_id);
  ComputedStyle grandchild = child(s1, {});
  EXPECT_EQ(grandchild.vars_id, s1.vars_id);
  // Inline custom properties win over rule-declared ones.
  ComputedStyle s5 = child(parent, d, {}, {{"--x", "inline"}});
  EXPECT_EQ(s5.get("--x"), "inline");
}

TEST_F(Vars, ChainOf63ResolvesAndOf64Stops) {
  // Builds `links` names that each refer to the next, followed by one holding the text "end".
  auto chain = [&](int links) {
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < links; ++i)
      list.emplace_back("--x" + std::to_string(i), "var(--x" + std::to_string(i + 1) + ")");
    list.emplace_back("--x" + std::to_string(links), "end");
    return child(root, decls(list));
  };
  EXPECT_EQ(chain(63).get("--x0"), "end");
  // The limit applies per starting name: --x0 is 64 references from the end and stops with a
  // reference left, while --x1 is 63 away and resolves.
  EXPECT_EQ(chain(64).get("--x0"), "var(--x64)");
  EXPECT_EQ(chain(64).get("--x1"), "end");
}

TEST_F(Vars, DoublingChainIsBounded) {
  std::vector<std::pair<std::string, std::string>> list;
  // Each level doubles the text: --x63 holds 2 copies of a, --x60 would hold 16 and --x0 2^64, far
  // beyond memory unless growth is cut off.
  for (int i = 0; i < 64; ++i) {
    std::string next = "var(--x" + std::to_string(i + 1) + ")";
    list.emplace_back("--x" + std::to_string(i), next + " " + next);
  }
  list.emplace_back("--x64", "a");
  ComputedStyle s = child(root, decls(list), {{"width", "var(--x0)"}, {"height", "var(--x60)"}});
  std::size_t total = 0;
  for (auto [name, value] : s.vars->iter()) {
    // The cap is checked per stored value and again as a sum, since many values just below the
    // limit could still add up.
    EXPECT_LE(value.size(), MAX_SUBSTITUTED_BYTES) << name;
    total += value.size();
  }
  EXPECT_LE(total, 64 * MAX_SUBSTITUTED_BYTES);
  EXPECT_EQ(s.get("--x0"), MARKER);
  EXPECT_EQ(s.get("--x63"), "a a");
  EXPECT_EQ(s.props.count("width"), 0u);  // over-long: invalid at computed-value time

  // A later cascade starts with a fresh budget.
  clear_var_memo();
  // Both memos have to be cleared, or the overrun above could influence the plain substitution
  // that follows.
  clear_var_layer_memo();
  ComputedStyle again = child(root, decls({{"--a", "1px"}}), {{"width", "var(--a)"}});
  EXPECT_EQ(again.props.at("width"), "1px");
}

TEST_F(Vars, OverLongSubstitutionIsInvalid) {
  // Half the limit plus one byte: a single copy fits and two copies just exceed it.
  std::string big(MAX_SUBSTITUTED_BYTES / 2 + 1, 'x');
  ComputedStyle s = child(root, decls({{"--big", big}, {"--two", "var(--big)var(--big)"}}),
                          {{"width", "var(--big)"}, {"height", "var(--two)"}});
  // The over-long result is replaced by the marker, not truncated, and height, which uses it, is
  // dropped.
  EXPECT_EQ(s.get("--two"), MARKER);
  EXPECT_EQ(s.props.at("width"), big);
  EXPECT_EQ(s.props.count("height"), 0u);
}

TEST_F(Vars, ValueMemoIsCapped) {
  auto d = decls({{"--a", "1"}});
  ComputedStyle base = child(root, d);
  // The loop makes 20100 distinct texts against one set, enough to fill its memo and keep going.
  for (int i = 0; i < 20100; ++i) {
    ComputedStyle s;
    s.vars = base.vars;
    s.vars_id = base.vars_id;
    s.props["width"] = "calc(var(--a) * " + std::to_string(i) + ")";
    // Called directly on a style that already has its set and id, so the custom properties are not
    // resolved again and the memo entries gather under one id.
    finish_resolve_vars(s, root);
    // Values must stay right after the memo is full; the cap may cost time but not change results.
    ASSERT_EQ(s.props.at("width"), "calc(1 * " + std::to_string(i) + ")");
  }
  EXPECT_EQ(var_memo_entries(base.vars_id), VAR_MEMO_LIMIT);
}

TEST_F(Vars, ManyUnmatchedOpeningsStayLinear) {
  std::string v;
  // If every opening searched to the end for its parenthesis, 200000 of them would take some 2 *
  // 10^10 visits to later openings.
  for (int i = 0; i < 200000; ++i) v += "var(";
  ComputedStyle s = child(root, decls({{"--a", v}}), {{"width", v}});
  EXPECT_EQ(s.get("--a"), v);
  EXPECT_EQ(s.props.at("width"), v);
  std::string spaced;
  // The same trap for the search after a name: long runs of spaces, and a single comma at the very
  // end.
  for (int i = 0; i < 100000; ++i) spaced += "var(   ";
  spaced += ",";
  ComputedStyle t = child(root, decls({{"--a", spaced}}));
  EXPECT_EQ(t.get("--a"), spaced);
}

// Deep documents: a set that restates inherited values is the parent's set, and
// chains are folded before they grow long, so that a name no set holds is never
// looked up through thousands of links.
TEST_F(Vars, DeepNestingKeepsChainsShort) {
  auto same = decls({{"--b", "x"}});
  std::deque<ComputedStyle> nest;
  nest.push_back(child(root, same));
  for (int i = 0; i < 2000; ++i) nest.push_back(child(nest.back(), same));
  // Pointer equality over 2000 levels: restating the inherited value adds no new set at all.
  EXPECT_EQ(nest.back().vars, nest.front().vars);
  EXPECT_EQ(nest.back().get("--b"), "x");

  auto top = decls({{"--top", "t"}});
  // The three lists take turns, so neighbouring levels differ and a new set is needed at each one.
  // The third also reads --top, which was declared far above.
  std::vector<std::vector<const Declaration*>> alternating = {decls({{"--b", "1"}}), decls({{"--b", "2"}}),
                                                              decls({{"--b", "3"}, {"--c", "var(--top)"}})};
  nest.clear();
  nest.push_back(child(root, top));
  for (int i = 0; i < 2000; ++i) {
    nest.push_back(child(nest.back(), alternating[static_cast<std::size_t>(i) % 3]));
    std::uint32_t links = 0;
    // Counts the sets from the element's own up to the end of the parent chain, the own one
    // included.
    for (const VarSet* s = nest.back().vars.get(); s != nullptr; s = s->parent.get()) ++links;
    // ASSERT stops at the first element whose chain is too long, so the reported index shows where
    // folding failed.
    ASSERT_LE(links, VarSet::MAX_VAR_CHAIN + 1) << "element " << i;
  }
  // The last element (i = 1999) declared --b: 2; --c comes from i = 1997.
  EXPECT_EQ(nest.back().get("--b"), "2");
  // --c was stored with its reference already resolved, and folding must carry that value along
  // together with --top.
  EXPECT_EQ(nest.back().get("--c"), "t");
  EXPECT_EQ(nest.back().get("--top"), "t");
  // 1998 modulo 3 is 0, which picks --b: 1; one level up, 1997 gives 2 and so --b: 3. Folding for
  // later elements has not altered these earlier sets.
  EXPECT_EQ(nest[nest.size() - 2].get("--b"), "1");
  EXPECT_EQ(nest[nest.size() - 3].get("--b"), "3");
  EXPECT_EQ(nest.back().vars->get("--missing"), std::nullopt);
}
