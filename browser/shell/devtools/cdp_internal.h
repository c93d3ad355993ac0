#pragma once
// Texts the DevTools server's transport and its fixed answers share.
#include <cstdint>
#include <string>
#include <string_view>

namespace browser_lib::cdp_ws {

// `text` as a JSON string literal (invalid UTF-8 replaced).
std::string json_string(std::string_view text);
// The one target's info object.
std::string target_info(bool attached);
// "ws://127.0.0.1:<port>/devtools/page/tolvar".
std::string page_ws_url(std::uint16_t port);
// Runtime.executionContextCreated for an isolated world, `suffix` before the final brace.
std::string isolated_context_event(std::uint64_t id, std::string_view world, std::string_view suffix);

}  // namespace browser_lib::cdp_ws
