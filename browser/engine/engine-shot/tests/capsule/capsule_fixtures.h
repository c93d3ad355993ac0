#pragma once
// Shared helpers of the capsule tests: sample responses, receipts and byte
// patching of written capsules.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_net/capture.h"
#include "engine_shot/capsule.h"
#include "engine_shot/receipt.h"

namespace capsule_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline core_net::capture::RecordedResponse response(std::uint16_t status, core_net::HeaderList headers,
                                                    std::string_view body) {
  core_net::capture::RecordedResponse r;
  r.status = status;
  r.headers = std::move(headers);
  r.body = bytes_of(body);
  return r;
}

// Two responses whose digests are known from an independent computation.
inline core_net::capture::CaptureMap sample_responses() {
  core_net::capture::CaptureMap map;
  map["GET http://example.test/"] = response(200, {{"Content-Type", "text/html"}, {"X-A", "1"}}, "<p>hi</p>");
  map["GET http://example.test/a.css"] = response(404, {}, "");
  return map;
}

inline engine_shot::receipt::Hash counting_hash(std::uint8_t from = 0) {
  engine_shot::receipt::Hash hash;
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(from + i);
  return hash;
}

// The sample receipt: URL "http://example.test/", width 800, a 2 x 1 frame of
// bytes 1..8, sealed at 1,700,000,000, sequence 3, previous id 00 01 .. 1f.
inline engine_shot::receipt::RenderReceipt sample_receipt() {
  const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  return engine_shot::receipt::receipt_from_parts({.page_url = "http://example.test/",
                                                   .width = 800,
                                                   .height = 1,
                                                   .content = engine_shot::receipt::content_hash(sample_responses()),
                                                   .pixels = pixels,
                                                   .sealed_at = 1'700'000'000,
                                                   .seq = 3,
                                                   .prev = counting_hash()});
}

inline engine_shot::capsule::Capsule sample_capsule() {
  engine_shot::capsule::Capsule c;
  c.page_url = "http://example.test/";
  c.viewport_width = 800;
  c.pixel_hash = 0x0123456789abcdefull;
  c.responses = sample_responses();
  c.receipt = sample_receipt();
  return c;
}

inline Bytes written(const engine_shot::capsule::Capsule& c) {
  auto bytes = engine_shot::capsule::write_capsule(c);
  return bytes ? *bytes : Bytes{};
}

// The offset of `needle` in `haystack`, or npos.
inline std::size_t find(const Bytes& haystack, std::string_view needle) {
  const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string_view::npos : static_cast<std::size_t>(at - haystack.begin());
}

// `bytes` with the first `from` replaced by `to` (same length).
inline Bytes patched(Bytes bytes, std::string_view from, std::string_view to) {
  const std::size_t at = find(bytes, from);
  if (at != std::string_view::npos) std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

}  // namespace capsule_test
