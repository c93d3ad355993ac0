#pragma once
// The script cookie jar behind document.cookie, and the member rows of the
// document's `cookie` and the window's storage members.
#include <span>
#include <string>
#include <string_view>

#include "core_js/dom/core.h"

namespace core_js::vm {

// Applies one `document.cookie` assignment to the page's jar.
void cookie_write(std::string_view text);
// The jar as `document.cookie` reads it: "name=value" joined by "; ".
std::string cookie_read();

// The member rows of the document's `cookie` and the window's storage members.
std::span<const DomMemberRow> web_net_member_rows();

}  // namespace core_js::vm
