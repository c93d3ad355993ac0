// js_text_fuzz: feeds inputs to the JSON reader (and writes what it reads back
// through the writer and reader), the date text parser, parseFloat and URI
// decoding, checking what can be checked: a written JSON text reads back to the
// same text, decoded URI text is valid UTF-8. Any crash, sanitizer report or
// failed check ends the process abnormally.
//
//   js_text_fuzz FILE...                  run each file once
//   js_text_fuzz < FILE                   run standard input once
//   js_text_fuzz --mutate SECS [SEED...]  random mutations of the seed files (or
//                                         of built-in snippets) for SECS seconds
//
// The first input byte picks the routine, unless the first argument is
// "--only json|date|uri|float".
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/utf8.h"
#include "core_js/builtins/date.h"
#include "core_js/builtins/json.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/uri.h"
#include "core_js/values/vm.h"
#include "fuzz_mutate.h"

namespace {

using namespace core_js::vm;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "js_text_fuzz: %s\n", what);
  std::abort();
}

void run_json(std::string_view text) {
  auto v = json_parse(text);
  if (!v) return;
  auto once = json_stringify_indent(*v, "", 0);
  if (!once || !*once) fail("a parsed value could not be written");
  auto back = json_parse(**once);
  if (!back) fail("written JSON does not read back");
  auto twice = json_stringify_indent(*back, " ", 0);
  auto compact = json_stringify_indent(*back, "", 0);
  if (!twice || !compact || **compact != **once) fail("JSON round trip changed the text");
}

int ONLY = -1;  // the routine forced by --only

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (ONLY >= 0 ? ONLY : data[0] % 4) {
    case 0: run_json(text); break;
    case 1: {
      double t = parse_date_str(text);
      if (t == t) (void)date_to_iso(t);
      break;
    }
    case 2: {
      std::string d = uri_decode(text);
      if (!core_base::is_valid_utf8(d)) fail("decoded URI text is not UTF-8");
      if (uri_decode(uri_encode(d, KeepReserved::No)) != d) fail("URI round trip changed the text");
      break;
    }
    default: (void)parse_float(text); break;
  }
}

constexpr std::array<std::string_view, 32> PIECES = {
    "[",     "]",          "{",       "}",         "\"",       ":",     ",",          "\\u",
    "\\",    "0",          "-",       ".",         "e",        "E+",    "1e400",      "true",
    "null",  "\"__proto__\":", "[[[[[[[[", "2024-03-15", "T",  "10:20:30.5Z", "+05:00", "%",
    "%E0%A4", "%C3%A9",    "%ZZ",     "\xF0\x9F\x98", "\xFF", "\t",    "9223372036854775807", std::string_view{"\0", 1}};

std::vector<std::string> default_pool() {
  std::vector<std::string> pool;
  for (char pick = 0; pick < 4; ++pick)
    for (auto p : PIECES) pool.emplace_back(std::string(1, pick) + std::string(p));
  return pool;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--only") {
    constexpr std::string_view NAMES[] = {"json", "date", "uri", "float"};
    for (int k = 0; k < 4; ++k)
      if (NAMES[k] == argv[2]) ONLY = k;
    if (ONLY < 0) return 2;
    argc -= 2;
    argv += 2;
  }
  return tolvar_tools::fuzz_main("js_text_fuzz", argc, argv, default_pool(), PIECES, run_one);
}
