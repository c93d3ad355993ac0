/*
 * Decides whether a request may go out, by matching filter rules against the page it belongs to,
 * and keeps that page's refusals and allowances. check() tries the environment's host list first,
 * then the installed engine; when no rule decides, the host's DNS aliases may be judged too. One
 * mutex guards the engine and the page states. It is not recursive, so refuse() and
 * count_allowed(), which lock it themselves, must be called with it free. Until install() has run,
 * set_page() changes nothing and the engine is not consulted.
 */
#include "core_net/shields.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "core_adblock/rule.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_net/dns.h"
#include "core_net/load_context.h"

namespace core_net::shields {

namespace {

using core_adblock::engine::Allowed;
using core_adblock::engine::Blocked;
using core_adblock::engine::host_of;

std::mutex SHIELDS_MUTEX;
std::optional<Shields> SHIELDS;  // absent until the first install

constexpr std::string_view HARD_BLOCK_RULE = "$TOLVAR_BLOCK_HOSTS";

// Indexed by the request type number, so the order is fixed: 0 is "script", 9 is "document". The
// last entry also serves numbers past the end.
constexpr std::array<std::string_view, 11> KIND_LABELS = {
    "script", "image", "stylesheet", "xhr", "subdocument", "font", "media", "websocket", "ping", "document", "other"};

struct Extension {
  std::string_view ext;
  std::uint8_t type;
};
// The numbers are indexes into KIND_LABELS. Entries must be lower case, since classify() compares
// them with a lower-cased path.
constexpr std::array<Extension, 30> EXTENSIONS = {{
    {"js", 0},    {"mjs", 0},  {"cjs", 0},   {"png", 1},   {"jpg", 1},  {"gif", 1},   {"svg", 1},  {"ico", 1},
    {"bmp", 1},   {"jpeg", 1}, {"webp", 1},  {"avif", 1},  {"css", 2},  {"ttf", 5},   {"otf", 5},  {"eot", 5},
    {"woff", 5},  {"woff2", 5}, {"mp4", 6},  {"ogg", 6},   {"mp3", 6},  {"m4a", 6},   {"wav", 6},  {"webm", 6},
    {"m3u8", 6},  {"htm", 9},  {"php", 9},   {"asp", 9},   {"html", 9}, {"aspx", 9},
}};

// Tells whether the variable is set to valid UTF-8; what it says does not matter, and other bytes
// count as unset.
bool valid_env(const char* name) {
  const char* value = std::getenv(name);
  return value && core_base::is_valid_utf8(value);
}

bool is_hard_blocked(std::string_view host_text) {
  const std::vector<std::string>& hosts = hard_blocked::list();
  if (hosts.empty()) return false;
  const std::string host = core_base::to_ascii_lower(host_text);
  for (const std::string& h : hosts)
    if (core_adblock::rule::is_same_or_subdomain(host, h)) return true;
  return false;
}

// The page a check or a read acts on, under the lock: the load's own when one
// is given, else the process-wide one; none before install.
PageState* page_of(LoadContext* load) {
  if (!SHIELDS) return nullptr;
  if (load) return &load->shields_page;
  // Shields converts to PageState, so the installed value itself holds the process-wide page, and
  // install() replaces that page along with the engine.
  return &*SHIELDS;
}

// Records a refusal (at most MAX_BLOCKED_RECORDS per page) and returns its message.
std::string refuse(LoadContext* load, const std::string& href, std::string rule, std::optional<std::string_view> alias,
                   std::uint8_t type) {
  // An alias is named in the message: rule "R" reached through "b.test" reads "R (via CNAME
  // b.test)". The caller and the page's record get the same text. Past the record limit the
  // request is still refused, just not recorded.
  std::string message = std::move(rule);
  if (alias) message += " (via CNAME " + std::string(*alias) + ")";
  std::lock_guard lock(SHIELDS_MUTEX);
  PageState* page = page_of(load);
  if (page && page->blocked.size() < PageState::MAX_BLOCKED_RECORDS)
    page->blocked.push_back(BlockedRequest{href, message, std::string(kind_label(type))});
  return message;
}

// Returns the "no refusal" result, so that callers can count and answer in one return.
std::optional<std::string> count_allowed(LoadContext* load) {
  std::lock_guard lock(SHIELDS_MUTEX);
  if (PageState* page = page_of(load)) ++page->allowed;
  return std::nullopt;
}

// Whether the request's aliases are looked up, decided under the lock; takes
// one unit of the page's budget when they are.
bool take_uncloak_turn(PageState& s, const std::string& request_host) {
  // The tests that can say no come before the budget is touched, so a request that needs no lookup
  // costs nothing. A host equal to the page's own is not looked up, nor is one with the same
  // registrable domain.
  if (s.uncloak_budget == 0 || request_host.empty() || s.page_host.empty() || request_host == s.page_host)
    return false;
  if (valid_env("TOLVAR_NO_UNCLOAK")) return false;
  if (core_adblock::rule::registrable_domain(request_host) == core_adblock::rule::registrable_domain(s.page_host))
    return false;
  --s.uncloak_budget;
  return true;
}

// Checks each alias of the request host, without the lock held during DNS.
std::optional<std::string> uncloak(LoadContext* load, const std::string& href, const std::string& page_host,
                                   std::uint8_t type) {
  const std::string request_host = host_of(core_base::to_ascii_lower(href));
  for (const std::string& alias : dns::cname_chain(request_host)) {
    const std::string url = alias_url(href, request_host, alias);
    std::optional<std::string> rule;
    {
      std::lock_guard lock(SHIELDS_MUTEX);
      // The lock was free during the DNS lookup and between aliases, so the installed state is
      // looked at afresh for each alias.
      if (!SHIELDS) continue;
      auto verdict = SHIELDS->engine.check(url, page_host, type);
      // Just a block ends the search; an alias that is allowed or unmatched leaves the next one to
      // be judged. The rule is copied out because refuse() must run after this lock is released.
      if (auto* b = std::get_if<Blocked>(&verdict)) rule = b->rule;
    }
    if (rule) return refuse(load, href, std::move(*rule), alias, type);
  }
  return count_allowed(load);
}

}  // namespace

namespace hard_blocked {

// Leading dots are stripped and pieces left empty are dropped: ".A.test,..,b.test" gives "a.test"
// and "b.test". Lower case matters because is_hard_blocked() lowers the request host before
// comparing.
std::vector<std::string> parse(std::string_view value) {
  std::vector<std::string> hosts;
  for (std::string_view piece : core_adblock::rule::trimmed_pieces(value, ',')) {
    while (piece.starts_with('.')) piece.remove_prefix(1);
    if (!piece.empty()) hosts.push_back(core_base::to_ascii_lower(piece));
  }
  return hosts;
}

// The environment is read once, on the first call; later changes to the variable have no effect.
// The static's initialisation is thread-safe, so no lock is needed.
const std::vector<std::string>& list() {
  static const std::vector<std::string> LIST = [] {
    const char* value = std::getenv("TOLVAR_BLOCK_HOSTS");
    if (!value || !core_base::is_valid_utf8(value)) return std::vector<std::string>{};
    return parse(value);
  }();
  return LIST;
}

}  // namespace hard_blocked

std::string_view kind_label(std::uint8_t type) {
  return type < KIND_LABELS.size() ? KIND_LABELS[type] : KIND_LABELS.back();
}

std::string alias_url(std::string_view href, std::string_view request_host, std::string_view alias) {
  const std::size_t sep = href.find("://");
  if (sep == std::string_view::npos) return std::string(href);
  const std::string_view scheme = href.substr(0, sep);
  const std::string_view rest = href.substr(sep + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = rest.substr(authority_end);
  const std::size_t at = authority.rfind('@');
  const std::string_view userinfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  const std::string_view host_part = authority.substr(userinfo.size());
  std::string_view port;
  const std::size_t n = request_host.size();
  // The port is kept when the host part is the request host, a colon and digits; the kept piece
  // includes the colon. For "a.test:8443" the colon sits at index 6, the length of the host.
  if (host_part.size() > n && host_part[n] == ':' &&
      core_base::eq_ignore_ascii_case(host_part.substr(0, n), request_host)) {
    std::string_view digits = host_part.substr(n + 1);
    bool all_digits = true;
    for (char c : digits) all_digits = all_digits && core_base::is_ascii_digit(c);
    if (all_digits) port = host_part.substr(n);
  }
  std::string out;
  out.reserve(href.size() + alias.size());
  out.append(scheme).append("://").append(userinfo).append(alias).append(port).append(tail);
  return out;
}

// The lists are parsed before the lock is taken, so checks on other threads go on with the old
// engine meanwhile. The counts are read first because the engine is then moved away.
std::pair<std::size_t, std::size_t> install(std::span<const std::string> lists) {
  auto engine = core_adblock::engine::Engine::from_lists(lists);
  const std::pair<std::size_t, std::size_t> counts{engine.rule_count, engine.skipped};
  Shields fresh;
  fresh.engine = std::move(engine);
  std::optional<Shields> previous;  // dropped after the lock is released
  {
    std::lock_guard lock(SHIELDS_MUTEX);
    previous = std::move(SHIELDS);
    SHIELDS = std::move(fresh);
  }
  return counts;
}

void set_enabled(bool enabled) {
  std::lock_guard lock(SHIELDS_MUTEX);
  if (SHIELDS) SHIELDS->enabled = enabled;
}

bool is_enabled() {
  std::lock_guard lock(SHIELDS_MUTEX);
  return SHIELDS && SHIELDS->enabled;
}

// Starts a page afresh: records, allowance count and lookup budget are reset. The host is
// lower-cased because take_uncloak_turn() compares it with a lower-cased request host.
void set_page(const core_url::Url& page) {
  std::string host = core_base::to_ascii_lower(page.hostname());
  std::string href = page.href();
  const auto load = current_load();
  std::lock_guard lock(SHIELDS_MUTEX);
  PageState* state = page_of(load.get());
  if (!state) return;
  state->page_host = std::move(host);
  state->page_url = std::move(href);
  state->blocked.clear();
  state->allowed = 0;
  state->uncloak_budget = PageState::UNCLOAK_BUDGET;
}

std::optional<std::string> check(const core_url::Url& request, std::uint8_t type) {
  // The environment's hosts come first, whatever the state; never recorded or counted.
  if (is_hard_blocked(request.hostname())) return std::string(HARD_BLOCK_RULE);
  const std::string href = request.href();
  // Held for the whole check: the refusal or allowance lands on the page that
  // was judged, even when the thread's load changes meanwhile.
  const auto load = current_load();
  if (load && load->shields_exempt) return std::nullopt;
  enum class Next { Allow, Refuse, Uncloak } next = Next::Allow;
  std::string rule;
  std::string page_host;
  {
    std::lock_guard lock(SHIELDS_MUTEX);
    PageState* page = page_of(load.get());
    // A page implies that SHIELDS is set, so the dereference after it holds. Requests made while
    // disabled, and the page's own URL, pass without being counted.
    if (!page || !SHIELDS->enabled || href == page->page_url) return std::nullopt;
    auto verdict = SHIELDS->engine.check(href, page->page_host, type);
    // An explicit Allowed verdict ends the matter; a request that no rule decided goes on to the
    // alias check, if its turn is granted.
    if (auto* b = std::get_if<Blocked>(&verdict)) {
      next = Next::Refuse;
      rule = std::move(b->rule);
    } else if (!std::holds_alternative<Allowed>(verdict) &&
               take_uncloak_turn(*page, host_of(core_base::to_ascii_lower(href)))) {
      next = Next::Uncloak;
      // Copied, because the aliases are judged after the lock is released and set_page() may
      // change the page by then.
      page_host = page->page_host;
    }
  }
  switch (next) {
    case Next::Refuse:
      return refuse(load.get(), href, std::move(rule), std::nullopt, type);
    case Next::Uncloak:
      return uncloak(load.get(), href, page_host, type);
    case Next::Allow:
      break;
  }
  return count_allowed(load.get());
}

// The path's extension decides first, the Accept header second. "/a.min.js" gives "js", type 0;
// "/v1.2/list" gives "2/list", which matches nothing, so Accept is consulted. Just the start of
// Accept counts: a later "text/html" in the list is not seen.
std::uint8_t classify(const core_url::Url& request, std::string_view accept) {
  const std::string path = core_base::to_ascii_lower(request.pathname());
  if (std::size_t dot = path.rfind('.'); dot != std::string::npos) {
    std::string_view ext = std::string_view(path).substr(dot + 1);
    for (const Extension& e : EXTENSIONS)
      if (e.ext == ext) return e.type;
  }
  if (accept.size() < 6) return core_adblock::rule::TYPE_OTHER;
  if (accept.starts_with("image/")) return core_adblock::rule::TYPE_IMAGE;
  if (accept.size() < 9) return core_adblock::rule::TYPE_OTHER;
  if (accept.starts_with("text/html")) return core_adblock::rule::TYPE_DOCUMENT;
  return core_adblock::rule::TYPE_OTHER;
}

std::pair<std::size_t, std::uint64_t> counts() {
  const auto load = current_load();
  std::lock_guard lock(SHIELDS_MUTEX);
  const PageState* page = page_of(load.get());
  if (!page) return {0, 0};
  return {page->blocked.size(), page->allowed};
}

// Returns a copy made under the lock, so the caller can read it while other requests add records.
std::vector<BlockedRequest> blocked() {
  const auto load = current_load();
  std::lock_guard lock(SHIELDS_MUTEX);
  const PageState* page = page_of(load.get());
  if (!page) return {};
  return page->blocked;
}

}  // namespace core_net::shields
