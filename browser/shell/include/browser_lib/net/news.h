#pragma once
// The news feed reader, the usage report and the shell's one HTTP client.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::news {

struct FeedItem {
  std::string title;
  std::string url;
  std::string summary;
  std::string source;
  std::optional<std::int64_t> published;
  std::optional<std::string> image;
};

// One feed's answer: a failure is reported in `error` ("fetch failed: {e}",
// "read failed: {e}" or "parse failed: {e}"), never as a failed call.
struct FeedResult {
  std::string source;
  std::vector<FeedItem> items;
  std::optional<std::string> error;
};

void to_json(nlohmann::ordered_json& out, const FeedItem& item);
void to_json(nlohmann::ordered_json& out, const FeedResult& result);

// The same JSON as those objects' compact dump, written straight to `out`:
// members in the order above, each bad UTF-8 sequence as U+FFFD.
void append_json(std::string& out, const std::vector<FeedItem>& items);
void append_json(std::string& out, const FeedResult& result);

// ---- The HTTP client --------------------------------------------------------------------

// The product's web site (scheme and host, no trailing "/"): the user agent,
// the usage-report and the update-check addresses are built from it.
std::string site();
void set_site(std::string origin);
// "TolvarBrowser/0.1 (+" + site() + ")".
std::string user_agent();
// Adds PEM root certificates to those compiled in, for every later client
// (test servers only; the shell never calls it).
void add_test_roots(std::string pem);
// The number of compiled-in root certificates.
std::size_t root_count();

inline constexpr std::size_t FEED_BODY_LIMIT = 8u << 20;
inline constexpr std::size_t VERSION_BODY_LIMIT = 1u << 20;

// A failure before the response's final headers arrived (`reading` false), or
// while its body was read.
struct HttpError {
  bool reading = false;
  std::string message;
};

struct Response {
  long status = 0;
  std::string body;
};

struct ClientHandle;
// One request's client: the user agent, 12 seconds for the whole exchange, at
// most 10 redirects, HTTP/1.1, http and https only, the compiled-in roots, the
// proxy variables. Built anew for every request and used once.
class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // GET; a body longer than `limit` bytes fails the read.
  std::expected<Response, HttpError> get(const std::string& url, std::size_t limit);
  // POST with one header of its own; succeeds once the response's headers
  // arrive, without reading its body.
  std::expected<long, HttpError> post(const std::string& url, const std::string& content_type,
                                      const std::string& body);
  // GETs with several clients at once on the calling thread: client i fetches
  // urls[i], all requests in flight together, each with its own limits.
  // `answer(i, response)` is called once for each i, as soon as its exchange
  // ends, while the others go on.
  using Answer = std::function<void(std::size_t, std::expected<Response, HttpError>)>;
  static void get_all(std::vector<Client>& clients, const std::vector<std::string>& urls, std::size_t limit,
                      const Answer& answer);

 private:
  explicit Client(std::unique_ptr<ClientHandle> handle);
  friend std::expected<Client, std::string> client();
  std::unique_ptr<ClientHandle> handle_;
};

// A new client, or the reason it could not be built with its settings.
std::expected<Client, std::string> client();

// ---- Feeds -----------------------------------------------------------------------------

struct Link {
  std::string href;
  std::optional<std::string> rel;
  std::optional<std::string> type;
};
struct MediaContent {
  std::optional<std::string> url;
  std::optional<std::string> type;
};
struct MediaObject {
  std::vector<MediaContent> contents;
  std::vector<std::string> thumbnails;
};
// One parsed entry: the parts the reader uses.
struct Entry {
  std::optional<std::string> title;
  std::vector<Link> links;  // document order
  std::optional<std::string> summary;
  std::optional<std::string> content;  // the content body
  std::vector<MediaObject> media;
  std::optional<std::int64_t> published;  // milliseconds since the epoch
  std::optional<std::int64_t> updated;
};
struct Feed {
  std::optional<std::string> title;
  std::vector<Entry> entries;
};

// RSS 0.9x, 1.0 and 2.0, Atom and JSON Feed 1.0 and 1.1, told apart by content;
// entries after the first `max_entries` are not read.
std::expected<Feed, std::string> parse_feed(std::string_view bytes, std::size_t max_entries = std::numeric_limits<std::size_t>::max());
// The same, parsing a body the caller gives up in place (no copy of it is made).
std::expected<Feed, std::string> parse_owned_feed(std::string&& bytes,
                                                  std::size_t max_entries = std::numeric_limits<std::size_t>::max());
// An RFC 3339 or RFC 822 date read leniently, in milliseconds since the epoch
// (sub-millisecond parts truncated).
std::optional<std::int64_t> parse_date(std::string_view text);

// The name of a feed before its download: after the first "://", up to the
// next "/" or "://"; an address without "://" whole.
std::string provisional_source(std::string_view url);
std::string strip_html(std::string_view text);
std::optional<std::string> extract_image(const Entry& entry);
// The items of a parsed feed: the first MAX_ENTRIES entries, each kept when
// it has a link and a non-empty title.
inline constexpr std::size_t MAX_ENTRIES = 30;
std::vector<FeedItem> feed_items(const Feed& feed, const std::string& source);

FeedResult fetch_one(const std::string& url);
FeedResult fetch_feed(const std::string& url);
// Every feed at once; the items newest first (undated as 0), stable.
std::vector<FeedItem> fetch_feeds(const std::vector<std::string>& urls);

// The payload as compact JSON with every object's keys in ascending byte order.
std::string report_body(const nlohmann::ordered_json& payload);
// POSTs the payload to the site's "/api/browser/track/"; any response succeeds.
std::expected<void, std::string> report_browser_stats(const nlohmann::ordered_json& payload);

}  // namespace browser_lib::news
