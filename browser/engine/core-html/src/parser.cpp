#include "core_html/parser.h"

#include <algorithm>
#include <array>

#include "core_html/tokenizer.h"
#include "core_html/tree.h"

namespace core_html {

core_dom::Document parse(std::string_view html) {
  using namespace tokenizer;
  tree::TreeBuilder builder;
  // Tags make nearly all nodes, and each tag starts with '<': room for that
  // many up front instead of a node arena regrown (and copied) as it fills.
  builder.reserve_nodes(static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')) + 16);
  // The tokens go to the tree as they are made, a batch at a time, never all
  // held at once.
  Tokenizer::build(html, STATE_DATA, std::nullopt, Tracking::On, Scripting::On)
      .tokenize_in_batches([&](std::vector<Token>& batch) { builder.feed(batch); });
  return std::move(builder).finish();
}

core_dom::Document parse_fragment(std::string_view html, std::string_view context_tag, std::uint8_t context_ns) {
  using namespace tokenizer;
  auto context = context_ns == core_dom::NS_HTML ? ContextNamespace::Html : ContextNamespace::Foreign;
  auto tokens = Tokenizer::new_fragment(html, context_tag, context, Scripting::On).tokenize();
  return tree::TreeBuilder::build(tree::TreeBuilder::new_fragment(context_tag, context_ns), std::move(tokens));
}

std::optional<core_dom::NodeId> fragment_root(const core_dom::Document& doc) {
  for (core_dom::NodeId child : doc.node(doc.root()).children) {
    const auto* e = doc.element(child);
    if (e && e->tag == "html") return child;
  }
  return std::nullopt;
}

bool is_void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 14> VOID = {"area", "base",  "br",   "col",   "embed",
                                                            "hr",   "img",   "input", "link", "meta",
                                                            "param", "source", "track", "wbr"};
  for (auto v : VOID)
    if (v == tag) return true;
  return false;
}

}  // namespace core_html
