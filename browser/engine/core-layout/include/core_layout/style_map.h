#pragma once
// A read-only view of a style map (node key -> computed style) as the cascade
// returns it. Keys are DOM node indices, or node index + k * 2^44 for the styles
// of pseudo-elements (layout_box.h's PSEUDO_* offsets). Any map type with find() and
// end() over an unsigned key converts implicitly, so callers pass the cascade's
// result as it is. Like a string_view, the view does not own the map: the map
// must outlive every use of the view.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "core_css/computed_style.h"

namespace core_layout {

// The map type that tests and tools build by hand.
using StyleMap = std::unordered_map<std::size_t, core_css::cascade::ComputedStyle>;

class StyleMapRef {
 public:
  // A view of no styles at all.
  StyleMapRef() = default;

  template <typename Map>
    requires(!std::same_as<std::remove_cvref_t<Map>, StyleMapRef>)
  StyleMapRef(const Map& map) : map_(&map), find_(&find_in<Map>) {}  // NOLINT: implicit by design

  // The style stored under `key`, or nullptr.
  const core_css::cascade::ComputedStyle* get(std::uint64_t key) const {
    return map_ == nullptr ? nullptr : find_(map_, key);
  }
  bool contains(std::uint64_t key) const { return get(key) != nullptr; }

 private:
  template <typename Map>
  static const core_css::cascade::ComputedStyle* find_in(const void* map, std::uint64_t key) {
    const Map& m = *static_cast<const Map*>(map);
    auto it = m.find(static_cast<typename Map::key_type>(key));
    return it == m.end() ? nullptr : &it->second;
  }

  const void* map_ = nullptr;
  const core_css::cascade::ComputedStyle* (*find_)(const void*, std::uint64_t) = nullptr;
};

}  // namespace core_layout
