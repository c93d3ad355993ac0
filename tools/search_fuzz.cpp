// search_fuzz: feeds random texts to the search modules' text functions and
// checks what can be checked. The first byte picks the entry point:
//   0  core_diff::summarize (old and new text split at the first byte 0x01)
//   1  storage::fts_query (only quoted pieces without quotes, one space apart)
//   2  storage::ask_sentences with storage::phrase_bonus on each lower-cased sentence
//   3  memory_search::host_of (no "/", "?", "#", "@", ":" and no ASCII capitals left)
// Any crash, sanitizer report or broken invariant ends the process abnormally.
//
//   search_fuzz FILE...          run each file once
//   search_fuzz < FILE           run standard input once
//   search_fuzz --mutate SECS    random mutations for SECS seconds
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser_lib/search/memory_search.h"
#include "browser_lib/storage/storage.h"
#include "core_base/case_map.h"
#include "core_diff/summarize.h"
#include "fuzz_mutate.h"

namespace {

namespace storage = browser_lib::storage;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "search_fuzz: %s for input of %zu bytes\n", what, input.size());
  std::fwrite(input.data(), 1, input.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void run_summarize(std::string_view text) {
  const auto cut = text.find('\x01');
  const std::string_view a = text.substr(0, cut == std::string_view::npos ? text.size() / 2 : cut);
  const std::string_view b = cut == std::string_view::npos ? text.substr(text.size() / 2) : text.substr(cut + 1);
  const auto s = core_diff::summarize(a, b, 6);
  if (!(s.changed_ratio >= 0 && s.changed_ratio <= 1)) broken("ratio outside 0..1", text);
  if (s.snippets.size() > 6) broken("more snippets than asked for", text);
  if (s.added_words > s.new_words) broken("more words added than the new text has", text);
  if (s.removed_words > core_diff::split_words(a).size()) broken("more words removed than the old text has", text);
  if ((s.added_words + s.removed_words == 0) != s.snippets.empty()) broken("snippets without changes", text);
}

void run_fts_query(std::string_view text) {
  const std::string expression = storage::fts_query(text);
  std::size_t pos = 0;
  while (pos < expression.size()) {
    if (pos > 0 && expression[pos++] != ' ') broken("pieces not one space apart", text);
    if (pos >= expression.size() || expression[pos] != '"') broken("piece without its opening quote", text);
    const auto close = expression.find('"', pos + 1);
    if (close == std::string::npos || close == pos + 1) broken("empty or unclosed piece", text);
    pos = close + 1;
  }
}

void run_sentences(std::string_view text) {
  const std::vector<std::string> terms = {"ab", "the", "\xce\xbf", "ab"};
  const std::vector<double> weights = {0.7, 1.1, 0.5, 0.7};
  for (const std::string& sentence : storage::ask_sentences(text)) {
    if (sentence.size() <= 20) broken("a sentence of 20 bytes or less", text);
    const double bonus = storage::phrase_bonus(core_base::to_lower_text(sentence), terms, weights);
    if (!(bonus >= 0 && bonus <= 0.5 * (0.7 + 0.5 + 0.5))) broken("phrase bonus out of range", text);
  }
}

void run_host_of(std::string_view text) {
  const std::string host = browser_lib::memory_search::host_of(text);
  if (host.find_first_of("/?#@:") != std::string::npos) broken("separator left in the host", text);
  for (char c : host)
    if (c >= 'A' && c <= 'Z') broken("ASCII capital left in the host", text);
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: return run_summarize(text);
    case 1: return run_fts_query(text);
    case 2: return run_sentences(text);
    default: return run_host_of(text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr std::string_view PIECES[] = {
      " ", ".", "!", "?", "Dr.", " 2023.", "e.g.", "\u00a0", "\u3000", "\xff", "\xce\xa3", "ΟΔΟΣ", "İ", "\"",
      "OR", "://", "@", ":", "/", "www.", "WWW.", "\x01", "ab the", "a b c", "\n", "\xe2\x80"};
  std::vector<std::string> pool = {
      std::string("\x00", 1) + "the quick brown fox\x01the quick red fox",
      "\x01" "Don't stop-gap \"OR\" NOT near*",
      "\x02" "Dr. Smith arrived in 2023. He left. J. Doe wrote ab the. 3.5 ok?! tail",
      "\x03" "https://user:pw@www.Example.COM:8080/p?q#f",
  };
  return tolvar_tools::fuzz_main("search_fuzz", argc, argv, std::move(pool), PIECES, run_one);
}
