// The connect check of script-issued requests: the page's connect-src and
// the address-space guard (a page may reach its own or a more public address
// space, never a more private one).
#include "core_js/bridges/connect_guard.h"

#include <cstdio>
#include <variant>

#include "core_base/text.h"

namespace core_js::vm {

namespace {

AddressSpace ipv4_space(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  if (in(0x7F000000, 8) || a == 0) return AddressSpace::Loopback;
  if (in(0x0A000000, 8) || in(0x64400000, 10) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16))
    return AddressSpace::Private;
  return AddressSpace::Public;
}

AddressSpace ipv6_space(const core_url::host::Ipv6& v6) {
  const auto& p = v6.pieces;
  const bool zero_head = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
  if (zero_head && p[5] == 0 && p[6] == 0 && (p[7] == 0 || p[7] == 1)) return AddressSpace::Loopback;
  if (zero_head && p[5] == 0xFFFF) return ipv4_space((std::uint32_t{p[6]} << 16) | p[7]);
  // The masks keep 7 and 10 bits, which covers fc00 to fdff and fe80 to febf.
  if ((p[0] & 0xFE00) == 0xFC00 || (p[0] & 0xFFC0) == 0xFE80) return AddressSpace::Private;
  return AddressSpace::Public;
}

}  // namespace

// While this is empty, connect_refusal applies the address check alone.
std::optional<core_security::csp::PolicySet>& page_policies() {
  thread_local std::optional<core_security::csp::PolicySet> POLICIES;
  return POLICIES;
}

// Names are not resolved here: apart from the localhost forms, a domain counts as Public.
AddressSpace address_space(const core_url::Url& url) {
  if (!url.host) return AddressSpace::Public;
  const auto& form = url.host->form;
  if (const auto* v4 = std::get_if<core_url::host::Ipv4>(&form)) return ipv4_space(v4->address);
  if (const auto* v6 = std::get_if<core_url::host::Ipv6>(&form)) return ipv6_space(*v6);
  if (const auto* name = std::get_if<core_url::host::Domain>(&form)) {
    const std::string_view h = name->text;
    if (h == "localhost" || h == "localhost." || h.ends_with(".localhost") || h.ends_with(".localhost."))
      return AddressSpace::Loopback;
  }
  return AddressSpace::Public;
}

std::optional<std::string> connect_refusal(const core_url::Url& target, std::string_view page_url) {
  const auto page = core_url::Url::parse(page_url);
  if (page && (page->scheme == "http" || page->scheme == "https")) {
    const AddressSpace from = address_space(*page);
    const AddressSpace to = address_space(target);
    if (to < from) return to == AddressSpace::Loopback ? "blocked: loopback address" : "blocked: private address";
  }
  const auto& policies = page_policies();
  if (policies && page) {
    const auto verdict = policies->allows_load(core_security::csp::Kind::Connect, target, *page);
    if (std::holds_alternative<core_security::csp::Block>(verdict)) {
      std::fprintf(stderr, "[csp] blocked %s\n", target.href().c_str());
      return "blocked by content security policy: connect-src";
    }
  }
  return std::nullopt;
}

}  // namespace core_js::vm
