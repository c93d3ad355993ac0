#pragma once
// Percent-encoding for encodeURI, encodeURIComponent, decodeURI and
// decodeURIComponent, over the UTF-8 bytes of the text. Neither routine fails.
#include <string>
#include <string_view>

namespace core_js::vm {

enum class KeepReserved : bool { No, Yes };

// Letters, digits and - _ . ! ~ * ' ( ) stay; with KeepReserved::Yes also
// # $ & + , / : ; = ? @; every other byte becomes %XX (upper-case hex).
std::string uri_encode(std::string_view text, KeepReserved keep);
// Each %XX becomes its byte; a malformed % stays; the bytes are then read as
// UTF-8 with each maximal invalid subpart replaced by U+FFFD.
std::string uri_decode(std::string_view text);

}  // namespace core_js::vm
