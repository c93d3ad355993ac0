// Random-input run of the regular-expression compiler and matcher: patterns
// built from the characters that carry syntax, run on random subjects, once on
// the compiled expression and once through the RegExp natives (make_regex,
// exec); then the string and array natives on random receivers and arguments.
// usage: regex_fuzz [seconds] [seed]; prints the number of cases and exits 0
// unless the process dies on its own.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "core_base/utf8.h"
#include "core_js/regex/regex.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"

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

using core_js::Value;

Value random_number(std::mt19937& rng) {
  static const double numbers[] = {0, -0.0, 1, 2.5, -1, -2.5, 3, 40, 1e300, -1e300, 4294967296.0, 0.0 / 0.0,
                                   1.0 / 0.0, -1.0 / 0.0, 1073741825, 9007199254740993.0};
  return Value::number(numbers[rng() % std::size(numbers)]);
}

Value random_value(std::mt19937& rng, const std::u32string& text) {
  switch (rng() % 6) {
    case 0: return Value();
    case 1: return Value::string(core_base::encode_utf8(text));
    case 2: return Value::array({random_number(rng), Value::string("a"), Value::array({random_number(rng)})});
    case 3:
      return core_js::vm::make_object(core_js::vm::BorrowedPairs{
          {"length", random_number(rng)}, {"0", Value::string("x")}, {"+7", random_number(rng)}});
    default: return random_number(rng);
  }
}

// Calls a random string or array native on a random receiver with random
// arguments; any result or thrown value is fine, only a crash is a finding.
void call_random_native(std::mt19937& rng, const std::u32string& text) {
  using core_js::value_repr::NativeFn;
  static const NativeFn natives[] = {
      &core_js::vm::string_at,      &core_js::vm::string_char_at,       &core_js::vm::string_char_code_at,
      &core_js::vm::string_substr,  &core_js::vm::string_to_upper_case, &core_js::vm::string_trim,
      &core_js::vm::string_trim_end, &core_js::vm::string_from_char_code, &core_js::vm::string_call,
      &core_js::vm::array_includes, &core_js::vm::array_index_of,       &core_js::vm::array_last_index_of,
      &core_js::vm::array_push,     &core_js::vm::array_fill,           &core_js::vm::array_with};
  std::vector<Value> args;
  for (unsigned i = rng() % 4; i > 0; --i) args.push_back(random_value(rng, text));
  (void)natives[rng() % std::size(natives)](random_value(rng, text), args);
  const std::uint64_t target = rng() % 64;
  (void)core_js::vm::pad_string(core_base::encode_utf8(text), target, rng() % 3 ? "ab" : "", rng() % 2);
  std::vector<Value> pieces{Value::string("a"), Value::string("b")};
  core_js::vm::apply_split_limit(pieces, args);
}

// The subject through make_regex and exec, with a random lastIndex.
void exec_through_natives(std::mt19937& rng, const std::string& pattern, const char* flags,
                          const std::u32string& subject) {
  const std::vector<Value> ctor_args{Value::string(pattern), Value::string(flags)};
  auto re = core_js::vm::make_regex(ctor_args);
  if (!re) return;
  *re->last_index().borrow_mut() = rng() % (subject.size() + 2);
  const std::vector<Value> exec_args{Value::string(core_base::encode_utf8(subject))};
  (void)core_js::vm::regexp_exec(*re, exec_args);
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
    const char* flags = flag_sets[rng() % std::size(flag_sets)];
    auto re = core_js::regex::Regex::parse(pattern, flags);
    ++cases;
    std::u32string subject = random_subject(rng);
    call_random_native(rng, subject);
    if (!re) continue;
    ++compiled;
    if (auto found = re->find_at_chars(subject, rng() % (subject.size() + 2)); found && *found) ++matched;
    exec_through_natives(rng, pattern, flags, subject);
  }
  std::cout << cases << " cases, " << compiled << " compiled, " << matched << " matched\n";
  return 0;
}
