// js-text: answers number text, JSON, date and URI queries line by line, for
// comparison against another engine.
//
// Each input line is "OP ARG..." separated by blanks; texts are given as the
// hexadecimal digits of their UTF-8 bytes ("-" for the empty text) and doubles
// as the 16 hexadecimal digits of their bits. One output line per input line:
//   num X          String(x)
//   exp D X        x.toExponential(d)
//   prec P X       x.toPrecision(p)
//   json T         JSON text T parsed and written again compactly
//   encuri T       encodeURI(t)          enccomp T   encodeURIComponent(t)
//   decuri T       decodeURIComponent(t), written as hexadecimal UTF-8
//   iso X          new Date(x).toISOString()   utc X   toUTCString()
//   dateutc Y M D H MI S MS   Date.UTC(...) with integer fields
//   parse T        Date.parse(t)
// With "--json-roundtrip FILE" it instead reads the JSON file, writes it again
// and prints the length of the text (the engine comparison in
// bench/json_compare.sh).
#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core_js/builtins/date.h"
#include "core_js/builtins/json.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/uri.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace {

using namespace core_js::vm;

std::string from_hex(std::string_view h) {
  std::string out;
  if (h == "-") return out;
  for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
    unsigned v = 0;
    std::from_chars(h.data() + k, h.data() + k + 2, v, 16);
    out += static_cast<char>(v);
  }
  return out;
}

std::string to_hex(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out.empty() ? "-" : out;
}

double bits_to_double(std::string_view h) {
  std::uint64_t bits = 0;
  std::from_chars(h.data(), h.data() + h.size(), bits, 16);
  return std::bit_cast<double>(bits);
}

std::string answer(const std::vector<std::string>& w) {
  const std::string& op = w[0];
  auto need = [&](std::size_t n) { return w.size() >= n + 1; };
  if (op == "num" && need(1)) return fmt_number(bits_to_double(w[1]));
  if (op == "exp" && need(2)) return js_exponential(static_cast<std::uint16_t>(std::stoi(w[1])), bits_to_double(w[2]));
  if (op == "prec" && need(2)) return precision_text(bits_to_double(w[2]), std::stoi(w[1]));
  if (op == "json" && need(1)) {
    auto v = json_parse(from_hex(w[1]));
    if (!v) return "error: " + get_member(v.error(), "message").display_string();
    auto text = json_stringify_indent(*v, "", 0);
    if (!text) return "error: " + get_member(text.error(), "message").display_string();
    return text->value_or("undefined");
  }
  if (op == "encuri" && need(1)) return uri_encode(from_hex(w[1]), KeepReserved::Yes);
  if (op == "enccomp" && need(1)) return uri_encode(from_hex(w[1]), KeepReserved::No);
  if (op == "decuri" && need(1)) return to_hex(uri_decode(from_hex(w[1])));
  if (op == "iso" && need(1)) return date_to_iso(bits_to_double(w[1]));
  if (op == "utc" && need(1)) return date_to_utc_string(bits_to_double(w[1]));
  if (op == "parse" && need(1)) return fmt_number(parse_date_str(from_hex(w[1])));
  if (op == "dateutc" && need(7)) {
    Value d = make_object(BorrowedPairs{{"__time__", Value::number(0)}});
    double ymd[3], clock[4];
    for (int k = 0; k < 3; ++k) ymd[k] = std::stod(w[1 + k]);
    for (int k = 0; k < 4; ++k) clock[k] = std::stod(w[4 + k]);
    date_set(d, 1, ymd);
    return fmt_number(date_set(d, 4, clock));
  }
  return "error: cannot read the line";
}

}  // namespace

int json_roundtrip(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto v = json_parse(text);
  if (!v) return 1;
  auto out = json_stringify_indent(*v, "", 0);
  if (!out || !*out) return 1;
  std::cout << (*out)->size() << '\n';
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--json-roundtrip") return json_roundtrip(argv[2]);
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::cout << (words.empty() ? std::string("error: empty line") : answer(words)) << '\n';
  }
  return 0;
}
