// net_fuzz: feeds inputs to the HTTP client's readers and checks a few
// invariants. Any crash, sanitizer report or broken invariant ends the process
// abnormally.
//
//   net_fuzz FILE...                 run each file once
//   net_fuzz < FILE                  run standard input once (an AFL++ harness)
//   net_fuzz --mutate SECS [TARGET]  random mutations of built-in seeds for SECS
//                                    seconds per target (all when none is named)
//
// The first input byte picks the target: response (parse_response), chunked
// (decode_chunked), gzip (the gzip header reader), read (read_response over
// scripted bytes on a socket pair), cookie (store_from and header_for), body
// (http_body) or arecords (parse_a_records).
#include <sys/socket.h>
#include <unistd.h>

#include <array>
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

#include "core_net/cookie.h"
#include "core_net/doh.h"
#include "core_net/http1.h"
#include "core_net/pool.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborts so that a fuzzer driving the process records a crash, which a plain error exit would not
// give.
void fail(const char* what) {
  std::fprintf(stderr, "net_fuzz: invariant broken: %s\n", what);
  std::abort();
}

// Parsed once, on the first call, and shared by the response and cookie targets. The cookie seed
// names both a parent domain of this host, in mixed case, and the bare co.uk suffix.
const core_url::Url& page_url() {
  static const core_url::Url url = *core_url::Url::parse("https://a.shop.example.co.uk/dir/page");
  return url;
}

void fuzz_response(std::span<const std::uint8_t> in) {
  auto r = core_net::parse_response(in, page_url());
  // Removing chunk framing can only shrink a body, so growth is accepted only when a
  // Content-Encoding header is present and decompression may have expanded it.
  if (r && r->body.size() > in.size() && !r->header("content-encoding")) fail("body grew without a coding");
}

void fuzz_chunked(std::span<const std::uint8_t> in) {
  auto r = core_net::decode_chunked(in);
  if (r && r->size() > in.size()) fail("de-chunked body larger than its input");
}

void fuzz_gzip(std::span<const std::uint8_t> in) {
  auto range = core_net::gzip_deflate_range(in);
  // This pair is a start and an end offset, unlike the start and length that fuzz_body checks.
  if (range && (range->first > range->second || range->second > in.size())) fail("gzip range outside the data");
  (void)core_net::decode_content_encoding("gzip", in);
  (void)core_net::decode_content_encoding("deflate", in);
}

void fuzz_read(std::span<const std::uint8_t> in) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fail("socketpair");
  // Inputs stay far below the socket buffer, so one send never blocks.
  if (!in.empty() && send(fds[1], in.data(), in.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(in.size())) {
    fail("send");
  }
  // Closing the sending end before reading gives the reader an end of stream after the last byte.
  // Both ends belong to this one thread, so a reader wanting more bytes would otherwise wait for
  // data that nobody can send.
  close(fds[1]);
  core_net::pool::Conn conn(fds[0], nullptr);
  // The first byte sets two options and also stays in the stream. The built-in seed starts with
  // 'H' (0x48), whose two low bits are clear, so it begins as a non-HEAD read with the flag off; a
  // change to 'I' (0x49) selects HEAD.
  const bool head = !in.empty() && (in[0] & 1);
  auto result = core_net::pool::read_response(conn, !in.empty() && (in[0] & 2),
                                              head ? core_net::pool::RequestKind::Head
                                                   : core_net::pool::RequestKind::Other);
  // Only a RawResponse is checked; the other results are accepted as they are.
  if (auto* raw = std::get_if<core_net::pool::RawResponse>(&result); raw && raw->bytes.size() > in.size()) {
    fail("read more than was sent");
  }
}

void fuzz_cookie(std::span<const std::uint8_t> in) {
  std::string text(in.begin(), in.end());
  std::vector<std::string> values;
  std::size_t start = 0;
  // Each line becomes one Set-Cookie value. The bound includes text.size(), so empty input gives
  // one empty value and a trailing newline adds an empty last one.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    values.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  core_net::cookie::CookieJar jar;
  jar.store_from(page_url(), values);
  // These rules hold for whatever the jar chose to keep, however malformed the header was;
  // rejected cookies simply do not appear here.
  for (const auto& c : jar.cookies) {
    if (c.path.empty() || c.path[0] != '/') fail("cookie path without a slash");
    if (c.name.empty()) fail("cookie without a name");
  }
  (void)jar.header_for(page_url());
}

void fuzz_body(std::span<const std::uint8_t> in) {
  auto range = core_net::doh::http_body(in);
  // Here first is the offset of the body and second its length, so their sum is the end that must
  // stay within the reply.
  if (range && range->first + range->second > in.size()) fail("body range outside the reply");
}

// There is no invariant to test on the result; the target only has to return without a crash or
// sanitizer report.
void fuzz_arecords(std::span<const std::uint8_t> in) { (void)core_net::doh::parse_a_records(in); }

// The seed is a view into a string literal, which lives as long as the program, so nothing here
// owns memory.
struct Target {
  const char* name;
  void (*run)(std::span<const std::uint8_t>);
  std::string_view seed;
};

// The order is part of the input format, because run_one picks an entry by index: moving one
// changes what saved input files test. The binary seeds state their length, since a plain literal
// would end at its first zero byte. Literals such as "\x01" "a" are split because a hex escape
// would otherwise take in the following letter as another digit.
const std::array<Target, 7> TARGETS = {{
    {"response", fuzz_response,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n3;x\r\nabc\r\n0\r\n\r\n"},
    {"chunked", fuzz_chunked, "3;ext\r\nabc\r\n+4\r\ndefg\r\n0\r\nT: 1\r\n\r\n"},
    {"gzip", fuzz_gzip, std::string_view("\x1f\x8b\x08\x1e\0\0\0\0\0\x03\x02\0ab\x6e\0c\0\x01\x02\x03\x00\x03\0\0\0\0\0\0\0\0", 32)},
    {"read", fuzz_read, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabcHTTP/1.0 204\r\n\r\n"},
    {"cookie", fuzz_cookie, "a=1; Path=/x; Domain=.Shop.Example.co.uk; Secure; Max-Age=-1\nb=\"2\"; domain=co.uk"},
    {"body", fuzz_body, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdef"},
    {"arecords", fuzz_arecords,
     std::string_view("\0\0\x81\x80\0\x01\0\x02\0\0\0\0\x01" "a\0\0\x01\0\x01\xc0\x0c\0\x05\0\x01\0\0\0\x3c\0\x03\x01" "b\0"
                      "\xc0\x0c\0\x01\0\x01\0\0\0\x3c\0\x04\x0a\0\0\x01", 47)},
}};

// The selector byte is removed before the target runs. With seven targets, 0 and 7 both pick
// response, while a bare HTTP reply starting with 'H' (72) would go to gzip. Empty input has no
// selector and is skipped.
void run_one(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  TARGETS[input[0] % TARGETS.size()].run(input.subspan(1));
}

Bytes mutate(const Bytes& seed, std::mt19937_64& rng) {
  Bytes out = seed;
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    // The position may equal the size, so the insertions can append, and the edits that need an
    // existing byte test for it. An emptied buffer gets position 0 and can grow again, so the loop
    // need not stop early.
    const std::size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 6) {
      case 0: if (at < out.size()) out[at] = static_cast<std::uint8_t>(rng()); break;
      case 1: out.insert(out.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
      case 2: if (at < out.size()) out.erase(out.begin() + static_cast<long>(at)); break;
      case 3: {
        static constexpr std::string_view tokens[] = {"\r\n", "\r\n\r\n", ";", "=", "0\r\n", "ffffffff", "+", ":",
                                                      "Content-Length: ", "chunked", "\xc0", "\0", "HTTP/1.0 "};
        // Whole tokens such as line ends, chunk sizes and header names reach parser branches that
        // single random bytes would seldom spell out.
        const auto t = tokens[rng() % std::size(tokens)];
        out.insert(out.begin() + static_cast<long>(at), t.begin(), t.end());
        break;
      }
      case 4: if (at < out.size()) out.resize(at); break;
      default: if (at < out.size()) out[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
    }
  }
  return out;
}

int mutate_for(double seconds, std::string_view only) {
  std::mt19937_64 rng(0x5eed);
  for (std::size_t t = 0; t < TARGETS.size(); ++t) {
    if (!only.empty() && only != TARGETS[t].name) continue;
    const Bytes seed(TARGETS[t].seed.begin(), TARGETS[t].seed.end());
    // The pool starts with the built-in seed and takes in about one mutated input in sixteen, up
    // to 256 entries, so edits build up over many rounds. Entries are kept at random, not for any
    // new behaviour they showed.
    std::vector<Bytes> pool = {seed};
    std::uint64_t runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Bytes input = mutate(pool[rng() % pool.size()], rng);
      // Insertions could lengthen inputs from round to round through the pool. The cap bounds that
      // and keeps fuzz_read's single send small enough not to block.
      if (input.size() > 4096) input.resize(4096);
      // The target is called directly, so these inputs carry no selector byte; one saved to a file
      // needs it put in front before run_one can replay it.
      TARGETS[t].run(input);
      if (pool.size() < 256 && rng() % 16 == 0) pool.push_back(std::move(input));
      ++runs;
    }
    std::printf("%s: %llu runs, no crash\n", TARGETS[t].name, static_cast<unsigned long long>(runs));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") {
    // The time applies to each target, so a run without a name takes about seven times SECS.
    return mutate_for(std::atof(argv[2]), argc >= 4 ? argv[3] : "");
  }
  if (argc == 1) {
    const std::string data(std::istreambuf_iterator<char>(std::cin), {});
    run_one(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    return 0;
  }
  // A file that cannot be opened reads as empty, and run_one then skips it.
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string data(std::istreambuf_iterator<char>(in), {});
    run_one(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  return 0;
}
