/*
 * Builds an index of network rules and answers requests from it. Building parses the lines, counts
 * how often each token occurs across the patterns, and files each rule once, under its rarest
 * token or in a generic list if it has none. A check lowers and tokenizes the URL, tries the
 * exceptions and then the block rules, and fully tests the candidates it finds. Patterns and URLs
 * go through the same tokenizer, and a filed rule is reached only through an equal token, so a
 * change to the tokenizer affects both sides.
 */
#include "core_adblock/engine.h"

#include <utility>

#include "core_base/text.h"
#include "list_lines.h"

namespace core_adblock::engine {

namespace {

bool is_token_byte(unsigned char b) { return core_base::is_ascii_alnum(b) || b == '%'; }

// Comments, list headers and element-hiding lines are not network rules, so they are dropped
// before parsing and do not raise `skipped`.
bool is_passed_over(std::string_view line) {
  return line.empty() || line[0] == '!' || line[0] == '[' || line.find("##") != std::string_view::npos ||
         line.find("#@#") != std::string_view::npos || line.find("#?#") != std::string_view::npos;
}

// The rarest token of a pattern; the first in the pattern on equal counts.
std::string_view rarest_token(std::span<const std::string_view> tokens,
                              const std::unordered_map<std::string_view, std::size_t>& freq) {
  // Needs at least one token, and each must be in `freq`, or at() throws. With counts ads 40,
  // example 1200 and banner 40, the result is "ads": the strict comparison below keeps the earlier
  // of two equals.
  std::string_view best = tokens[0];
  std::size_t best_count = freq.at(best);
  for (std::string_view t : tokens.subspan(1)) {
    std::size_t c = freq.at(t);
    if (c < best_count) {
      best = t;
      best_count = c;
    }
  }
  return best;
}

bool applies(const NetworkRule& r, const RequestView& q, Want want) {
  if (want == Want::Important && !r.options.important) return false;
  return r.options_apply(q.type, q.third_party, q.page_host) && r.matches_url(q.url, q.host);
}

}  // namespace

void Index::insert(std::string_view token, NetworkRule rule) {
  // The transparent hash allows a lookup by view; a string is built only when the token is new.
  auto it = map.find(token);
  if (it == map.end()) it = map.emplace(std::string(token), std::vector<NetworkRule>{}).first;
  it->second.push_back(std::move(rule));
}

const std::vector<NetworkRule>* Index::find(std::string_view token) const {
  auto it = map.find(token);
  return it == map.end() ? nullptr : &it->second;
}

std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    // A "%" can continue a token but not start one, so "%2fads" gives "2fads".
    if (!core_base::is_ascii_alnum(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_token_byte(static_cast<unsigned char>(text[i]))) ++i;
    // Shorter runs are dropped: "/js/banner42" gives just "banner42". The slices point into
    // `text`, which must outlive them.
    if (i - start >= 3) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::string host_of(std::string_view url) {
  std::string_view s = url;
  if (std::size_t p = s.find("://"); p != std::string_view::npos) s.remove_prefix(p + 3);
  if (std::size_t p = s.find_first_of("/?#"); p != std::string_view::npos) s = s.substr(0, p);
  if (std::size_t p = s.rfind('@'); p != std::string_view::npos) s.remove_prefix(p + 1);
  // Only an all-digit tail counts as a port, so "[::1]" stays whole, its tail being "1]", while
  // "[::1]:80" loses ":80".
  if (std::size_t p = s.rfind(':'); p != std::string_view::npos && p + 1 < s.size()) {
    bool digits = true;
    for (char c : s.substr(p + 1)) digits = digits && core_base::is_ascii_digit(c);
    if (digits) s = s.substr(0, p);
  }
  return std::string(s);
}

bool is_third_party(std::string_view request_host, std::string_view page_host) {
  // With no page host to compare, a request counts as third-party unless its own host is empty or
  // ends with a dot.
  if (page_host.empty()) return !(request_host.empty() || request_host.ends_with('.'));
  return !(rule::is_same_or_subdomain(request_host, page_host) ||
           rule::is_same_or_subdomain(page_host, request_host));
}

Engine Engine::from_lists(std::span<const std::string> lists) {
  std::vector<std::string_view> views(lists.begin(), lists.end());
  return from_lists(std::span<const std::string_view>(views));
}

Engine Engine::from_lists(std::span<const std::string_view> lists) {
  Engine engine;
  std::vector<NetworkRule> rules;
  for_each_line(lists, [&](std::string_view line) {
    if (is_passed_over(line)) return;
    auto rule = NetworkRule::parse(line);
    if (!rule || rule->options.elemhide) {
      ++engine.skipped;
      return;
    }
    rules.push_back(std::move(*rule));
  });
  engine.rule_count = rules.size();

  std::vector<std::vector<std::string_view>> rule_tokens;
  rule_tokens.reserve(rules.size());
  std::unordered_map<std::string_view, std::size_t> freq;
  for (const NetworkRule& r : rules) {
    rule_tokens.push_back(tokenize(r.pattern));
    // Block and exception rules share these counts, and a token repeated within one pattern is
    // counted each time.
    for (std::string_view t : rule_tokens.back()) ++freq[t];
  }
  // The tokens and the frequency table view into the rules' patterns, so every
  // filing token is chosen (and copied) before any rule is moved into the index.
  std::vector<std::string> filing(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (!rule_tokens[i].empty()) filing[i] = std::string(rarest_token(rule_tokens[i], freq));
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const bool exception = rules[i].exception;
    if (filing[i].empty())
      (exception ? engine.generic_exceptions : engine.generic_blocks).push_back(std::move(rules[i]));
    else
      (exception ? engine.exceptions : engine.blocks).insert(filing[i], std::move(rules[i]));
  }
  return engine;
}

const NetworkRule* Engine::first_match(const Index& index, const std::vector<NetworkRule>& generic,
                                       const RequestView& request, Want want) {
  if (!request.tokens.empty() && !index.empty()) {
    // Candidates come in the order of the URL's tokens, so the rule returned need not be the
    // earliest in the lists. The pointer refers into the index or the generic list and holds only
    // while these are unchanged.
    for (std::string_view token : request.tokens) {
      const std::vector<NetworkRule>* list = index.find(token);
      if (!list) continue;
      for (const NetworkRule& r : *list)
        if (applies(r, request, want)) return &r;
    }
  }
  for (const NetworkRule& r : generic)
    if (applies(r, request, want)) return &r;
  return nullptr;
}

Decision Engine::check(std::string_view url_text, std::string_view page_host_text, std::uint8_t type) const {
  const std::string url = core_base::to_ascii_lower(url_text);
  const std::string host = host_of(url);
  const std::string page_host = core_base::to_ascii_lower(page_host_text);
  // The tokens are slices of `url`, and the request below holds views of these locals, so they
  // must stay alive and unmodified until the matching is done.
  const std::vector<std::string_view> tokens = tokenize(url);
  const RequestView request{url, host, tokens, type, is_third_party(host, page_host), page_host};

  if (const NetworkRule* allow = first_match(exceptions, generic_exceptions, request)) {
    // An important block rule beats the exception, wherever it stands among
    // the applying block rules (not only when it is the first of them).
    if (const NetworkRule* block = first_match(blocks, generic_blocks, request, Want::Important))
      return Blocked{block->text};
    return Allowed{allow->text};
  }
  // Reached only when no exception applies; `important` then makes no difference, and the first
  // applying block rule is reported.
  if (const NetworkRule* block = first_match(blocks, generic_blocks, request)) return Blocked{block->text};
  return NoMatch{};
}

}  // namespace core_adblock::engine
