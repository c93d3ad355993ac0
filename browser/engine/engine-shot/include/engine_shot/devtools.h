#pragma once
// The JSON pieces of a page session's developer-tools state
// (PageSession::devtools_state): escaped texts, milliseconds and the objects
// of console lines and network-log entries.
#include <string>
#include <string_view>

#include "core_js/host/console.h"
#include "core_net/netlog.h"

namespace engine_shot::devtools {

// The text as it stands inside a JSON string: backslash and double quote
// escaped, line feed as \n, carriage return removed, tab as a space, every
// other character below U+0020 as \u00XX; invalid UTF-8 becomes U+FFFD.
void append_text(std::string& out, std::string_view text);
// Milliseconds in fixed notation with exactly one decimal ("2.0", "0.2").
void append_ms(std::string& out, double ms);
// {"level":...,"text":...}
void append_console_line(std::string& out, const core_js::vm::ConsoleLine& line);
// {"method":...,"url":...,"status":...,"bytes":...,"type":...,"ms":...,"cached":...,"error":...}
void append_entry(std::string& out, const core_net::netlog::Entry& entry);

}  // namespace engine_shot::devtools
