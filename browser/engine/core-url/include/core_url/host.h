#pragma once
// Hosts of URLs: the host record, its parser (the URL Standard's host parser
// with a reduced domain-to-ASCII step), its serialiser, and the IPv4 and IPv6
// address parsers (URL Standard, 3 Hosts).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace core_url::host {

// An ASCII domain, lower case, possibly with "xn--" labels.
struct Domain {
  std::string text;
  bool operator==(const Domain&) const = default;
};
// An IPv4 address; the most significant byte is printed first.
struct Ipv4 {
  std::uint32_t address = 0;
  bool operator==(const Ipv4&) const = default;
};
// An IPv6 address as eight 16-bit pieces.
struct Ipv6 {
  std::array<std::uint16_t, 8> pieces{};
  bool operator==(const Ipv6&) const = default;
};
// The host of a non-special URL, percent-encoded with the C0 control set
// (possibly the empty text).
struct Opaque {
  std::string text;
  bool operator==(const Opaque&) const = default;
};
// The empty host of a "file" URL without a host.
struct Empty {
  bool operator==(const Empty&) const = default;
};

struct Host {
  std::variant<Domain, Ipv4, Ipv6, Opaque, Empty> form;

  // Parses a host text; `not_special` is true when the URL's scheme is not
  // special. Nothing means failure.
  static std::optional<Host> parse(std::string_view input, bool not_special);

  std::string serialize() const;

  template <typename Form>
  bool is() const { return std::holds_alternative<Form>(form); }
  bool operator==(const Host&) const = default;
};

// One dot-separated part of an IPv4 address.
struct Ipv4Number {
  std::uint64_t value = 0;  // saturates at the largest 64-bit value
  bool radix_prefix = false;  // set for a "0x" (radix 16) or "0" (radix 8) prefix
};
std::optional<Ipv4Number> parse_ipv4_number(std::string_view part);

// The URL Standard's IPv4 parser over an ASCII text.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// The URL Standard's IPv6 parser over the text between the brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text);

// Whether a domain text "ends in a number" (URL Standard, 3.5).
bool ends_in_a_number(std::string_view text);

}  // namespace core_url::host
