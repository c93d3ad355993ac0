#include "tree_atoms.h"

#include <array>
#include <string_view>

namespace core_html::tree::atom {
namespace {

constexpr std::array<std::string_view, COUNT> NAMES = {
    "",
#define CORE_HTML_TREE_ATOM_NAME(id, text) text,
    CORE_HTML_TREE_ATOMS(CORE_HTML_TREE_ATOM_NAME)
#undef CORE_HTML_TREE_ATOM_NAME
};

// Open-addressing table over the interned names, keyed by an FNV-1a hash.
constexpr std::size_t SLOTS = 512;

constexpr std::uint32_t hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

struct Table {
  std::array<std::uint16_t, SLOTS> slot{};  // atom, 0 for empty
};

const Table& name_table() {
  static const Table t = [] {
    Table t;
    for (std::uint16_t i = 1; i < COUNT; ++i) {
      std::size_t s = hash(NAMES[i]) & (SLOTS - 1);
      while (t.slot[s] != 0) s = (s + 1) & (SLOTS - 1);
      t.slot[s] = i;
    }
    return t;
  }();
  return t;
}

}  // namespace

std::uint16_t lookup(std::string_view name) {
  // Every interned name is 1 to 15 bytes long; skip the hash for anything else.
  if (name.empty() || name.size() > 15) return OTHER;
  const Table& t = name_table();
  for (std::size_t s = hash(name) & (SLOTS - 1);; s = (s + 1) & (SLOTS - 1)) {
    std::uint16_t a = t.slot[s];
    if (a == 0) return OTHER;
    if (NAMES[a] == name) return a;
  }
}

std::string_view name_of(std::uint16_t a) { return a < COUNT ? NAMES[a] : std::string_view{}; }

}  // namespace core_html::tree::atom
