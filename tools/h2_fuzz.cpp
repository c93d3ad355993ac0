// h2_fuzz: feeds inputs to the HTTP/2 frame parser, padding stripper,
// SETTINGS parser, HPACK decoder, HTTP/1.1 request bridge and the WebSocket
// frame reader, and checks a few invariants. Any crash, sanitizer report or
// broken invariant ends the process abnormally.
//
//   h2_fuzz FILE...                 run each file once
//   h2_fuzz --mutate SECS [TARGET]  random mutations of built-in seeds for SECS
//                                   seconds per target (all when none is named)
//
// Targets: frame, padding, settings, hpack, bridge, websocket.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core_net/h2/bridge.h"
#include "core_net/h2/frame.h"
#include "core_net/hpack.h"
#include "core_net/websocket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ends the process with abort, so a broken check looks the same as a crash to whatever started the
// tool. It does not return, and later checks lean on that: code after a passed check may take its
// condition as true.
void fail(const char* what) {
  std::fprintf(stderr, "h2_fuzz: invariant broken: %s\n", what);
  std::abort();
}

void fuzz_frame(std::span<const std::uint8_t> in) {
  auto parsed = core_net::h2::frame::parse_frame(in, 262144);
  if (auto* got = std::get_if<core_net::h2::frame::Parsed>(&parsed)) {
    // The 9 is the fixed HTTP/2 frame header, so a five-byte payload must give a count of 14. This
    // test comes first because the ones below build an iterator from the count and read in[5],
    // which need a count within the input and of at least 9.
    if (got->consumed > in.size() || got->consumed != 9 + got->frame.payload.size()) fail("consumed count");
    if (got->frame.stream_id & 0x80000000u) fail("reserved bit kept");
    // The top bit of in[5] is the reserved bit of the stream identifier. The check above demands
    // that the parser drop it, so encode cannot give it back, and inputs that have it set are
    // excused from the byte comparison.
    if (got->frame.encode() != Bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(got->consumed)) &&
        !(in[5] & 0x80)) {
      fail("encode does not give the parsed bytes back");
    }
  }
}

void fuzz_padding(std::span<const std::uint8_t> in) {
  // The first two bytes become the frame type and flags and the rest the payload. An input of
  // exactly two bytes therefore tests an empty payload.
  if (in.size() < 2) return;
  core_net::h2::frame::Frame f;
  f.frame_type = in[0] & 1;  // DATA or HEADERS
  f.flags = in[1];
  f.payload.assign(in.begin() + 2, in.end());
  auto stripped = core_net::h2::frame::strip_padding(f);
  // An empty result means the padding was refused, which is a valid outcome. Only an accepted
  // payload is measured, and removing padding can at most leave its length as it was.
  if (stripped && stripped->size() > f.payload.size()) fail("stripped payload grew");
}

void fuzz_settings(std::span<const std::uint8_t> in) {
  auto list = core_net::h2::frame::parse_settings(in);
  // A setting takes six bytes, two for the identifier and four for the value. Multiplying back
  // also catches a leftover tail: 13 bytes accepted as two settings would give 12 and fail.
  if (list && list->size() * 6 != in.size()) fail("settings count");
}

void fuzz_hpack(std::span<const std::uint8_t> in) {
  core_net::hpack::Decoder d;
  // Two passes through one decoder, as consecutive blocks of a connection.
  for (int pass = 0; pass < 2; ++pass) {
    auto list = d.decode(in);
    // The table limits are checked even when decode fails, since a block may change the table
    // before its faulty part is reached.
    if (d.max_size > core_net::hpack::ADVERTISED_TABLE_SIZE) fail("table maximum above the advertised size");
    if (d.size > d.max_size) fail("table larger than its maximum");
    if (list) {
      std::size_t total = 0;
      for (const auto& [name, value] : *list) total += name.size() + value.size();
      if (total > core_net::hpack::MAX_DECODED) fail("decoded list above its bound");
      // A fresh decoder and encoder start with empty tables, so this round trip does not depend on
      // what earlier blocks left in d, nor does it disturb d before the second pass.
      core_net::hpack::Decoder again;
      auto round = again.decode(core_net::hpack::Encoder().encode(*list));
      if (!round) fail("our own encoding does not decode");
      for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*round)[i].second != (*list)[i].second) fail("round trip changed a value");
      }
    }
  }
}

void fuzz_bridge(std::span<const std::uint8_t> in) {
  auto parsed = core_net::h2::bridge::parse_http1_request(in);
  if (parsed && parsed->body.size() > in.size()) fail("body larger than the request");
}

// An in-memory peer for the WebSocket reader. It only views the input, so the bytes must outlive
// the connection that owns this object.
class Scripted : public core_net::websocket::ReadWrite {
 public:
  explicit Scripted(std::span<const std::uint8_t> in) : in_(in) {}
  std::expected<std::size_t, core_net::websocket::IoError> read(std::uint8_t* into, std::size_t size) override {
    // The end of the input is tested before reads are counted, so a drained script reports end of
    // stream from then on and no further time-outs.
    if (pos_ >= in_.size()) return 0;
    // Pieces of 1 to 64 bytes, with a time-out after every third.
    if (++reads_ % 3 == 0) return std::unexpected(core_net::websocket::IoError{EAGAIN, "timed out"});
    // The next unread byte sets the piece length, so a given input is split the same way on each
    // run and a mutation can move the split. A next byte of 129 gives 1 + 129 % 64 = 2 bytes, or
    // fewer if the buffer or the remaining input is shorter.
    const std::size_t n = std::min({size, in_.size() - pos_, std::size_t{1} + std::size_t{in_[pos_]} % 64});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), n, into);
    pos_ += n;
    return n;
  }
  // Whatever the connection sends is dropped and reported as written, so replies never end a run.
  std::expected<void, core_net::websocket::IoError> write_all(std::span<const std::uint8_t>) override { return {}; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  int reads_ = 0;
};

void fuzz_websocket(std::span<const std::uint8_t> in) {
  core_net::websocket::WsConn conn(std::make_unique<Scripted>(in), -1);
  std::size_t total = 0;
  // The bound ends the run even if the connection never reports Closed. Results that are neither
  // Closed nor text are passed over, and polling goes on.
  for (int i = 0; i < 10000; ++i) {
    auto got = conn.poll_text();
    if (std::holds_alternative<core_net::websocket::Closed>(got)) return;
    if (auto* text = std::get_if<std::string>(&got)) {
      total += text->size();
      if (total > in.size()) fail("more text than input");
    }
  }
}

// The name is matched against the command line and printed in the report. The seeds must not be
// empty, because main picks from them with a remainder by their count.
struct Target {
  const char* name;
  void (*run)(std::span<const std::uint8_t>);
  std::vector<Bytes> seeds;
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::vector<Target> targets() {
  return {
      {"frame", fuzz_frame, {{0, 0, 5, 0, 1, 0, 0, 0, 1, 'h', 'e', 'l', 'l', 'o'}, {0, 0, 0, 4, 1, 0x80, 0, 0, 0}}},
      {"padding", fuzz_padding, {{1, 0x28, 3, 0, 0, 0, 1, 7, 0x82, 0x84, 0, 0, 0}, {0, 0x08, 2, 'a', 0, 0}}},
      {"settings", fuzz_settings, {{0, 3, 0, 0, 0, 100, 0, 4, 0, 0, 0x40, 0}}},
      {"hpack", fuzz_hpack,
       {{0x82, 0x86, 0x84, 0x41, 0x8c, 0xf1, 0xe3, 0xc2, 0xe5, 0xf2, 0x3a, 0x6b, 0xa0, 0xab, 0x90, 0xf4, 0xff},
        {0x3f, 0xe1, 0x1f, 0x40, 0x01, 'a', 0x81, 0x1f, 0xbe, 0x20},
        {0x00, 0x03, 'a', 'b', 'c', 0x83, 0xff, 0xfe, 0x6f}}},
      {"bridge", fuzz_bridge, {text("POST /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\nTE: trailers\r\n\r\nbody")}},
      {"websocket", fuzz_websocket,
       {{0x81, 5, 'h', 'e', 'l', 'l', 'o', 0x89, 0, 0x81, 0x83, 1, 2, 3, 4, 'a', 'b', 'c', 0x88, 0},
        {0x81, 126, 0, 130, 'x'}, {0x81, 127, 0, 0, 1, 0, 0, 0, 0, 0}}},
  };
}

// Works on a copy and applies one to eight edits on top of each other. All choices come from the
// caller's generator, so the same generator state and seed give the same result.
Bytes mutate(const Bytes& seed, std::mt19937_64& rng) {
  Bytes b = seed;
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // The position may be one past the end, which lets an insertion append. Edits that need an
    // existing byte clamp it: with five bytes, position 5 becomes 4.
    const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!b.empty()) b[std::min(at, b.size() - 1)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
      case 2:
        if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size() - 1)));
        break;
      case 3:
        if (!b.empty()) b[std::min(at, b.size() - 1)] = static_cast<std::uint8_t>(rng());
        break;
      case 4: {  // interesting bytes
        static constexpr std::uint8_t SPECIAL[] = {0x00, 0x7f, 0x80, 0xff, 0x1f, 0x3f, 0x20, 0x40, 126, 127, '\r', '\n', ':'};
        if (!b.empty()) b[std::min(at, b.size() - 1)] = SPECIAL[rng() % sizeof SPECIAL];
        break;
      }
      default: {  // duplicate a slice
        if (b.empty()) break;
        const std::size_t from = rng() % b.size();
        // The length stops at the end of the buffer as well as at 16: with 10 bytes and a start of
        // 7 it is 1 to 3.
        const std::size_t len = 1 + rng() % std::min<std::size_t>(16, b.size() - from);
        // The slice is copied out first because vector::insert must not be given a range of the
        // vector it is changing.
        Bytes slice(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())), slice.begin(), slice.end());
      }
    }
    if (b.size() > 4096) b.resize(4096);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const auto all = targets();
  if (argc >= 3 && std::string(argv[1]) == "--mutate") {
    const int seconds = std::atoi(argv[2]);
    for (const Target& t : all) {
      if (argc >= 4 && std::string(argv[3]) != t.name) continue;
      // Each target starts from the same fixed seed, so its sequence of inputs does not depend on
      // which other targets run. The time given only decides how far the sequence goes.
      std::mt19937_64 rng(12345);
      std::vector<Bytes> corpus = t.seeds;
      std::uint64_t runs = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (std::chrono::steady_clock::now() < end) {
        Bytes input = mutate(corpus[rng() % corpus.size()], rng);
        t.run(input);
        // Kept mutants are edited again later, so changes build up over many rounds. The move
        // empties input, so this has to come after the run.
        if (corpus.size() < 256 && rng() % 64 == 0) corpus.push_back(std::move(input));
        ++runs;
      }
      std::printf("%s: %llu runs, no crash\n", t.name, static_cast<unsigned long long>(runs));
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const Bytes input((std::istreambuf_iterator<char>(in)), {});
    for (const Target& t : all) t.run(input);
  }
  return 0;
}
