#include "core_adblock/rule.h"

#include <array>
#include <utility>

#include "core_base/text.h"

namespace core_adblock::rule {

namespace {

struct TypeKeyword {
  std::string_view word;
  std::uint8_t code;
};
constexpr std::array<TypeKeyword, 15> TYPE_KEYWORDS = {{
    {"script", TYPE_SCRIPT},
    {"image", TYPE_IMAGE},
    {"stylesheet", TYPE_STYLESHEET},
    {"css", TYPE_STYLESHEET},
    {"xmlhttprequest", TYPE_XMLHTTPREQUEST},
    {"xhr", TYPE_XMLHTTPREQUEST},
    {"subdocument", TYPE_SUBDOCUMENT},
    {"frame", TYPE_SUBDOCUMENT},
    {"font", TYPE_FONT},
    {"media", TYPE_MEDIA},
    {"websocket", TYPE_WEBSOCKET},
    {"ping", TYPE_PING},
    {"beacon", TYPE_PING},
    {"document", TYPE_DOCUMENT},
    {"other", TYPE_OTHER},
}};

constexpr std::array<std::string_view, 5> ELEMHIDE_KEYWORDS = {
    "elemhide", "ehide", "shide", "generichide", "specifichide"};

// Options read and accepted without effect: the rule stays an ordinary rule.
constexpr std::array<std::string_view, 13> IGNORED_KEYWORDS = {
    "all",   "csp",       "doc",        "popup",         "cname",        "redirect",     "badfilter",
    "match-case", "removeparam", "inline-font", "genericblock", "redirect-rule", "inline-script"};

constexpr std::array<std::string_view, 26> SECOND_LEVEL_SUFFIXES = {
    "org.uk", "gov.uk", "com.au", "net.au", "org.au", "com.br", "com.mx", "com.ar", "com.tr",
    "com.cn", "com.hk", "com.sg", "com.tw", "com.pl", "com.es", "com.pt", "co.uk",  "ac.uk",
    "me.uk",  "co.nz",  "co.za",  "co.jp",  "or.jp",  "ne.jp",  "co.kr",  "co.in"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

// A separator: any byte but an ASCII letter, an ASCII digit, "%", "-", "." and
// "_". Bytes of multi-byte UTF-8 characters are separators.
bool is_separator(unsigned char b) {
  return !(core_base::is_ascii_alnum(b) || b == '%' || b == '-' || b == '.' || b == '_');
}

// The first offset at or after `from` where the part matches; the end of the
// URL when none does and the part begins with "^"; nothing otherwise.
std::optional<std::size_t> search_part(std::string_view part, std::string_view url, std::size_t from) {
  const char first = part[0];
  for (std::size_t at = from; at < url.size(); ++at) {
    if (first != '^') {
      at = url.find(first, at);
      if (at == std::string_view::npos) break;
    }
    if (part_matches_at(part, url, at)) return at;
  }
  if (first == '^') return url.size();
  return std::nullopt;
}

// Walks the parts from `pos`: the part at index `pinned` must match exactly
// there, every later non-empty part is searched for without backtracking, and
// empty parts are skipped.
bool match_from(const std::vector<std::string>& parts, bool end_anchor, std::string_view url,
                std::size_t pos, std::size_t pinned) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) continue;
    if (pos > url.size()) return false;
    if (i == pinned) {
      if (!part_matches_at(part, url, pos)) return false;
    } else {
      auto at = search_part(part, url, pos);
      if (!at) return false;
      pos = *at;
    }
    pos += part.size();  // also past the end when a "^" matched the end
  }
  return !end_anchor || pos == url.size();
}

std::vector<std::string> split_at(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(sep, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

void add_domain_list(std::string_view value, Options& options) {
  for (std::string& item : split_at(value, '|')) {
    if (!item.empty() && item[0] == '~')
      options.not_domains.push_back(core_base::to_ascii_lower(std::string_view(item).substr(1)));
    else
      options.domains.push_back(core_base::to_ascii_lower(item));
  }
}

// One option other than a domain list; false when it is not in the table.
bool add_keyword(std::string_view piece, Options& options) {
  const bool negated = !piece.empty() && piece[0] == '~';
  if (negated) piece.remove_prefix(1);
  if (auto code = type_of_keyword(piece)) {
    (negated ? options.not_types : options.types).push_back(*code);
  } else if (piece == "third-party" || piece == "3p") {
    options.third_party = !negated;
  } else if (piece == "first-party" || piece == "1p") {
    options.third_party = negated;
  } else if (piece == "important") {
    options.important = true;
  } else if (is_one_of(piece, ELEMHIDE_KEYWORDS)) {
    options.elemhide = true;
  } else if (!is_one_of(piece, IGNORED_KEYWORDS)) {
    return false;
  }
  return true;
}

bool has_cosmetic_marker(std::string_view line) {
  return line.find("##") != std::string_view::npos || line.find("#@#") != std::string_view::npos ||
         line.find("#?#") != std::string_view::npos;
}

}  // namespace

bool part_matches_at(std::string_view part, std::string_view url, std::size_t at) {
  for (std::size_t j = 0; j < part.size(); ++j) {
    std::size_t i = at + j;
    if (part[j] == '^') {
      if (i >= url.size()) return true;
      if (!is_separator(static_cast<unsigned char>(url[i]))) return false;
    } else if (i >= url.size() || url[i] != part[j]) {
      return false;
    }
  }
  return true;
}

std::vector<std::string_view> trimmed_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(core_base::trim_white_space(text.substr(start, end - start)));
    if (end == text.size()) return pieces;
    start = end + 1;
  }
}

std::optional<std::uint8_t> type_of_keyword(std::string_view keyword) {
  for (const TypeKeyword& k : TYPE_KEYWORDS)
    if (k.word == keyword) return k.code;
  return std::nullopt;
}

bool is_same_or_subdomain(std::string_view host, std::string_view domain) {
  if (host.size() == domain.size()) return host == domain;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::optional<Options> parse_options(std::string_view text) {
  Options options;
  for (std::string_view piece : trimmed_pieces(text, ',')) {
    if (piece.empty()) continue;
    if (piece.size() >= 7 && piece.starts_with("domain="))
      add_domain_list(piece.substr(7), options);
    else if (!add_keyword(piece, options))
      return std::nullopt;
  }
  return options;
}

std::optional<NetworkRule> NetworkRule::parse(std::string_view line) {
  std::string_view trimmed = core_base::trim_white_space(line);
  if (trimmed.empty() || trimmed[0] == '!' || trimmed[0] == '[' || has_cosmetic_marker(trimmed))
    return std::nullopt;
  NetworkRule rule;
  rule.text = std::string(trimmed);
  std::string_view body = trimmed;
  if (body.size() > 1 && body.starts_with("@@")) {
    rule.exception = true;
    body.remove_prefix(2);
  }
  std::string_view pattern = body;
  std::size_t dollar = body.rfind('$');
  if (dollar != std::string_view::npos && dollar > 0) {
    auto options = parse_options(body.substr(dollar + 1));
    if (!options) return std::nullopt;
    rule.options = std::move(*options);
    pattern = body.substr(0, dollar);
  }
  if (pattern.empty()) return std::nullopt;
  if (pattern.size() >= 3 && pattern.front() == '/' && pattern.back() == '/') return std::nullopt;
  if (pattern.size() >= 2 && pattern.starts_with("||")) {
    rule.anchor = Anchor::Host;
    pattern.remove_prefix(2);
  } else if (pattern.starts_with('|')) {
    rule.anchor = Anchor::Start;
    pattern.remove_prefix(1);
  }
  if (pattern.empty()) return std::nullopt;
  if (pattern.back() == '|') {
    if (pattern.size() == 1) return std::nullopt;
    rule.end_anchor = true;
    pattern.remove_suffix(1);
  }
  rule.pattern = core_base::to_ascii_lower(pattern);
  rule.parts = split_at(rule.pattern, '*');
  return rule;
}

bool NetworkRule::options_apply(std::uint8_t type, bool third_party, std::string_view page_host) const {
  const Options& o = options;
  auto has = [](const std::vector<std::uint8_t>& codes, std::uint8_t c) {
    for (std::uint8_t x : codes)
      if (x == c) return true;
    return false;
  };
  if (!o.types.empty() && !has(o.types, type)) return false;
  if (has(o.not_types, type)) return false;
  if (o.third_party && *o.third_party != third_party) return false;
  for (const std::string& d : o.not_domains)
    if (is_same_or_subdomain(page_host, d)) return false;
  if (o.domains.empty()) return true;
  for (const std::string& d : o.domains)
    if (is_same_or_subdomain(page_host, d)) return true;
  return false;
}

bool NetworkRule::match_parts_at(std::string_view url, std::size_t start) const {
  return match_from(parts, end_anchor, url, start, 0);
}

bool NetworkRule::matches_url(std::string_view url, std::string_view host) const {
  switch (anchor) {
    case Anchor::Start:
      return match_parts_at(url, 0);
    case Anchor::Host: {
      std::size_t at = url.find(host);
      if (at == std::string_view::npos) return false;
      if (match_parts_at(url, at)) return true;
      for (std::size_t i = 0; i < host.size(); ++i)
        if (host[i] == '.' && match_parts_at(url, at + i + 1)) return true;
      return false;
    }
    case Anchor::None:
      break;
  }
  // Candidates are the positions where the first part matches. An empty first
  // part (a leading "*") matches everywhere; the later part is then searched
  // from each position, so only the positions where the first non-empty part
  // itself matches give different outcomes.
  std::size_t first = 0;
  while (first < parts.size() && parts[first].empty()) ++first;
  if (first == parts.size()) return true;  // only stars: the empty part matches at the end too
  const std::string& part = parts[first];
  // A pinned first part is tried at the URL's own bytes only: at the end of the
  // URL a leading "^" would match with nothing compared, so a rule such as
  // "^ads^" would match every URL. A searched part (after a leading "*") keeps
  // its match at the end.
  const std::size_t last = first == 0 ? url.size() : url.size() + 1;
  for (std::size_t at = 0; at < last; ++at) {
    if (part[0] != '^') {
      at = url.find(part[0], at);
      if (at == std::string_view::npos) return false;
    }
    if (!part_matches_at(part, url, at)) continue;
    if (match_from(parts, end_anchor, url, at, first)) return true;
  }
  return false;
}

std::string registrable_domain(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    if (end > start) labels.push_back(host.substr(start, end - start));
    start = end + 1;
  }
  if (labels.size() <= 2) return std::string(host);
  const std::size_t n = labels.size();
  std::string last_two = std::string(labels[n - 2]) + "." + std::string(labels[n - 1]);
  if (!is_one_of(last_two, SECOND_LEVEL_SUFFIXES)) return last_two;
  if (n == 3) return std::string(host);
  return std::string(labels[n - 3]) + "." + last_two;
}

}  // namespace core_adblock::rule
