/*
 * Answers whether a document holds any of a few tag names from a cached, lower-cased set. The set
 * is kept per thread and covers one document at a time: asking about another document, or about
 * the same one after its generation or size changed, rebuilds it in one pass over the nodes.
 */
#include "doc_tags.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core_base/text.h"

namespace engine_shot {
namespace {

struct TagNames {
  std::uint64_t doc_id = 0;
  std::uint64_t generation = 0;
  std::size_t size = 0;
  bool valid = false;
  std::unordered_set<std::string> lowered;
};

thread_local TagNames NAMES;

// The returned reference points into the thread's cache, so its contents change when a later call
// rebuilds the set.
const std::unordered_set<std::string>& tag_names(const core_dom::Document& doc) {
  if (NAMES.valid && NAMES.doc_id == doc.doc_id() && NAMES.generation == doc.generation() &&
      NAMES.size == doc.size()) {
    return NAMES.lowered;
  }
  NAMES = TagNames{doc.doc_id(), doc.generation(), doc.size(), true, {}};
  // Runs of one name (a nest of divs) are looked up once.
  const std::string* last = nullptr;
  for (const core_dom::NodeData& data : doc.nodes()) {
    const auto* el = data.kind.element();
    if (el == nullptr || (last != nullptr && *last == el->tag)) continue;
    last = &el->tag;
    NAMES.lowered.insert(core_base::to_ascii_lower(el->tag));
  }
  return NAMES.lowered;
}

}  // namespace

bool document_may_have_tag(const core_dom::Document& doc, std::initializer_list<std::string_view> tags) {
  const std::unordered_set<std::string>& names = tag_names(doc);
  return std::any_of(tags.begin(), tags.end(),
                     [&](std::string_view tag) { return names.contains(core_base::to_ascii_lower(tag)); });
}

}  // namespace engine_shot
