#pragma once
// Compares two versions of a text word by word (a word is a maximal run of
// characters that are not Unicode White_Space; words compare by their bytes)
// and answers how much changed and where, as a few change snippets ranked by
// size. Pure: no state, no I/O, never fails.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core_diff {

// One reported change; each text is its words joined by single spaces, empty
// when there is nothing of that kind.
struct Snippet {
  std::string removed;
  std::string added;
  std::string context_before;  // up to four unchanged words before the change
  std::string context_after;   // up to four old words after the change
};

struct ChangeSummary {
  std::vector<Snippet> snippets;  // largest change first
  std::size_t added_words = 0;
  std::size_t removed_words = 0;
  std::size_t new_words = 0;
  float changed_ratio = 0;  // (added + removed) / max(old words, new words), at most 1
};

// The longest edit script searched for, in single-word edits; a longer one is
// reported as the replacement of the whole text.
inline constexpr std::size_t MAX_EDIT_DISTANCE = 4000;

ChangeSummary summarize(std::string_view old_text, std::string_view new_text, std::size_t max_snippets);

// The words of `text`: slices of it, in order.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace core_diff
