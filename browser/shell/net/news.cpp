// The feed commands' bodies and the usage report.
#include "browser_lib/net/news.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "browser_lib/net/updates.h"

namespace browser_lib::news {
namespace {

// Decodes one UTF-8 scalar at `at`; an invalid byte reads as itself (U+FFFD
// would change the text) and advances one byte.
std::size_t next_scalar(std::string_view s, std::size_t at, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || at + len > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(s[at + k]);
    if ((cont & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  out = c;
  return len;
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// An ASCII character strip_html keeps as it is: not a tag bracket, not white space.
bool plain_ascii(unsigned char c) { return c > 0x20 && c < 0x80 && c != '<' && c != '>'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `pattern` (lowercase) next occurs in `text` from `from`, ASCII
// letters compared without case.
std::size_t find_lower(std::string_view text, std::string_view pattern, std::size_t from) {
  if (pattern.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = from; at + pattern.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < pattern.size() && lower(text[at + k]) == pattern[k]) ++k;
    if (k == pattern.size()) return at;
  }
  return std::string_view::npos;
}

// The first <img tag's src (or data-src) beginning "http"; tags and the
// attribute name are found without case, as in a lowercased copy.
std::optional<std::string> image_in_markup(std::string_view text) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = text.find('<', pos);
    while (start != std::string_view::npos && find_lower(text.substr(start, 4), "<img", 0) != 0)
      start = text.find('<', start + 1);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find('>', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view tag = text.substr(start, end - start);
    const std::size_t src = find_lower(tag, "src=", 0);
    if (src != std::string_view::npos) {
      std::size_t v = src + 4;
      std::optional<std::string_view> value;
      if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
        const std::size_t close = tag.find(tag[v], v + 1);
        if (close != std::string_view::npos) value = tag.substr(v + 1, close - v - 1);
      } else {
        std::size_t stop = v;
        while (stop < tag.size() && tag[stop] != ' ' && tag[stop] != '>') ++stop;
        if (stop > v) value = tag.substr(v, stop - v);
      }
      if (value && value->starts_with("http")) return std::string(*value);
    }
    pos = end;
  }
}

}  // namespace

std::string provisional_source(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, std::min(rest.find('/'), rest.find("://")));
  return std::string(rest);
}

std::string strip_html(std::string_view text) {
  constexpr std::size_t LIMIT = 280;
  // The text kept is never longer than the text read (a run of white space
  // becomes one space), nor than LIMIT scalars of four bytes.
  std::string out;
  out.resize_and_overwrite(std::min(text.size(), LIMIT * 4), [&](char* buffer, std::size_t) {
    std::size_t written = 0, kept = 0;  // bytes and characters in `buffer`
    bool inside = false, pending_space = false;
    for (std::size_t at = 0; at < text.size() && kept < LIMIT;) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (inside && byte != '<' && byte != '>') {
        // Inside a tag nothing is kept up to the next "<" or ">" (no byte
        // of a longer scalar is one of them).
        while (at < text.size() && text[at] != '<' && text[at] != '>') ++at;
        continue;
      }
      if (byte < 0x80) {
        if (byte == '<' || byte == '>') {
          inside = byte == '<';
          ++at;
          continue;
        }
        if ((byte >= 0x09 && byte <= 0x0D) || byte == 0x20) {
          pending_space = written != 0;
          ++at;
          continue;
        }
        if (pending_space) {
          buffer[written++] = ' ';
          pending_space = false;
          if (++kept == LIMIT) break;
        }
        // The run of plain ASCII characters from here, copied at once.
        std::size_t end = at + 1;
        const std::size_t stop = std::min(text.size(), at + (LIMIT - kept));
        while (end < stop && plain_ascii(static_cast<unsigned char>(text[end]))) ++end;
        text.copy(buffer + written, end - at, at);
        written += end - at;
        kept += end - at;
        at = end;
        continue;
      }
      char32_t c;
      const std::size_t len = next_scalar(text, at, c);
      const std::size_t start = at;
      at += len;
      if (inside) continue;
      if (white_space(c)) {
        pending_space = written != 0;
        continue;
      }
      if (pending_space) {
        buffer[written++] = ' ';
        pending_space = false;
        if (++kept == LIMIT) break;
      }
      text.copy(buffer + written, len, start);
      written += len;
      ++kept;
    }
    return written;
  });
  return out;
}

std::optional<std::string> extract_image(const Entry& entry) {
  for (const auto& object : entry.media) {
    for (const auto& content : object.contents) {
      if (content.type && !content.type->starts_with("image")) continue;
      if (!content.url) continue;
      return *content.url;
    }
    if (!object.thumbnails.empty()) return object.thumbnails.front();
  }
  for (const auto& link : entry.links)
    if (link.rel == "enclosure" && link.type && link.type->starts_with("image/")) return link.href;
  if (entry.content) return image_in_markup(*entry.content);
  if (entry.summary) return image_in_markup(*entry.summary);
  return std::nullopt;
}

std::vector<FeedItem> feed_items(const Feed& feed, const std::string& source) {
  std::vector<FeedItem> items;
  const std::size_t n = std::min(feed.entries.size(), MAX_ENTRIES);
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& entry = feed.entries[i];
    if (entry.links.empty() || !entry.title || entry.title->empty()) continue;
    FeedItem item;
    item.url = entry.links.front().href;
    item.title = *entry.title;
    item.image = extract_image(entry);
    if (entry.summary) item.summary = strip_html(*entry.summary);
    else if (entry.content) item.summary = strip_html(*entry.content);
    item.published = entry.published ? entry.published : entry.updated;
    item.source = source;
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// The result for `url` from its fetched response (or the failure before it).
FeedResult feed_result(const std::string& url, std::expected<Response, HttpError> response) {
  FeedResult result;
  result.source = provisional_source(url);
  if (!response) {
    result.error = (response.error().reading ? "read failed: " : "fetch failed: ") + response.error().message;
    return result;
  }
  auto feed = parse_owned_feed(std::move(response->body), MAX_ENTRIES);
  if (!feed) {
    result.error = "parse failed: " + feed.error();
    return result;
  }
  if (feed->title) result.source = *feed->title;
  result.items = feed_items(*feed, result.source);
  return result;
}

FeedResult failed_client(const std::string& url, const std::string& why) {
  FeedResult result;
  result.source = provisional_source(url);
  result.error = "fetch failed: " + why;
  return result;
}

}  // namespace

FeedResult fetch_one(const std::string& url) {
  auto http = client();
  if (!http) return failed_client(url, http.error());
  return feed_result(url, http->get(url, FEED_BODY_LIMIT));
}

FeedResult fetch_feed(const std::string& url) { return fetch_one(url); }

std::vector<FeedItem> fetch_feeds(const std::vector<std::string>& urls) {
  // Every feed gets its own client; all requests are in flight together on
  // this thread, and each body is parsed as soon as it is whole, while the
  // others are still arriving.
  std::vector<FeedResult> results(urls.size());
  std::vector<Client> clients;
  std::vector<std::string> fetched_urls;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto http = client();
    if (!http) {
      results[i] = failed_client(urls[i], http.error());
      continue;
    }
    clients.push_back(std::move(*http));
    fetched_urls.push_back(urls[i]);
    positions.push_back(i);
  }
  Client::get_all(clients, fetched_urls, FEED_BODY_LIMIT,
                  [&](std::size_t k, std::expected<Response, HttpError> response) {
                    results[positions[k]] = feed_result(fetched_urls[k], std::move(response));
                  });

  std::vector<FeedItem> items;
  std::size_t total = 0;
  for (const auto& result : results) total += result.items.size();
  items.reserve(total);
  for (auto& result : results)
    for (auto& item : result.items) items.push_back(std::move(item));
  std::stable_sort(items.begin(), items.end(), [](const FeedItem& a, const FeedItem& b) {
    return a.published.value_or(0) > b.published.value_or(0);
  });
  return items;
}

namespace {

// What append_string does with each byte: 0 copy, 1 escape, 2 not ASCII.
constexpr std::array<unsigned char, 256> JSON_BYTE = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 0x20; ++c) kinds[static_cast<std::size_t>(c)] = 1;
  kinds['"'] = kinds['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) kinds[static_cast<std::size_t>(c)] = 2;
  return kinds;
}();

// A JSON string as nlohmann's compact dump writes it with bad UTF-8 replaced:
// quote, backslash and control characters escaped, everything else as is.
void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string repaired;
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned char kind = JSON_BYTE[c];
    if (kind == 0) continue;
    if (kind == 2) {
      // From the first byte that is not ASCII on, the text is read with its
      // bad sequences replaced (a byte of a longer scalar never needs escaping).
      if (repaired.empty()) {
        repaired = updates::lossy_utf8(text.substr(i));
        out.append(text, plain, i - plain);
        text = repaired;
        i = 0;
        plain = 0;
      }
      continue;
    }
    out.append(text, plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_item(std::string& out, const FeedItem& item) {
  out += "{\"title\":";
  append_string(out, item.title);
  out += ",\"url\":";
  append_string(out, item.url);
  out += ",\"summary\":";
  append_string(out, item.summary);
  out += ",\"source\":";
  append_string(out, item.source);
  out += ",\"published\":";
  if (item.published) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *item.published).ptr;
    out.append(digits, end);
  } else {
    out += "null";
  }
  out += ",\"image\":";
  if (item.image) append_string(out, *item.image);
  else out += "null";
  out += '}';
}

}  // namespace

void append_json(std::string& out, const std::vector<FeedItem>& items) {
  std::size_t size = 2;
  for (const auto& item : items)
    size += 80 + item.title.size() + item.url.size() + item.summary.size() + item.source.size() +
            (item.image ? item.image->size() : 0);
  out.reserve(out.size() + size);
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append_item(out, items[i]);
  }
  out += ']';
}

void append_json(std::string& out, const FeedResult& result) {
  out += "{\"source\":";
  append_string(out, result.source);
  out += ",\"items\":";
  append_json(out, result.items);
  out += ",\"error\":";
  if (result.error) append_string(out, *result.error);
  else out += "null";
  out += '}';
}

std::string report_body(const nlohmann::ordered_json& payload) {
  // nlohmann::json keeps object members in a std::map: ascending byte order.
  const nlohmann::json sorted = nlohmann::json::parse(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> report_browser_stats(const nlohmann::ordered_json& payload) {
  const std::string body = report_body(payload);
  auto http = client();
  if (!http) return std::unexpected(http.error());
  auto sent = http->post(site() + "/api/browser/track/", "application/json", body);
  if (!sent) return std::unexpected(sent.error().message);
  return {};
}

}  // namespace browser_lib::news
