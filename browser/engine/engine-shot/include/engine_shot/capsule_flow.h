#pragma once
// Capsule capture and replay around the live render. A capture renders a page
// while its own load records every response it receives, and seals the
// recording, the pixel hash and a render receipt into capsule bytes. A replay
// renders the capsule's page again from the recording alone (its own load is
// answered from the recorded map, never the network) and tells whether the
// pixels and the receipt come out the same. Both belong to their own load:
// other loads on other threads are neither recorded nor answered.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_paint/raster.h"
#include "engine_shot/receipt.h"

namespace engine_shot {

// The receipt verdict of a replay: none when the capsule holds no receipt.
enum class ReceiptVerdict { Match, Mismatch, None };

struct ReplayOutcome {
  core_paint::raster::Framebuffer frame;
  bool pixels_match = false;
  ReceiptVerdict receipt = ReceiptVerdict::None;
};

// Renders `url` at `width` with the font files while the load records, and
// returns the frame and the capsule bytes: the URL exactly as given (not the
// final one after redirects), the width, the frame's FNV-1a 64, the recorded
// responses and a receipt sealed now at chain position `seq` after `prev`.
// Fails with the render's error text (the recording is then discarded).
std::expected<std::pair<core_paint::raster::Framebuffer, std::vector<std::uint8_t>>, std::string> capture_capsule(
    std::string_view url, std::uint32_t width, std::vector<std::vector<std::uint8_t>> fonts, std::uint64_t seq,
    const receipt::Hash& prev);

// Reads the capsule and renders its URL at its width with the font files,
// every request of the load answered from the recorded responses. The
// receipt is rebuilt from the new frame with the stored time, sequence and
// previous id and compared by id. Fails with the reader's or the render's
// error text.
std::expected<ReplayOutcome, std::string> replay_capsule(std::span<const std::uint8_t> bytes,
                                                         std::vector<std::vector<std::uint8_t>> fonts);

}  // namespace engine_shot
