// word-diff OLD_FILE NEW_FILE [MAX]
//
// Prints core_diff::summarize's answer for two text files (MAX snippets, default
// 6) as one JSON line: snippets (removed, added, contextBefore, contextAfter),
// addedWords, removedWords, newWords, changedRatio.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core_diff/summarize.h"

namespace {

// Fails only when the file cannot be opened. An empty file succeeds with an empty string: copying
// nothing sets the failbit on the string stream, which is not checked.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: word-diff OLD_FILE NEW_FILE [MAX]\n");
    return 2;
  }
  std::size_t max = 6;
  if (argc == 4) {
    const std::string_view arg = argv[3];
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), max);
    // Both tests are needed: from_chars reports "-1" and values too large for size_t through ec,
    // but for "6x" it succeeds and stops at the x, which only the end pointer shows.
    if (ec != std::errc() || end != arg.data() + arg.size()) {
      std::fprintf(stderr, "word-diff: MAX must be a non-negative integer\n");
      return 2;
    }
  }
  std::string old_text, new_text;
  for (int i = 1; i <= 2; ++i) {
    if (!read_file(argv[i], i == 1 ? old_text : new_text)) {
      std::fprintf(stderr, "word-diff: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  const auto summary = core_diff::summarize(old_text, new_text, max);
  // ordered_json prints keys in insertion order, so the order of the assignments below is the
  // order of the output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["snippets"] = nlohmann::ordered_json::array();
  for (const auto& s : summary.snippets)
    out["snippets"].push_back({{"removed", s.removed},
                               {"added", s.added},
                               {"contextBefore", s.context_before},
                               {"contextAfter", s.context_after}});
  out["addedWords"] = summary.added_words;
  out["removedWords"] = summary.removed_words;
  out["newWords"] = summary.new_words;
  // The float's shortest decimal form (0.44444445, not its double expansion).
  char ratio[32];
  *std::to_chars(ratio, ratio + sizeof ratio - 1, summary.changed_ratio).ptr = '\0';
  out["changedRatio"] = std::strtod(ratio, nullptr);
  // An indent of -1 keeps everything on one line. The inputs may hold invalid UTF-8, which the
  // replace handler turns into U+FFFD where the default handler would throw.
  std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  return 0;
}
