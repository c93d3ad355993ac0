#pragma once
// The FLAC stream carried in an Ogg file (RFC 3533 pages, the FLAC-in-Ogg
// mapping): the bodies of the first logical stream's pages joined.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core_js::ogg {

// The native FLAC bytes (beginning with "fLaC"), or nothing.
std::optional<std::vector<std::uint8_t>> extract_flac(std::span<const std::uint8_t> data);

}  // namespace core_js::ogg
