#pragma once
// The text rules of the search modules: characters are Unicode scalar values,
// letters and digits are the Alphabetic and Numeric characters, lower-casing is
// the full mapping of a text.
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::search_text {

// The first `chars` characters of `text` (a character is never split).
std::string_view cut_chars(std::string_view text, std::size_t chars);
// The pieces between characters that are neither alphabetic nor numeric;
// empty pieces dropped. Slices of `text`.
std::vector<std::string_view> alnum_pieces(std::string_view text);
std::string lower(std::string_view text);

}  // namespace browser_lib::search_text
