#pragma once
// The root trust anchors compiled into the engine: generated at build time
// from the system's CA bundle (Debian's ca-certificates).
#include <cstddef>
#include <span>

namespace core_net::tls {

struct Anchor {
  const unsigned char* der;
  std::size_t size;
};

std::span<const Anchor> anchors();

}  // namespace core_net::tls
