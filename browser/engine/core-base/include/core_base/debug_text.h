#pragma once
// Debug forms of texts for diagnostic lines.
#include <string>
#include <string_view>

namespace core_base {

// The text in double quotes with '"', '\\', '\n', '\r' and '\t' escaped by a
// backslash and the other control bytes (below 0x20, and 0x7F) as "\u{1b}".
// Works byte by byte: every other byte, UTF-8 or not, is kept as it is.
std::string debug_quoted(std::string_view text);

}  // namespace core_base
