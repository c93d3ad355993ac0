#include "tree_atoms.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace core_html::tree::atom {
namespace {

constexpr std::array<std::string_view, COUNT> NAMES = {
    "",
#define CORE_HTML_TREE_ATOM_NAME(id, text) text,
    CORE_HTML_TREE_ATOMS(CORE_HTML_TREE_ATOM_NAME)
#undef CORE_HTML_TREE_ATOM_NAME
};

const std::unordered_map<std::string_view, std::uint16_t>& name_table() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::uint16_t>();
    m->reserve(COUNT * 2);
    for (std::uint16_t i = 1; i < COUNT; ++i) m->emplace(NAMES[i], i);
    return m;
  }();
  return *map;
}

}  // namespace

std::uint16_t lookup(std::string_view name) {
  // Every interned name is 1 to 15 bytes long; skip the hash for anything else.
  if (name.empty() || name.size() > 15) return OTHER;
  const auto& t = name_table();
  auto it = t.find(name);
  return it == t.end() ? std::uint16_t(OTHER) : it->second;
}

std::string_view name_of(std::uint16_t a) { return a < COUNT ? NAMES[a] : std::string_view{}; }

}  // namespace core_html::tree::atom
