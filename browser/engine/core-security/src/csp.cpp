// Content Security Policy Level 3 (reduced): 2.2 policy parsing, 2.3.1 source
// lists, 6.7.2.2 effective directive fallback, 6.7.2 source matching.
#include "core_security/csp.h"

#include <algorithm>
#include <array>

#include "core_base/text.h"

namespace core_security::csp {
namespace {

bool is_space(char c) {
  // CSP's ASCII white space (vertical tab is not white space here).
  return core_base::is_ascii_whitespace(static_cast<unsigned char>(c));
}

// `own` is the name that refusals report, while `chain` lists the directives to look up, most
// specific first. Unused places in `chain` stay empty, and `chain_length` keeps the lookup away
// from them.
struct KindInfo {
  std::string_view own;
  std::array<std::string_view, 4> chain;
  std::size_t chain_length;
};

const KindInfo& kind_info(Kind kind) {
  // Rows stand in the numeric order of Kind because the value is used directly as the index; a new
  // kind needs its row at the same position.
  static const std::array<KindInfo, 10> TABLE = {{
      {"script-src", {"script-src", "default-src"}, 2},
      {"style-src", {"style-src", "default-src"}, 2},
      {"img-src", {"img-src", "default-src"}, 2},
      {"font-src", {"font-src", "default-src"}, 2},
      {"connect-src", {"connect-src", "default-src"}, 2},
      {"media-src", {"media-src", "default-src"}, 2},
      {"frame-src", {"frame-src", "child-src", "default-src"}, 3},
      {"object-src", {"object-src", "default-src"}, 2},
      {"worker-src", {"worker-src", "child-src", "script-src", "default-src"}, 4},
      {"manifest-src", {"manifest-src", "default-src"}, 2},
  }};
  // A value outside the table is treated as row 0, the script row, so the index stays in bounds.
  return TABLE[static_cast<std::size_t>(kind) < TABLE.size() ? static_cast<std::size_t>(kind) : 0];
}

// Names the kind's own directive even when a fallback decided: an image refused through
// default-src is reported as "img-src".
Verdict refusal(const Policy& policy, Kind kind) {
  std::string name(directive_name(kind));
  if (policy.report_only) return Report{std::move(name)};
  return Block{std::move(name)};
}

std::string_view trim_apostrophes(std::string_view s) {
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return s;
}

Source parse_host_source(const std::string& lower) {
  Source::Host out;
  std::string_view rest = lower;
  if (std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
    out.scheme = std::string(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    out.path = std::string(rest.substr(slash));
    rest = rest.substr(0, slash);
  }
  // The path is already gone, so a colon inside it cannot be taken for the port separator.
  std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    bool digits = !port.empty() && std::all_of(port.begin(), port.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
    // Only "*" or digits count as a port; otherwise the colon stays in the host. This keeps
    // "[::1]" whole, since the text after its last colon is "1]".
    if (port == "*" || digits) {
      out.port = std::string(port);
      rest = rest.substr(0, colon);
    }
  }
  out.host = std::string(rest);
  return Source{std::move(out)};
}

bool host_matches(const Source::Host& source, const core_url::Url& url,
                  const core_url::Url& document) {
  // A source without a scheme takes the document's scheme, with one exception: an http document
  // may also load over https.
  if (source.scheme) {
    if (url.scheme != *source.scheme) return false;
  } else if (url.scheme != document.scheme &&
             !(document.scheme == "http" && url.scheme == "https")) {
    return false;
  }
  const std::string host = core_base::to_ascii_lower(url.hostname());
  if (source.host != "*") {
    if (source.host.size() > 1 && source.host.starts_with("*.")) {
      // The dot stays in the suffix, so "*.a.com" matches "x.a.com" but neither "a.com" nor
      // "xa.com".
      std::string_view suffix = std::string_view(source.host).substr(1);  // ".domain"
      if (!host.ends_with(suffix)) return false;
    } else if (host != source.host) {
      return false;
    }
  }
  // A URL without an explicit port is compared by its scheme's default. A source without a port
  // then accepts only that default: "a.com" matches https on 443 but not on 8443.
  const std::string effective_port = url.port ? std::to_string(*url.port) : default_port(url.scheme);
  if (!source.port) {
    if (effective_port != default_port(url.scheme)) return false;
  } else if (*source.port != "*" && *source.port != effective_port) {
    return false;
  }
  if (source.path) {
    const std::string path = url.pathname();
    // A path ending in a slash covers everything below it, so "/js/" matches "/js/a.js"; without
    // the slash, "/js" matches only "/js" itself.
    if (source.path->ends_with('/')) return path.starts_with(*source.path);
    return path == *source.path;
  }
  return true;
}

bool governs_any_nonce_or_hash(const std::vector<Source>& list) {
  return std::any_of(list.begin(), list.end(), [](const Source& s) {
    return s.is<Source::Nonce>() || s.is<Source::Hash>();
  });
}

}  // namespace

std::string_view directive_name(Kind kind) { return kind_info(kind).own; }

std::string default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// Tries the fixed keywords first, then nonces, hashes and schemes, and leaves the rest to
// parse_host_source. Matching uses the lower-cased copy, but nonce and hash text is cut from the
// original token to keep its letter case.
Source parse_source(std::string_view token) {
  const std::string lower = core_base::to_ascii_lower(token);
  if (lower == "*") return Source{Source::Wildcard{}};
  if (lower == "'none'") return Source{Source::None{}};
  if (lower == "'self'") return Source{Source::Self{}};
  if (lower == "'unsafe-inline'") return Source{Source::UnsafeInline{}};
  if (lower == "'unsafe-eval'") return Source{Source::UnsafeEval{}};
  if (lower == "'strict-dynamic'") return Source{Source::StrictDynamic{}};
  if (lower.starts_with("'nonce-")) {
    // Seven is the length of "'nonce-" with its opening apostrophe, so "'nonce-AbC'" yields "AbC".
    std::string_view value = token.substr(7);
    while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
    return Source{Source::Nonce{std::string(value)}};
  }
  if (lower.starts_with("'sha256-") || lower.starts_with("'sha384-") ||
      lower.starts_with("'sha512-"))
    return Source{Source::Hash{std::string(trim_apostrophes(token))}};
  // "https:" becomes the scheme "https". A lone colon or a token containing a slash goes on to the
  // host parser.
  if (lower.size() > 1 && lower.back() == ':' && lower.find('/') == std::string::npos)
    return Source{Source::Scheme{lower.substr(0, lower.size() - 1)}};
  return parse_host_source(lower);
}

bool source_matches_url(const Source& source, const core_url::Url& url,
                        const core_url::Url& document) {
  if (source.is<Source::Self>()) {
    // The scheme must be identical here; the step from http to https that host_matches grants does
    // not apply.
    return url.scheme == document.scheme && url.hostname() == document.hostname() &&
           url.port == document.port;
  }
  if (const auto* scheme = std::get_if<Source::Scheme>(&source.value)) return url.scheme == scheme->scheme;
  // Even "*" leaves these three schemes out; a policy must list them as scheme sources, such as
  // "data:".
  if (source.is<Source::Wildcard>())
    return url.scheme != "data" && url.scheme != "blob" && url.scheme != "filesystem";
  if (const auto* host = std::get_if<Source::Host>(&source.value))
    return host_matches(*host, url, document);
  // The remaining kinds match no URL. 'none' therefore refuses by matching nothing, and has no
  // effect beside other sources in the same list.
  return false;
}

Policy Policy::parse(std::string_view text, bool report_only) {
  Policy policy;
  policy.report_only = report_only;
  std::size_t start = 0;
  // Equality is allowed so that a text ending in ";" gets one last, empty pass. When no semicolon
  // is left, `semi` is the size and `start` moves past it, which ends the loop.
  while (start <= text.size()) {
    std::size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) semi = text.size();
    std::string_view piece = core_base::trim_white_space(text.substr(start, semi - start));
    // This must come before the `continue` statements below, or a skipped piece would be read
    // again forever.
    start = semi + 1;
    if (piece.empty()) continue;
    std::size_t name_end = 0;
    while (name_end < piece.size() && !is_space(piece[name_end])) ++name_end;
    std::string name = core_base::to_ascii_lower(piece.substr(0, name_end));
    bool seen = std::any_of(policy.directives.begin(), policy.directives.end(),
                            [&](const Directive& d) { return d.name == name; });
    if (seen) continue;  // the first directive of a name wins
    // A directive without sources is still stored. Its empty list matches nothing, so it refuses
    // loads, whereas an absent directive lets the lookup fall through.
    Directive directive{std::move(name), {}};
    std::size_t pos = name_end;
    while (pos < piece.size()) {
      while (pos < piece.size() && is_space(piece[pos])) ++pos;
      std::size_t token_start = pos;
      while (pos < piece.size() && !is_space(piece[pos])) ++pos;
      if (pos > token_start) directive.sources.push_back(parse_source(piece.substr(token_start, pos - token_start)));
    }
    policy.directives.push_back(std::move(directive));
  }
  return policy;
}

// The chain is the outer loop, so its order decides and not the order in the text: for workers,
// child-src beats script-src wherever it stands. The pointer refers into this policy and holds
// only while `directives` is unchanged. Null means that no directive of the chain is present.
const std::vector<Source>* Policy::governing(Kind kind) const {
  const KindInfo& info = kind_info(kind);
  for (std::size_t i = 0; i < info.chain_length; ++i) {
    for (const Directive& directive : directives) {
      if (directive.name == info.chain[i]) return &directive.sources;
    }
  }
  return nullptr;
}

Verdict Policy::allows_load(Kind kind, const core_url::Url& url,
                            const core_url::Url& document) const {
  const std::vector<Source>* list = governing(kind);
  // Null means the policy says nothing about this kind, which allows it; an empty list is not null
  // and goes on to the refusal.
  if (!list) return Allow{};
  for (const Source& source : *list) {
    if (source_matches_url(source, url, document)) return Allow{};
  }
  return refusal(*this, kind);
}

// Looks first for a source matching the given nonce or hash, and considers 'unsafe-inline' only
// afterwards. An absent nonce or hash never matches.
Verdict Policy::allows_inline(Kind kind, std::optional<std::string_view> nonce,
                              std::optional<std::string_view> hash) const {
  const std::vector<Source>* list = governing(kind);
  if (!list) return Allow{};
  const std::string lowered_hash = hash ? core_base::to_ascii_lower(*hash) : std::string();
  for (const Source& source : *list) {
    const auto* n = std::get_if<Source::Nonce>(&source.value);
    if (nonce && n && n->value == *nonce) return Allow{};
    const auto* h = std::get_if<Source::Hash>(&source.value);
    if (hash && h && core_base::to_ascii_lower(h->text) == lowered_hash) return Allow{};
  }
  // One nonce or hash in the list switches 'unsafe-inline' off: with "'unsafe-inline' 'nonce-x'",
  // a block without a nonce is refused.
  if (!governs_any_nonce_or_hash(*list)) {
    for (const Source& source : *list) {
      if (source.is<Source::UnsafeInline>()) return Allow{};
    }
  }
  return refusal(*this, kind);
}

void PolicySet::push(Policy policy) { policies.push_back(std::move(policy)); }

namespace {

// Asks each policy in turn. A Block ends the search, but a Report must not, since a later policy
// may still block; until then each new Report replaces the one before.
template <typename Ask>
Verdict combine(const std::vector<Policy>& policies, Ask ask) {
  Verdict result = Allow{};
  for (const Policy& policy : policies) {
    Verdict verdict = ask(policy);
    if (std::holds_alternative<Block>(verdict)) return verdict;
    if (std::holds_alternative<Report>(verdict)) result = std::move(verdict);
  }
  return result;
}

}  // namespace

Verdict PolicySet::allows_load(Kind kind, const core_url::Url& url,
                               const core_url::Url& document) const {
  return combine(policies, [&](const Policy& p) { return p.allows_load(kind, url, document); });
}

Verdict PolicySet::allows_inline(Kind kind, std::optional<std::string_view> nonce,
                                 std::optional<std::string_view> hash) const {
  return combine(policies, [&](const Policy& p) { return p.allows_inline(kind, nonce, hash); });
}

}  // namespace core_security::csp
