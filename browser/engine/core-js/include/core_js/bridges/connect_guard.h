#pragma once
// Where a page's scripts may connect to: the one check that fetch,
// XMLHttpRequest (asynchronous and synchronous) and WebSocket make before a
// request leaves. It asks the page's Content-Security-Policy (connect-src,
// falling back to default-src) and keeps pages of public hosts off this
// machine's and the private network's addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_security/csp.h"
#include "core_url/url.h"

namespace core_js::vm {

// The Content-Security-Policy of the page whose scripts run on this thread;
// none (the default) allows every load. The embedder installs it before the
// page's scripts run and replaces it for the next page.
std::optional<core_security::csp::PolicySet>& page_policies();

// How private the host of a URL is (names are not resolved: only the loopback
// names count as loopback, other names and hostless URLs as public). Loopback: localhost and names under it, 127.0.0.0/8, ::1, and the
// unspecified addresses 0.0.0.0 and ::. Private: 10/8, 100.64/10, 172.16/12,
// 192.168/16, 169.254/16, fc00::/7, fe80::/10 (also IPv4-mapped).
enum class AddressSpace : std::uint8_t { Loopback, Private, Public };
AddressSpace address_space(const core_url::Url& url);

// Why a script of the page at `page_url` may not connect to `target`, or none
// when it may: "blocked: loopback address" or "blocked: private address" when
// an http(s) page reaches an address more private than its own host's;
// "blocked by content security policy: connect-src" when an enforced policy
// refuses, after writing "[csp] blocked {url}" to standard error.
std::optional<std::string> connect_refusal(const core_url::Url& target, std::string_view page_url);

}  // namespace core_js::vm
