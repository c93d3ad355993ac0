// The tag-name summary that lets the load steps skip walks for elements a
// document does not have.
#include <gtest/gtest.h>

#include <string>

#include "../src/doc_tags.h"
#include "core_html/parser.h"

namespace {

using engine_shot::document_may_have_tag;

// A match on one of the asked tags is enough. Case is ignored in both the document and the
// question, nesting depth does not matter, and elements inside a template count.
TEST(DocTags, AnswersFromTheDocumentsElements) {
  const struct {
    std::string html;
    std::initializer_list<std::string_view> tags;
    bool want;
  } cases[] = {
      {"<p>x", {"canvas"}, false},
      {"<p>x", {"p"}, true},
      {"<CANVAS></CANVAS>", {"canvas"}, true},
      {"<svg><foreignObject></foreignObject></svg>", {"foreignobject"}, true},
      {"<svg><foreignObject></foreignObject></svg>", {"FOREIGNOBJECT", "x"}, true},
      {"<div><div><div><video></video></div></div></div>", {"img", "video"}, true},
      {"<div><div><div><span></span></div></div></div>", {"img", "video"}, false},
      {"<template><iframe></iframe></template>", {"iframe"}, true},
  };
  for (const auto& c : cases) {
    const core_dom::Document doc = core_html::parse(c.html);
    EXPECT_EQ(document_may_have_tag(doc, c.tags), c.want) << c.html;
  }
}

// An answer remembered for one document must not be given for another, nor outlive a change to its
// own document.
TEST(DocTags, FollowsTheDocumentItIsAskedAbout) {
  // Alternating documents, and one that gains an element after a first answer.
  const core_dom::Document with = core_html::parse("<canvas></canvas>");
  core_dom::Document without = core_html::parse("<p>x</p>");
  // The second round asks again about each document after the other has been queried in between.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(document_may_have_tag(with, {"canvas"}));
    EXPECT_FALSE(document_may_have_tag(without, {"canvas"}));
  }
  const core_dom::NodeId canvas = without.create_element("canvas");
  // The element is created but not yet in the tree, and the answer is already true. A true answer
  // can therefore overstate; attaching the element afterwards leaves it unchanged.
  EXPECT_TRUE(document_may_have_tag(without, {"canvas"}));
  ASSERT_TRUE(without.append_child(without.root(), canvas).has_value());
  EXPECT_TRUE(document_may_have_tag(without, {"canvas"}));
  EXPECT_FALSE(document_may_have_tag(without, {"video"}));
}

}  // namespace
