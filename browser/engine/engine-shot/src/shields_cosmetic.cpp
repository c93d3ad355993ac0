// Element hiding for one document: the document's class names, ids and tag
// names pick the hiding selectors that may concern it, which become extra
// user-agent CSS of the calling thread.
#include <cstdio>
#include <set>
#include <string>

#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_net/dns.h"
#include "engine_shot/shields.h"
#include "engine_shot/switches.h"

namespace engine_shot::shields {

namespace {

// ASCII whitespace as the HTML standard splits class attributes (2.3.4):
// tab, line feed, form feed, carriage return and space.
bool is_class_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void add_class_tokens(std::string_view value, std::set<std::string>& out) {
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_class_separator(value[i])) ++i;
    const std::size_t start = i;
    while (i < value.size() && !is_class_separator(value[i])) ++i;
    if (i > start) out.emplace(value.substr(start, i - start));
  }
}

std::vector<std::string> to_vector(std::set<std::string> names) {
  return {std::make_move_iterator(names.begin()), std::make_move_iterator(names.end())};
}

void debug_lines(std::string_view host, const core_adblock::cosmetic::CosmeticSet& set, std::size_t css_bytes,
                 const DocumentNames& names) {
  const std::string h(host);
  std::fprintf(stderr, "[shields] %s: %zu hiding selectors (%zu bytes) from %zu classes / %zu ids / %zu tags\n",
               h.c_str(), set.selectors.size(), css_bytes, names.classes.size(), names.ids.size(), names.tags.size());
  const auto [blocked, allowed] = core_net::shields::counts();
  const auto [lookups, nanos] = core_net::dns::lookup_cost();
  std::fprintf(stderr, "[shields] %s: %zu requests blocked, %llu allowed, %llu DNS lookups (%.1fms total)\n", h.c_str(),
               blocked, static_cast<unsigned long long>(allowed), static_cast<unsigned long long>(lookups),
               static_cast<double>(nanos) / 1'000'000.0);
  for (const core_net::shields::BlockedRequest& r : core_net::shields::blocked()) {
    std::fprintf(stderr, "[shields]   %s %s  <- %s\n", r.kind.c_str(), r.url.c_str(), r.rule.c_str());
  }
}

}  // namespace

DocumentNames collect_names(const core_dom::Document& doc) {
  std::set<std::string> classes;
  std::set<std::string> ids;
  std::set<std::string> tags;
  std::vector<core_dom::NodeId> stack{doc.root()};
  // Runs of one tag (a nest of divs) are added once: the set is not searched
  // and the name not lowered again for each element.
  const std::string* last_tag = nullptr;
  while (!stack.empty()) {
    const core_dom::NodeId id = stack.back();
    stack.pop_back();
    if (const auto* element = doc.element(id)) {
      if (last_tag == nullptr || *last_tag != element->tag) {
        tags.insert(core_base::to_ascii_lower(element->tag));
        last_tag = &element->tag;
      }
      if (auto value = doc.get_attribute(id, "class")) add_class_tokens(*value, classes);
      if (auto value = doc.get_attribute(id, "id")) ids.emplace(*value);
    }
    const auto& children = doc.node(id).children;
    stack.insert(stack.end(), children.begin(), children.end());
  }
  return {to_vector(std::move(classes)), to_vector(std::move(ids)), to_vector(std::move(tags))};
}

void apply_cosmetic(const core_dom::Document& doc, std::string_view host) {
  const core_adblock::cosmetic::CosmeticRules* rules = COSMETIC.get();
  if (rules == nullptr) return;
  const DocumentNames names = collect_names(doc);
  const core_adblock::cosmetic::CosmeticSet set = rules->for_document(host, names.classes, names.ids, names.tags);
  const std::string css = set.to_css();
  if (env_text("TOLVAR_SHIELDS_DEBUG")) debug_lines(host, set, css.size(), names);
  core_css::set_ua_extra(css);
}

}  // namespace engine_shot::shields
