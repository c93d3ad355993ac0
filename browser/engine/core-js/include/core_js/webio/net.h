#pragma once
// The image-size sniffer and the Request and Response constructors. fetch
// itself, XMLHttpRequest and IndexedDB are the bridges' (bridges/net.h,
// bridges/host_bridges.h); the FormData of a form and the cookie jar of
// document.cookie are the DOM bindings'.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// ---------------------------------------------------------------------------
// Image size sniffing

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};
// The natural size read from the first bytes of PNG, GIF, BMP, WebP (VP8X, VP8L,
// VP8) and JPEG data, or 300x150 when "<svg" starts within the first 512
// bytes; nothing otherwise.
std::optional<ImageSize> sniff_image_size(std::span<const std::uint8_t> b);

// ---------------------------------------------------------------------------
// Request and Response

NativeResult request_construct(const Value& this_value, std::span<const Value> args);
NativeResult response_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
