#pragma once
// One line of a filter list in the common ad-block syntax, read as a network
// rule, and the test of whether such a rule applies to one request. No state:
// everything is a function of the rule and of the request values passed in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core_adblock::rule {

// Resource-type codes of a request, shared by the whole system.
inline constexpr std::uint8_t TYPE_SCRIPT = 0;
inline constexpr std::uint8_t TYPE_IMAGE = 1;
inline constexpr std::uint8_t TYPE_STYLESHEET = 2;
inline constexpr std::uint8_t TYPE_XMLHTTPREQUEST = 3;
inline constexpr std::uint8_t TYPE_SUBDOCUMENT = 4;
inline constexpr std::uint8_t TYPE_FONT = 5;
inline constexpr std::uint8_t TYPE_MEDIA = 6;
inline constexpr std::uint8_t TYPE_WEBSOCKET = 7;
inline constexpr std::uint8_t TYPE_PING = 8;
inline constexpr std::uint8_t TYPE_DOCUMENT = 9;
inline constexpr std::uint8_t TYPE_OTHER = 10;

// The code an option keyword ("script", "css", "xhr", "frame", "beacon", ...)
// selects, or nothing for a word that names no type.
std::optional<std::uint8_t> type_of_keyword(std::string_view keyword);

enum class Anchor { None, Start, Host };

struct Options {
  std::vector<std::uint8_t> types;      // empty: every type
  std::vector<std::uint8_t> not_types;
  std::vector<std::string> domains;     // lower-cased; empty: every page
  std::vector<std::string> not_domains; // lower-cased
  bool important = false;
  bool elemhide = false;                // an element-hiding exception: the engine discards it
  std::optional<bool> third_party;      // absent: both; true: third-party only; false: first-party only
};

// Reads the text after "$"; nothing when any option is unsupported.
std::optional<Options> parse_options(std::string_view text);

struct NetworkRule {
  std::string pattern;             // without anchors and options, ASCII lower-cased
  Options options;
  std::vector<std::string> parts;  // pattern split at every "*", empty pieces kept
  std::string text;                // the trimmed line as written
  bool exception = false;          // written with a leading "@@"
  bool end_anchor = false;         // the pattern ended with "|"
  Anchor anchor = Anchor::None;

  // Nothing when the line is not a supported network rule.
  static std::optional<NetworkRule> parse(std::string_view line);

  // Whether the options allow the rule for a request of this type, this
  // third-party flag, made by a page of this lower-cased host.
  bool options_apply(std::uint8_t type, bool third_party, std::string_view page_host) const;
  // Whether the pattern matches the lower-cased URL whose host is `host`.
  bool matches_url(std::string_view url, std::string_view host) const;
  // Whether `parts` match from exactly byte offset `start` of the URL.
  bool match_parts_at(std::string_view url, std::size_t start) const;
};

// The registrable domain of a lower-cased host, by a fixed table of 26
// second-level suffixes ("co.uk", "com.au", ...).
std::string registrable_domain(std::string_view host);

// The pieces of `text` between separators, each trimmed of white space (empty
// pieces kept), as used by option texts, domain lists and host lists.
std::vector<std::string_view> trimmed_pieces(std::string_view text, char separator);

// Whether one part of a pattern matches at byte offset `at` of a lower-cased
// URL: bytes equal, "^" facing a separator (any byte but an ASCII letter or
// digit, "%", "-", "." and "_"), and a "^" facing the end of the URL matching
// it with the rest of the part not compared.
bool part_matches_at(std::string_view part, std::string_view url, std::size_t at);

// True when `host` equals `domain` or ends with "." followed by it.
bool is_same_or_subdomain(std::string_view host, std::string_view domain);

}  // namespace core_adblock::rule
