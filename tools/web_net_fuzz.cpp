// web_net_fuzz: feeds inputs to the script networking readers that take
// outside bytes and checks a few invariants. Any crash, sanitizer report or
// broken invariant ends the process abnormally.
//
//   web_net_fuzz FILE...                 run each file once
//   web_net_fuzz < FILE                  run standard input once (an AFL++ harness)
//   web_net_fuzz --mutate SECS [TARGET]  random mutations of built-in seeds for
//                                        SECS seconds per target (all when none is named)
//
// The first input byte picks the target: sniff (the image-size sniffer),
// cookie (document.cookie assignments) or header (getResponseHeader's lookup
// over a response header text).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/session/session.h"
#include "core_js/webio/net.h"
#include "core_js/bridges/net.h"
#include "core_js/dom/cookies.h"
#include "core_js/host/page_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace vm = core_js::vm;

// Aborting raises SIGABRT, which a fuzzing harness records as a crash; a plain nonzero exit would
// normally pass as an ordinary run. The message is printed first because nothing runs after abort.
void fail(const char* what) {
  std::fprintf(stderr, "web_net_fuzz: invariant broken: %s\n", what);
  std::abort();
}

// The view borrows the bytes and must not outlive them. Its length is explicit, so NUL bytes
// inside the input are kept.
std::string_view text_of(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

void fuzz_sniff(std::span<const std::uint8_t> data) {
  const auto size = vm::sniff_image_size(data);
  if (data.size() < 4 && size) fail("a body of fewer than 4 bytes was sized");
  // BMP stores its height as a signed 32-bit number, negative for top-down rows, so 2147483647 is
  // the largest positive one. A larger result would mean the sign was read as part of the size.
  if (size && size->height > 2'147'483'647u && data.size() >= 2 && data[0] == 'B' && data[1] == 'M')
    fail("a BMP height above the cap");
}

void fuzz_cookie(std::span<const std::uint8_t> data) {
  auto& jar = vm::page_registries().COOKIE_JAR;
  // The jar is shared by the whole process and survives from one input to the next, so a failure
  // can depend on earlier inputs. Emptying it above 64 entries keeps the pairwise check below from
  // growing with the length of the session.
  if (jar.size() > 64) jar.clear();
  // Several assignments per input, split at line feeds.
  std::string_view text = text_of(data);
  // Runs at least once, so an empty input still makes one empty assignment. For "a=1\nb=2" the
  // first pass writes "a=1" and drops four characters, and the second finds no line feed, writes
  // "b=2" and stops.
  while (true) {
    const std::size_t nl = text.find('\n');
    vm::cookie_write(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // Checked after the whole input rather than after each assignment, over old entries as well as
  // new ones. Starting j at i + 1 compares each pair once and never an entry with itself.
  for (std::size_t i = 0; i < jar.size(); ++i) {
    if (jar[i].first.empty()) fail("a cookie with an empty name");
    for (std::size_t j = i + 1; j < jar.size(); ++j)
      if (jar[i].first == jar[j].first) fail("two cookies of one name");
  }
  (void)vm::cookie_read();
}

void fuzz_header(std::span<const std::uint8_t> data) {
  // The name is the text before the first NUL, the header text the rest.
  const std::string_view all = text_of(data);
  const std::size_t nul = all.find('\0');
  const std::string_view name = all.substr(0, nul);
  // Without the npos test, nul + 1 would wrap to 0 and the entire input would serve as both name
  // and header text. With no NUL the input is all name and the header text is empty.
  const std::string_view headers = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  const auto value = vm::xhr_header_lookup(headers, name);
  if (value && value->size() > headers.size()) fail("a header value longer than the header text");
}

// The order is a contract: an index here is the target number that seeds() and run_one() switch
// on. A new entry also needs a case in both and a new modulus in run_one().
constexpr const char* TARGETS[] = {"sniff", "cookie", "header"};

// The modulus lets any first byte select a target: 'a' is 97, and 97 % 3 is 1, the cookie target.
// An empty input has no selector and is skipped, while a lone selector byte runs its target on an
// empty body.
void run_one(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const auto body = input.subspan(1);
  switch (input[0] % 3) {
    case 0: fuzz_sniff(body); break;
    case 1: fuzz_cookie(body); break;
    default: fuzz_header(body); break;
  }
}

Bytes seed_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Seeds carry no selector byte; mutate_for() adds it. Literals with embedded NULs need the sv
// suffix, since a conversion from a plain char pointer would stop at the first NUL.
std::vector<Bytes> seeds(std::size_t target) {
  using namespace std::string_view_literals;
  switch (target) {
    case 0:
      return {seed_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\0\0\0\0\x80\x08\x06\0\0\0"sv),
              seed_bytes("GIF89a\x10\0\x20\0\0"sv), seed_bytes("BM\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x05\0\0\0\xff\xff\xff\xff\0"sv),
              seed_bytes("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\x0f\0\0\x0f\0\0\0"sv),
              seed_bytes("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\x09\xc1\x80\0\0\0\0\0\0"sv),
              seed_bytes("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xff\xc4\0\2\xff\xc0\0\x11\x08\0\x10\0\x20\x03"sv),
              seed_bytes("<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>")};
    case 1:
      return {seed_bytes("a=1\nb=2; Path=/\na=3; Max-Age=0"), seed_bytes(" x = y ; expires=Thu, 01 Jan 1970 00:00:00 GMT"),
              seed_bytes("k=v; max-age=99999999999999999999; secure"), seed_bytes("\xc2\xa0n\xe2\x80\x83=\xe3\x80\x80v")};
    default:
      return {seed_bytes("x-a\0X-A: 1\r\nContent-Type: text/plain\r\n"sv), seed_bytes("Content-type\0 content-TYPE :  a \r\nb"sv),
              seed_bytes("\0:\r\n:\r\n\r\n"sv)};
  }
}

// Applies one to eight random edits in place, each working on the result of the one before, so b
// may become empty midway.
void mutate(Bytes& b, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> op(0, 5);
  const std::size_t rounds = 1 + rng() % 8;
  for (std::size_t r = 0; r < rounds; ++r) {
    // The empty test avoids a modulo by zero. Position 0 is still valid for the insert case, which
    // can refill an empty buffer.
    const std::size_t at = b.empty() ? 0 : rng() % b.size();
    switch (op(rng)) {
      case 0: if (!b.empty()) b[at] = static_cast<std::uint8_t>(rng()); break;
      case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
      case 2: if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
      // The + 1 makes the full length a possible result, so this cuts the tail or changes nothing,
      // and never grows the buffer.
      case 3: if (!b.empty()) b.resize(rng() % (b.size() + 1)); break;
      case 4: {
        static constexpr std::uint8_t INTERESTING[] = {0x00, 0xFF, 0xC0, 0xC4, 0xD8, '=', ';', '\r', '\n', ':', ' ', '<'};
        if (!b.empty()) b[at] = INTERESTING[rng() % sizeof INTERESTING];
        break;
      }
      default: if (b.size() < 4096) b.insert(b.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at)); break;
    }
  }
}

std::uint64_t mutate_for(std::size_t target, double seconds) {
  // The seed is fixed per target, so the sequence of inputs repeats between runs; the time limit
  // only decides how far along it a run gets.
  std::mt19937_64 rng(0x5eed + target);
  const auto pool = seeds(target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The clock is read once per 256 inputs, so the count returned is a multiple of 256 and a run
    // can overshoot its deadline by one batch.
    for (int i = 0; i < 256; ++i, ++runs) {
      // A fresh copy each time, so edits do not pile up and the pool stays as built.
      Bytes input = pool[rng() % pool.size()];
      mutate(input, rng);
      // Added after the mutation, so no edit can send the input to another target.
      input.insert(input.begin(), static_cast<std::uint8_t>(target));
      run_one(input);
    }
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") {
    const double seconds = std::atof(argv[2]);
    for (std::size_t t = 0; t < std::size(TARGETS); ++t) {
      if (argc >= 4 && std::string_view(argv[3]) != TARGETS[t]) continue;
      const std::uint64_t runs = mutate_for(t, seconds);
      // Reached only when no input failed, since a broken invariant aborts the process inside
      // mutate_for().
      std::printf("%s: %llu inputs, no failure\n", TARGETS[t], static_cast<unsigned long long>(runs));
    }
    return 0;
  }
  if (argc == 1) {
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    run_one(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    run_one(data);
  }
  return 0;
}
