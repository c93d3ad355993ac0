// Random-input run of the regular-expression compiler and matcher: patterns
// built from the characters that carry syntax, run on random subjects.
// usage: regex_fuzz [seconds] [seed]; prints the number of cases and exits 0
// unless the process dies on its own.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "core_base/utf8.h"
#include "core_js/regex.h"

namespace {

const std::u32string_view PATTERN_ATOMS[] = {
    U"a",   U"b",  U"(",   U")",   U"(?:", U"(?=", U"(?!", U"(?<=", U"(?<!", U"(?<n>", U"[",  U"]",  U"[^",
    U"-",   U"|",  U"*",   U"+",   U"?",   U"{",   U"}",   U"{1,2}", U"{2,}", U",",     U"\\", U"\\1", U"\\k<n>",
    U"\\b", U"\\d", U"\\w", U"\\s", U"\\p{L}", U"\\P{Lu", U"\\u{41}", U"\\x4", U"^", U"$", U".", U"é", U"K", U"\u212A",
};

std::u32string random_pattern(std::mt19937& rng) {
  std::u32string p;
  int n = static_cast<int>(rng() % 24);
  for (int i = 0; i < n; ++i) p += PATTERN_ATOMS[rng() % std::size(PATTERN_ATOMS)];
  return p;
}

std::u32string random_subject(std::mt19937& rng) {
  static const char32_t letters[] = {U'a', U'b', U'A', U'\n', U' ', U'1', U'é', U'É', U'k', U'\u212A'};
  std::u32string s;
  int n = static_cast<int>(rng() % 40);
  for (int i = 0; i < n; ++i) s += letters[rng() % std::size(letters)];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u);
  const char* flag_sets[] = {"", "i", "m", "s", "g", "y", "im", "gis"};
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t cases = 0, compiled = 0, matched = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::string pattern = core_base::encode_utf8(random_pattern(rng));
    auto re = core_js::regex::Regex::parse(pattern, flag_sets[rng() % std::size(flag_sets)]);
    ++cases;
    if (!re) continue;
    ++compiled;
    std::u32string subject = random_subject(rng);
    if (re->find_at_chars(subject, rng() % (subject.size() + 2))) ++matched;
  }
  std::cout << cases << " cases, " << compiled << " compiled, " << matched << " matched\n";
  return 0;
}
