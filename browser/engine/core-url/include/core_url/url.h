#pragma once
// The URL record, its parser and its serialisers (URL Standard, 4 URLs), with
// these departures from the Standard: no state override (URLs are never edited
// in place), UTF-8 only, validation errors are not reported, the reduced host
// parser of core_url/host.h, and a "blob:" origin only for http/https inner URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_url/host.h"

namespace core_url {

// A URL's path: a list of percent-encoded segments, or the opaque path of a
// non-special URL not followed by "/" ("data:", "mailto:", "javascript:").
// An opaque path never changes into a list.
struct Path {
  struct Segments {
    std::vector<std::string> list;
    bool operator==(const Segments&) const = default;
  };
  struct Opaque {
    std::string text;
    bool operator==(const Opaque&) const = default;
  };
  std::variant<Segments, Opaque> form;

  bool is_opaque() const { return std::holds_alternative<Opaque>(form); }
  // The segment list; null for an opaque path.
  const std::vector<std::string>* segments() const;
  std::vector<std::string>* segments();
  bool operator==(const Path&) const = default;
};

struct Url {
  std::string scheme;    // ASCII lower case
  std::string username;  // percent-encoded with the userinfo set
  std::string password;  // percent-encoded with the userinfo set
  std::optional<host::Host> host;
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  Path path;
  std::optional<std::string> query;     // absent differs from empty
  std::optional<std::string> fragment;  // absent differs from empty

  // The basic URL parser; nothing when `input` is not a valid URL.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, const Url& base) {
    return parse(input, &base);
  }

  std::string href() const;
  std::string origin() const;
  std::string protocol() const;   // scheme and ":"
  std::string host_str() const;   // serialised host, ":" and port when present
  std::string hostname() const;   // serialised host (IPv6 with brackets)
  std::string port_str() const;   // decimal port or the empty text
  std::string pathname() const;
  std::string search() const;     // "?" and a non-empty query, else empty
  std::string hash() const;       // "#" and a non-empty fragment, else empty

  bool operator==(const Url&) const = default;
};

bool is_special_scheme(std::string_view scheme);
// The default port of a special scheme; nothing for "file" and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Commits a port buffer of ASCII digits (leading zeros allowed) into `url.port`
// and clears it: an empty buffer changes nothing, a value above 65535 fails,
// the scheme's default port makes the port absent.
bool commit_port(Url& url, std::string& buffer);

// Removes the last path segment, except for an opaque path and for a "file"
// URL whose path is only a normalised Windows drive letter.
void shorten_path(Url& url);

}  // namespace core_url
