#pragma once
// Serialising values back to CSS text (CSSOM 2.1, "Common Serializing Idioms",
// https://drafts.csswg.org/cssom/#common-serializing-idioms).
#include <string>
#include <string_view>

namespace core_css {

// CSSOM 2.1 "serialize a string": `text` (UTF-8) in double quotes, with `"`
// and `\` escaped by a backslash, U+0001-U+001F and U+007F as `\hex ` (a
// newline is `\a `) and U+0000 as U+FFFD; `a"b` gives `"a\"b"`.
std::string serialize_string(std::string_view text);

}  // namespace core_css
