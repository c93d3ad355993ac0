// Style sharing: an element takes the finished styles of an element styled
// before it only when every input of its cascade is the same. Each page below
// puts elements that agree in tag and parent next to each other but differ in
// one input; sharing on, off and checked must give the same styles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cascade_fixture.h"

namespace {

namespace cc = core_css::cascade;

// Compares the cascade with style sharing off, on and checked, taking the unshared result as the
// reference. The sharing mode is global state, so this guard sets it for one scope and puts the
// earlier mode back on exit, even when a test leaves early. styles_with wraps one cascade in the
// guard, and expect_same_styles compares two finished maps. The first test looks for styles shared
// wrongly, and the second also uses the shared-style counter to prove that sharing takes place.
class Sharing {
 public:
  // The old mode is read in the initialiser, before the body sets the new one; the other way
  // round, the destructor would restore the wrong mode.
  explicit Sharing(cc::StyleSharing mode) : before_(cc::style_sharing()) { cc::set_style_sharing(mode); }
  ~Sharing() { cc::set_style_sharing(before_); }
  // A copy would restore the mode a second time, perhaps after another guard had set its own.
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

 private:
  cc::StyleSharing before_;
};

// A null vars means that there are no custom properties and gives an empty list. The pairs keep
// the order of iter, so comparing two lists also compares their order.
std::vector<std::pair<std::string, std::string>> vars_of(const cc::ComputedStyle& s) {
  std::vector<std::pair<std::string, std::string>> out;
  if (s.vars) {
    for (const auto& [k, v] : s.vars->iter()) out.emplace_back(k, v);
  }
  return out;
}

cc::StyleMap styles_with(cc::StyleSharing mode, const core_dom::Document& doc, std::string_view css) {
  // The guard has to be a named local. An unnamed temporary would be destroyed at the end of this
  // statement, and the cascade would run in the old mode.
  Sharing sharing(mode);
  return cc::cascade_vw(doc, css, 800.0f);
}

// Every key of `want` in `got` with properties of the same content and order
// and the same custom properties, and no other key.
void expect_same_styles(const cc::StyleMap& want, const cc::StyleMap& got, std::string_view what) {
  // Equal sizes, together with finding every wanted key below, rule out extra keys in the other
  // map. A failure here doesn't stop the function, so the missing key is still reported.
  EXPECT_EQ(want.size(), got.size()) << what;
  for (const auto& [key, style] : want) {
    const auto it = got.find(key);
    // This one has to be an ASSERT, because the lines after it dereference the iterator. It leaves
    // only this function; the calling test goes on.
    ASSERT_NE(it, got.end()) << what << ": key " << key;
    EXPECT_TRUE(style.props.same_layout(it->second.props)) << what << ": key " << key;
    EXPECT_EQ(vars_of(style), vars_of(it->second)) << what << ": key " << key;
  }
}

struct Case {
  std::string_view html;
  std::string_view css;
};

// Neighbours that differ in one input each.
constexpr Case CASES[] = {
    {"<p></p><p title=x></p>", "p[title]{color:red}"},
    {"<p></p><p></p><p></p>", "p:first-child{color:red} p:last-child{margin:3px}"},
    {"<p></p><p></p>", "p + p{color:red}"},
    {"<p></p><p>x</p><p></p>", "p:empty{color:red}"},
    {"<p class=a></p><p class=b></p><p class=a></p>", ".a{color:red}"},
    {"<p id=a></p><p></p>", "#a{color:red}"},
    {"<p></p><p style='color:red'></p><p style='color:blue'></p><p></p>", ""},
    {"<p style='--c:red'></p><p style='--c:blue'></p>", "p{color:var(--c)}"},
    {"<p style='color:red'></p><p style='color:red'></p><p style='color: red'></p><p style='color:blue'></p><p></p>",
     ""},
    {"<p style='--c:red'></p><p style='--c:red'></p><p style='color:var(--c)'></p>", "p{color:var(--c)}"},
    {"<div style='font-size:20px'><p style='margin:1em'></p></div><div><p style='margin:1em'></p></div>", ""},
    {"<p></p><p align=center></p><p align=right></p>", ""},
    {"<font color=red>a</font><font color=blue>b</font><font size=7>c</font>", ""},
    {"<table cellpadding=3><tr><td>a<td>b</table><table cellpadding=7><tr><td>c</table><table border=2><tr><td>d</table>",
     ""},
    {"<table><tr><td>a<td>b</tr><tr><td>c<td>d</table>", "table{border-collapse:collapse} td{border:1px solid}"},
    {"<center><p></p></center><div><p></p></div>", ""},
    {"<input size=5><input size=9><input><textarea cols=3></textarea><textarea cols=9></textarea>", ""},
    {"<button></button><button disabled></button>", "button:disabled{color:red}"},
    {"<div class=a><p></p></div><div class=b><p></p></div>", ".a{color:red}"},
    {"<div class=a><p></p></div><div class=b><p></p></div>", ".a p{color:red}"},
    {"<div class=a><span></span></div><div class=b><span></span></div>", ".a{display:flex}"},
    {"<div class=a><span></span></div><div class=b><span></span></div>", ".a{font-size:20px} span{font-size:2em}"},
    {"<div class=a><p></p></div><div class=b><p></p></div>", ".a{--c:red} .b{--c:blue} p{color:var(--c)}"},
    {"<p class=a></p><p class=b></p>", ".a{--c:red} .b{--c:blue} p{color:var(--c)}"},
    {"<p></p><p></p><p></p>", "p:first-child::before{content:'a'} p:nth-child(2)::after{content:'b'}"},
    {"<p></p><p></p>", "p::before{content:'x';--k:1} p:first-child::before{--k:2}"},
    {"<p class=l></p><p></p>", ".l{display:list-item} p::marker{color:red}"},
    {"<ol><li></li><li value=4></li></ol><ol type=a><li></li></ol>", "li::marker{color:red}"},
    {"<p lang=fr></p><p lang=de></p>", "p:lang(fr){color:red}"},
    {"<div><p></p></div><div><p></p></div>", "div:first-child > p{color:red}"},
};

TEST(CascadeShare, NeighboursThatDifferInOneInputKeepTheirOwnStyles) {
  for (const Case& c : CASES) {
    const std::string what = std::string(c.html) + " | " + std::string(c.css);
    // One parsed document serves all three runs, so the same element has the same key in each map
    // and the maps can be compared directly.
    const auto doc = core_html::parse(c.html);
    const cc::StyleMap off = styles_with(cc::StyleSharing::Off, doc, c.css);
    const cc::StyleMap on = styles_with(cc::StyleSharing::On, doc, c.css);
    const cc::StyleMap checked = styles_with(cc::StyleSharing::Check, doc, c.css);
    expect_same_styles(off, on, what);
    expect_same_styles(off, checked, what);
  }
}

// Alike siblings and a deep nest of alike elements are styled by sharing,
// with the same styles as without it.
TEST(CascadeShare, AlikeElementsShareTheirStyles) {
  struct Page {
    std::string html;
    std::string_view css;
    // Zero stands for exactly no shared styles; other values are a lower bound.
    std::uint64_t min_shared;
  };
  std::string siblings = "<div class=f>";
  // The items are identical in tag, class and parent. The bound of 1990 for 2000 of them leaves a
  // little room for elements that find no earlier match.
  for (int i = 0; i < 2000; ++i) siblings += "<div class=item>x</div>";
  std::string nest;
  // The tags are never closed, so each div becomes the only child of the one before it. Sharing
  // then has to work down a chain of parents, not just between siblings.
  for (int i = 0; i < 3000; ++i) nest += "<div>";
  std::string floats = "<body style='margin:0'>";
  // The repeated style attributes are the same character for character, so having inline style
  // doesn't by itself prevent sharing.
  for (int i = 0; i < 2000; ++i) floats += "<div style='float:left;width:7px;height:13px'></div>";
  const Page pages[] = {
      {siblings, ".f{display:flex} .item{flex:1;--unused:0}", 0},  // custom properties: never shared
      {siblings, ".f{display:flex} .item{flex:1;margin:1px}", 1990},
      {nest, "div{counter-reset:c;counter-increment:c} div::before{content:counters(c,'.')}", 2990},
      {nest, "", 2990},
      {floats, "", 1990},  // the same style attribute text
  };
  for (const Page& p : pages) {
    const auto doc = core_html::parse(p.html);
    const cc::StyleMap off = styles_with(cc::StyleSharing::Off, doc, p.css);
    // The counter keeps running across cascades, so only its growth is used. It is read after the
    // reference run and before the shared one, which leaves just the shared run in the difference.
    const std::uint64_t before = cc::styles_shared();
    const cc::StyleMap on = styles_with(cc::StyleSharing::On, doc, p.css);
    const std::uint64_t shared = cc::styles_shared() - before;
    if (p.min_shared == 0) {
      EXPECT_EQ(shared, 0u) << p.css;
    } else {
      EXPECT_GE(shared, p.min_shared) << p.css;
    }
    expect_same_styles(off, on, p.css);
  }
}

}  // namespace
