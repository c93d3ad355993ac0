#pragma once
// Content Security Policy (CSP Level 3, reduced): policy parsing, source
// expressions, the fetch-directive fallback, and the load and inline verdicts.
// Only the ten fetch directives of Kind are consulted; other directives are
// kept and never read, and nothing is reported to a server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_url/url.h"

namespace core_security::csp {

// One parsed source expression.
struct Source {
  struct None { bool operator==(const None&) const = default; };
  struct Self { bool operator==(const Self&) const = default; };
  struct UnsafeInline { bool operator==(const UnsafeInline&) const = default; };
  struct UnsafeEval { bool operator==(const UnsafeEval&) const = default; };
  struct StrictDynamic { bool operator==(const StrictDynamic&) const = default; };
  // A scheme source, lower-cased, without the colon.
  struct Scheme {
    std::string scheme;
    bool operator==(const Scheme&) const = default;
  };
  // A nonce value as written (letter case kept).
  struct Nonce {
    std::string value;
    bool operator==(const Nonce&) const = default;
  };
  // The whole hash expression as written without its apostrophes ("sha256-...").
  struct Hash {
    std::string text;
    bool operator==(const Hash&) const = default;
  };
  // A host source, all parts lower-cased.
  struct Host {
    std::optional<std::string> scheme;
    std::string host;
    std::optional<std::string> port;
    std::optional<std::string> path;
    bool operator==(const Host&) const = default;
  };
  struct Wildcard { bool operator==(const Wildcard&) const = default; };

  std::variant<None, Self, UnsafeInline, UnsafeEval, StrictDynamic, Scheme, Nonce, Hash, Host,
               Wildcard>
      value;

  template <typename Tag>
  bool is() const { return std::holds_alternative<Tag>(value); }
  bool operator==(const Source&) const = default;
};

// The kind of a load or of an inline block.
enum class Kind : std::uint8_t {
  Script = 0, Style = 1, Img = 2, Font = 3, Connect = 4, Media = 5, Frame = 6, Object = 7,
  Worker = 8, Manifest = 9,
};

// The kind's own directive ("script-src", ...), which refusals name.
std::string_view directive_name(Kind kind);

struct Allow { bool operator==(const Allow&) const = default; };
// An enforcing policy refuses; `directive` is the kind's own directive.
struct Block {
  std::string directive;
  bool operator==(const Block&) const = default;
};
// Only report-only policies refuse.
struct Report {
  std::string directive;
  bool operator==(const Report&) const = default;
};
using Verdict = std::variant<Allow, Block, Report>;

struct Directive {
  std::string name;  // lower-cased
  std::vector<Source> sources;
};

struct Policy {
  std::vector<Directive> directives;  // in text order, each name once
  bool report_only = false;

  // Never fails: every text gives a policy.
  static Policy parse(std::string_view text, bool report_only);

  // The sources of the first directive of the kind's fallback chain present.
  const std::vector<Source>* governing(Kind kind) const;

  Verdict allows_load(Kind kind, const core_url::Url& url, const core_url::Url& document) const;
  Verdict allows_inline(Kind kind, std::optional<std::string_view> nonce,
                        std::optional<std::string_view> hash) const;
};

// Policies in push order; an empty set allows everything. The first Block wins;
// otherwise the last Report is returned; otherwise Allow.
struct PolicySet {
  std::vector<Policy> policies;

  void push(Policy policy);
  Verdict allows_load(Kind kind, const core_url::Url& url, const core_url::Url& document) const;
  Verdict allows_inline(Kind kind, std::optional<std::string_view> nonce,
                        std::optional<std::string_view> hash) const;
};

// One whitespace-free token; every token gives a source.
Source parse_source(std::string_view token);

bool source_matches_url(const Source& source, const core_url::Url& url,
                        const core_url::Url& document);

// "80" for http and ws, "443" for https and wss, "21" for ftp, else empty.
std::string default_port(std::string_view scheme);

}  // namespace core_security::csp
