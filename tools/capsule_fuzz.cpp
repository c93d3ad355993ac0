// capsule_fuzz: random mutations of capsule files through the capsule reader
// (engine_shot::capsule::read_capsule). A capsule the reader accepts must be
// written again (write_capsule) and read back equal; a refusal must carry one
// of the reader's error texts. Anything else aborts.
//
//   capsule_fuzz --mutate SECONDS [CAPSULE...]   mutations of the given capsules
//                                                (captured with page-shot capture),
//                                                or of a built-in one
//   capsule_fuzz FILE...                         each file once
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_shot/capsule.h"
#include "engine_shot/receipt.h"
#include "fuzz_mutate.h"

namespace {

namespace cap = engine_shot::capsule;

// Checks that reading and writing capsules agree, using one built-in capsule as the starting seed.
// main hands that seed, the splice pieces and run_one to the shared fuzz driver, and run_one
// judges one input at a time. A broken rule ends in fail, which aborts the process.
constexpr std::array<std::string_view, 5> READER_ERRORS = {
    "capsule truncated", "not a Tolvar capsule", "capsule: bad utf8", "capsule: bad receipt flag",
    "capsule: sealed receipt does not bind its fields"};

// Never returning is what lets run_one dereference its results after a failed check without
// another branch.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "capsule_fuzz: %s\n", what);
  std::abort();
}

void run_one(const std::uint8_t* data, std::size_t size) {
  const auto read = cap::read_capsule(std::span(data, size));
  if (!read) {
    // The whole text must match, so a new or reworded reader error has to be entered in
    // READER_ERRORS or the run aborts on it.
    for (std::string_view text : READER_ERRORS)
      if (read.error() == text) return;
    fail(("unknown error text: " + read.error()).c_str());
  }
  const auto written = cap::write_capsule(*read);
  if (!written) fail(("a capsule the reader accepted cannot be written: " + written.error()).c_str());
  const auto again = cap::read_capsule(*written);
  // Compares the parsed capsules, not their bytes, so an input may be encoded differently from
  // what the writer produces. The test of again comes first because a refused read has no value to
  // compare.
  if (!again || !(*again == *read)) fail("a written capsule does not read back equal");
}

std::string builtin_capsule() {
  cap::Capsule c;
  c.page_url = "http://127.0.0.1:8080/index.html";
  c.viewport_width = 800;
  c.pixel_hash = 0x0123456789abcdefULL;
  core_net::capture::RecordedResponse page;
  page.status = 200;
  // The repeated Set-Cookie name makes the round trip cover duplicate headers.
  page.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
  const std::string_view body = "<!doctype html><link rel=stylesheet href=a.css><p>caf\xC3\xA9";
  page.body.assign(body.begin(), body.end());
  c.responses["GET http://127.0.0.1:8080/index.html"] = page;
  core_net::capture::RecordedResponse sheet;
  // This response keeps its headers and body empty, the other extreme from the page above.
  sheet.status = 404;
  c.responses["GET http://127.0.0.1:8080/a.css"] = sheet;
  const std::uint8_t pixels[] = {1, 2, 3, 255, 4, 5, 6, 255};
  // Built after both responses are stored, because the content hash is taken over c.responses; a
  // response added later would not be covered by the receipt.
  c.receipt = engine_shot::receipt::receipt_from_parts({.page_url = c.page_url,
                                                       .width = 800,
                                                       .height = 1,
                                                       .content = engine_shot::receipt::content_hash(c.responses),
                                                       .pixels = pixels,
                                                       .sealed_at = 1'800'000'000,
                                                       .seq = 1,
                                                       .prev = {}});
  const auto bytes = cap::write_capsule(c);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Pieces holding NUL bytes need an explicit length, as a view made from a plain literal stops at
// the first NUL and would be empty.
constexpr std::array<std::string_view, 12> PIECES = {
    "TOLVARCAP\x02", "TOLVARCAP\x01", std::string_view("\x00\x00\x00\x00", 4), "\xff\xff\xff\xff", "GET ",
    "http://", "\xC3\xA9", "\xED\xA0\x80", "\xC0\xAF", std::string_view("\x01", 1), std::string_view("\x00", 1),
    "Content-Type"};

}  // namespace

int main(int argc, char** argv) {
  return tolvar_tools::fuzz_main("capsule_fuzz", argc, argv, {builtin_capsule()}, PIECES, run_one);
}
