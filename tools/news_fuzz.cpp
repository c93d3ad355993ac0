// news_fuzz: random mutations through the feed reader (RSS, Atom, JSON Feed),
// the entry mapping with strip_html and extract_image, the date reader and the
// update document reader. Anything but a value or an error value aborts
// (sanitizer builds also catch memory faults). strip_html must keep at most
// 280 characters and extract_image only addresses beginning "http" from markup.
// strip_html is also compared with a plain scalar-by-scalar reading, and the
// items' direct JSON writer with the JSON library's dump.
//
//   news_fuzz --mutate SECONDS [FILE...]   mutations of the given feeds, or of built-in ones
//   news_fuzz FILE...                      each file once
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser_lib/net/news.h"
#include "browser_lib/net/updates.h"
#include "fuzz_mutate.h"

namespace {

namespace news = browser_lib::news;

// Ends the process through abort, so a broken rule stops the run just as a crash inside a reader
// would, and callers need no return after it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "news_fuzz: %s\n", what);
  std::abort();
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so C3 A9 gives 1. Stray
// continuation bytes count 0 here but 1 in strip_reference, so on malformed text this count can
// only be lower, and the 280 limit raises no false alarm.
std::size_t scalars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// strip_html read one scalar at a time: an invalid byte counts as one
// character and is kept as it is.
std::string strip_reference(std::string_view text) {
  const auto space = [](char32_t c) {
    // Tested on the decoded scalar: C2 85 is a space, while a lone byte 85 has become FFFD and is
    // kept as text.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  std::string out;
  std::size_t kept = 0;
  bool inside = false, pending = false;
  for (std::size_t at = 0; at < text.size() && kept < 280;) {
    const auto b = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length: E2 >> 4 is 14, so 3 bytes. A continuation byte or
    // F8 to FF gives 0, meaning invalid.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // The mask keeps the lead byte's payload bits. For C3 A9 it is 1F, leaving 3, and the loop
    // below makes (3 << 6) | 29 = E9.
    char32_t c = len == 1 ? b : len ? b & (0x7F >> len) : 0xFFFD;
    if (len == 0 || at + len > text.size()) {
      len = 1, c = 0xFFFD;
    } else {
      for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(text[at + k]);
        if ((cont & 0xC0) != 0x80) {
          // Only the lead byte is consumed, so the next round starts at the byte that broke the
          // sequence; in C3 3C the '<' still opens a tag.
          len = 1, c = 0xFFFD;
          break;
        }
        c = (c << 6) | (cont & 0x3F);
      }
    }
    const std::string_view bytes = text.substr(at, len);
    at += len;
    if (c == '<' || c == '>') {
      // A '>' with no open tag is dropped too, and an unclosed '<' swallows the rest of the text.
      inside = c == '<';
    } else if (inside) {
    } else if (space(c)) {
      // A run of spaces is only remembered, then written as one before the next kept character.
      // Leading and trailing runs therefore vanish, and "a <b> c" becomes "a c".
      pending = !out.empty();
    } else {
      if (pending) {
        out += ' ';
        pending = false;
        // The space counts towards the limit, so when it is the 280th character the result ends
        // with it.
        if (++kept == 280) break;
      }
      out += bytes;
      ++kept;
    }
  }
  return out;
}

void check_json(const std::vector<news::FeedItem>& items) {
  std::string direct;
  news::append_json(direct, items);
  // The comparison is byte for byte, so member order and escaping count too. The replace handler
  // is needed because the strings may hold invalid UTF-8, on which the default handler throws.
  if (direct != nlohmann::ordered_json(items).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
    fail("the items' JSON differs from the JSON library's");
}

void run_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Input that is no feed skips only this block; the checks below run on every input.
  if (auto feed = news::parse_feed(bytes)) {
    const auto items = news::feed_items(*feed, "fuzz");
    if (items.size() > 30) fail("more than 30 items");
    for (const auto& item : items) {
      if (item.title.empty()) fail("an item with an empty title");
      if (scalars(item.summary) > 280) fail("a summary longer than 280 characters");
    }
    check_json(items);
  }
  const std::string stripped = news::strip_html(bytes);
  if (scalars(stripped) > 280) fail("strip_html kept more than 280 characters");
  if (stripped != strip_reference(bytes)) fail("strip_html differs from the scalar-by-scalar reading");
  // Built by hand so that arbitrary bytes reach the JSON writer without passing the feed parser.
  // The cut at 40 bytes can also split a multi-byte character.
  news::FeedItem raw{std::string(bytes), std::string(bytes.substr(0, 40)), stripped, "fuzz", static_cast<std::int64_t>(size), std::nullopt};
  check_json({raw});
  news::Entry markup;
  markup.content = std::string(bytes);
  if (auto image = news::extract_image(markup); image && !image->starts_with("http")) fail("an image not beginning http");
  (void)news::parse_date(bytes.substr(0, 64));
  (void)browser_lib::updates::read_update_document(bytes, "https://site.example");
  (void)news::provisional_source(bytes);
}

// The last piece gives its length explicitly, since a view made from the plain literal would stop
// at the NUL and be empty.
constexpr std::array<std::string_view, 16> PIECES = {
    "<item>", "</item>", "<entry>", "<link href=\"", "<media:group>", "<![CDATA[", "<img src=", "data-src=",
    "\"version\":\"https://jsonfeed.org/version/1.1\"", "Mon, 02 Jan 2006 15:04:05 GMT", "2006-01-02T15:04:05.123+01:00",
    "&amp;", "\xC3\xA9", "\xED\xA0\x80", "\xE2\x80\xA8", std::string_view("\x00", 1)};

const char* RSS =
    R"(<?xml version="1.0"?><rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/"><channel><title>T</title>)"
    R"(<item><title>A</title><link>https://x/a</link><description>&lt;p&gt;x &lt;img src="https://x/i.png"&gt;</description>)"
    R"(<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><media:group><media:content url="https://x/v" type="video/mp4"/>)"
    R"(<media:thumbnail url="https://x/t.jpg"/></media:group><enclosure url="https://x/e.png" type="image/png"/></item>)"
    R"(</channel></rss>)";
// The self link stands before the article link, and the image attribute is upper-case and
// unquoted.
const char* ATOM =
    R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>F</title><entry><title type="html">E</title>)"
    R"(<link rel="self" href="https://x/s"/><link href="https://x/a"/><updated>2006-01-02T15:04:05Z</updated>)"
    R"(<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><img SRC=http://x/y.png alt=1/></div></content></entry></feed>)";
// Here the item is a sibling of the channel, not its child, and its date comes from dc:date.
const char* RDF =
    R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><channel><title>R</title></channel><item><title>I</title>)"
    R"(<link>http://x/i</link><dc:date>2004-05-06T07:08:09-05:00</dc:date></item></rdf:RDF>)";
const char* JSON_FEED =
    R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[{"id":"1","title":"A","url":"https://x/1",)"
    R"("content_html":"<img src='https://x/i.png'>","date_published":"2023-07-01T12:00:00-04:00","image":"https://x/m",)"
    R"("attachments":[{"url":"https://x/a.png","mime_type":"image/png"}]}]})";
const char* VERSION_DOC = R"({"version":"2.0.1","notes":"n","downloads":{"macos":"m","windows":"w"}})";

}  // namespace

int main(int argc, char** argv) {
  return tolvar_tools::fuzz_main("news_fuzz", argc, argv, {RSS, ATOM, RDF, JSON_FEED, VERSION_DOC}, PIECES, run_one);
}
