// The feed reader's pure parts: source names, strip_html, extract_image, the
// entry mapping, the date reader, the formats, and the version document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser_lib/net/news.h"
#include "browser_lib/net/updates.h"

namespace news = browser_lib::news;
namespace updates = browser_lib::updates;

// The name is the text between the first "://" and whatever ends it, a slash or a second "://".
// Nothing else is cut: a port, user info and a query with no slash before it all stay. A text
// without "://" is its own name.
TEST(News, ProvisionalSourceName) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/feed.xml", "example.com"},
      {"http://127.0.0.1:8080/rss", "127.0.0.1:8080"},
      {"https://user:pw@host.example?q=1", "user:pw@host.example?q=1"},
      {"https://a.example://b/c", "a.example"},
      {"", ""},
      {"not a url", "not a url"},
  };
  for (auto [url, name] : cases) EXPECT_EQ(news::provisional_source(url), name) << url;
}

TEST(News, StripHtml) {
  // A tag leaves no space behind, so "one" and "two" join. A "<" opens a tag whatever follows it,
  // and without a ">" it swallows the rest: "a < b and more" becomes "a". A stray ">" is dropped.
  // Runs of white space, including the no-break and em spaces, shrink to one space and are trimmed
  // at the ends, and entities stay encoded.
  const std::pair<const char*, const char*> cases[] = {
      {"<p>one</p><p>two</p>", "onetwo"},
      {"a > b", "a b"},
      {"a < b and more", "a"},
      {"x <b>y</b> z < c > d", "x y z d"},
      {"  \t lead\u00A0and\u2003trail \n", "lead and trail"},
      {"Tom &amp; Jerry &#39;", "Tom &amp; Jerry &#39;"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(news::strip_html(in), out) << in;
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\xC3\xA9";  // é, two bytes each
  // The limit counts characters and not bytes: 280 of the 300 two-byte letters remain, which is
  // 560 bytes. A cut by bytes could split a letter.
  EXPECT_EQ(news::strip_html(long_text), long_text.substr(0, 560));
}

TEST(News, ExtractImage) {
  news::Entry e;
  // The first image is passed over because its address is relative. The second is found although
  // its attribute is in capitals and follows an unquoted one.
  e.content = R"(<p><IMG src="rel/a.png"><img alt=x SRC=http://x.example/b.png alt="b"></p>)";
  EXPECT_EQ(news::extract_image(e), "http://x.example/b.png");
  // The match also accepts data-src, where a page that loads images late keeps the real address.
  e.content = R"(<img data-src="https://x.example/lazy.jpg">)";
  EXPECT_EQ(news::extract_image(e), "https://x.example/lazy.jpg");
  // Neither form counts: the first has spaces around the equals sign, and srcset is not src. An
  // address whose quote is never closed, as in the next case, gives nothing either.
  e.content = R"(<img src = "https://x.example/a.jpg"><img srcset="https://x.example/b.jpg 2x">)";
  EXPECT_EQ(news::extract_image(e), std::nullopt);
  e.content = R"(<img src="https://x.example/open)";
  EXPECT_EQ(news::extract_image(e), std::nullopt);
  // With no content the summary is searched instead, and single quotes work as well as double
  // ones.
  e.content.reset();
  e.summary = R"(<img src='https://x.example/s.jpg'>)";
  EXPECT_EQ(news::extract_image(e), "https://x.example/s.jpg");

  news::Entry links;
  // The relation and the type are compared with case: "Image/png" rules out the first link and
  // "Enclosure" the second, which leaves c.png.
  links.links = {{"https://x.example/a.png", "enclosure", "Image/png"},
                 {"https://x.example/b.png", "Enclosure", "image/png"},
                 {"https://x.example/c.png", "enclosure", "image/png"}};
  EXPECT_EQ(news::extract_image(links), "https://x.example/c.png");
  // Media comes before enclosure links. The only content is a video, so the thumbnail of the same
  // object is used.
  links.media = {{{{"https://x.example/v.mp4", "video/mp4"}}, {"https://x.example/thumb.jpg"}}};
  EXPECT_EQ(news::extract_image(links), "https://x.example/thumb.jpg");
  // This object is put in front, so it is looked at first. Its first content has an image type but
  // no address and is skipped; the second has an address and no type, and is accepted.
  links.media.insert(links.media.begin(), news::MediaObject{{{std::nullopt, "image/jpeg"}, {"https://x.example/u", std::nullopt}}, {}});
  EXPECT_EQ(news::extract_image(links), "https://x.example/u");
}

TEST(News, EntryMapping) {
  news::Feed feed;
  // Fifty entries exceed what is taken. Every third one, starting with 0, gets no link and so
  // cannot become an item. The others have a link that is merely "related", which is enough.
  for (int i = 0; i < 50; ++i) {
    news::Entry e;
    e.title = "t" + std::to_string(i);
    if (i % 3 != 0) e.links.push_back({"https://x.example/" + std::to_string(i), "related", std::nullopt});
    feed.entries.push_back(e);
  }
  feed.entries[1].title = "";
  feed.entries[2].title = " ";
  feed.entries[2].summary = "<b></b>";
  feed.entries[2].content = "content";
  feed.entries[4].content = "<p>body</p>";
  feed.entries[4].updated = 5;
  feed.entries[5].published = 7;
  feed.entries[5].updated = 9;
  const auto items = news::feed_items(feed, "src");
  // The limit of 30 applies before the unusable entries are dropped, which is why the last item is
  // t29 and no later entry fills the gaps. Items 0, 1 and 2 come from entries 2, 4 and 5.
  ASSERT_EQ(items.size(), 19u);  // 30 entries, 10 without a link, one with an empty title
  EXPECT_EQ(items[0].title, " ");
  // A summary that is present wins even if nothing is left of it after stripping; the content is
  // used only when there is no summary, as for item 1. In the same way the updated time stands in
  // for a missing published time, but does not replace one.
  EXPECT_EQ(items[0].summary, "");
  EXPECT_EQ(items[1].summary, "body");
  EXPECT_EQ(items[1].published, 5);
  EXPECT_EQ(items[2].published, 7);
  EXPECT_EQ(items[0].published, std::nullopt);
  EXPECT_EQ(items[0].source, "src");
  EXPECT_EQ(items.back().title, "t29");
}

TEST(News, Dates) {
  // Results are milliseconds since 1970 in UTC. A zone behind UTC adds time: 15:04:05 -0700 is
  // 22:04:05 UTC, 25200000 ms more than the first case. Fractions are cut to milliseconds, so
  // .9876 gives 987, and a bare date means midnight. Half a second before 1970 is -500, so a
  // negative result is a valid date and only nullopt means failure.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", 1136214245000},
      {"Mon, 02 Jan 2006 15:04:05 -0700", 1136239445000},
      {"2 Jan 06 15:04 PST", 1136243040000},
      {"Mon,  2 Jan 2006 15:04:05 +00:00", 1136214245000},
      {"2006-01-02T15:04:05Z", 1136214245000},
      {"2006-01-02T15:04:05.9876+01:00", 1136210645987},
      {"2006-01-02 15:04:05z", 1136214245000},
      {"2006-01-02", 1136160000000},
      {"1969-12-31T23:59:59.5Z", -500},
      {"yesterday", std::nullopt},
      {"2006-13-02T00:00:00Z", std::nullopt},
  };
  for (auto [text, ms] : cases) EXPECT_EQ(news::parse_date(text), ms) << text;
}

TEST(News, Formats) {
  auto rss = news::parse_feed(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel><title>Chan</title><item><title>A</title><link>https://x/a</link>
<enclosure url="https://x/e.png" type="image/png" length="1"/>
<media:group><media:content url="https://x/g.jpg" type="image/jpeg"/></media:group>
<description>&lt;p&gt;sum&lt;/p&gt;</description><content:encoded><![CDATA[<p>c</p>]]></content:encoded>
<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate></item></channel></rss>)");
  ASSERT_TRUE(rss) << rss.error();
  EXPECT_EQ(rss->title, "Chan");
  ASSERT_EQ(rss->entries.size(), 1u);
  const auto& e = rss->entries[0];
  // The enclosure is stored as a second link after the item's own. The escaped description and the
  // CDATA content both arrive as plain HTML text.
  ASSERT_EQ(e.links.size(), 2u);
  EXPECT_EQ(e.links[1].rel, "enclosure");
  EXPECT_EQ(e.summary, "<p>sum</p>");
  EXPECT_EQ(e.content, "<p>c</p>");
  // The content has no image, so the media group is next, and it wins over the enclosure e.png.
  EXPECT_EQ(news::extract_image(e), "https://x/g.jpg");
  EXPECT_EQ(e.published, 1136214245000);

  auto atom = news::parse_feed(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title></title>
<entry><title>T</title><link rel="self" href="https://x/self"/><link href="https://x/alt"/>
<updated>2006-01-02T15:04:05Z</updated><content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>x</p></div></content></entry></feed>)");
  ASSERT_TRUE(atom) << atom.error();
  EXPECT_EQ(atom->title, "");
  const auto items = news::feed_items(*atom, "p");
  ASSERT_EQ(items.size(), 1u);
  // The first link is taken even though its relation is "self" and an alternate follows. The entry
  // has no published date, so the updated one is used.
  EXPECT_EQ(items[0].url, "https://x/self");
  EXPECT_EQ(items[0].summary, "x");
  EXPECT_EQ(items[0].published, 1136214245000);

  auto json = news::parse_feed(R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[
    {"id":"1","title":"A","url":"https://x/1","content_html":"<img src=\"https://x/i.png\">","date_published":"2006-01-02T15:04:05Z"},
    {"id":"2","url":"https://x/2"}]})");
  ASSERT_TRUE(json) << json.error();
  // The second item has no title and is dropped, although the feed itself parses.
  EXPECT_EQ(news::feed_items(*json, "J").size(), 1u);

  // Text that parses as XML or JSON is not enough: an HTML page, a version that is a number and a
  // top-level array are all refused.
  for (const char* bad : {"", "<html><body>404</body></html>", "<rss><channel>", "{\"version\":1}", "[1]"})
    EXPECT_FALSE(news::parse_feed(bad)) << bad;
}

TEST(Updates, VersionDocument) {
  const std::string site = "https://site.example";
  // Missing fields become empty strings, except the url, which falls back to the site's /browser/
  // page.
  auto info = updates::read_update_document(R"({"version":"2.0.1"})", site);
  ASSERT_TRUE(info);
  EXPECT_EQ(nlohmann::ordered_json(*info).dump(),
            R"({"version":"2.0.1","notes":"","url":"https://site.example/browser/","macos":"","windows":""})");
  // A field of the wrong type is treated as if it were missing and does not fail the document: the
  // numeric version becomes "", the null url takes the fallback, and the notes are still read.
  info = updates::read_update_document(R"( {"version":2,"url":null,"downloads":"x","notes":"n"} )", site);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "");
  EXPECT_EQ(info->url, "https://site.example/browser/");
  EXPECT_EQ(info->notes, "n");
  info = updates::read_update_document(R"({"downloads":{"macos":"m","windows":"w"}})", site);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->macos, "m");
  EXPECT_EQ(info->windows, "w");
  // Any complete JSON value is accepted, even one that is no object. Only text that is not a
  // single JSON value fails, such as two objects in a row.
  for (const char* other : {"[]", "\"s\"", "null"}) EXPECT_TRUE(updates::read_update_document(other, site)) << other;
  for (const char* bad : {"{} {}", "<html>404</html>", ""}) EXPECT_FALSE(updates::read_update_document(bad, site)) << bad;
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  // Each bad sequence turns into one U+FFFD: the lone FF, and the two bytes of a character that
  // was cut short.
  info = updates::read_update_document("{\"notes\":\"a\xFF" "b\xE2\x82\"}", site);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->notes, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(News, ReportBodySortsKeysAtEveryLevel) {
  // ordered_json keeps the keys as they were parsed, so the sorting is done by report_body.
  // Objects inside arrays are sorted too, while the array elements keep their places.
  auto payload = nlohmann::ordered_json::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":null},"é":"v"})");
  EXPECT_EQ(news::report_body(payload), R"({"a":{"B":null,"z":[{"x":2,"y":1}]},"b":1,"é":"v"})");
}

// The direct writer gives the same bytes as nlohmann's dump with bad UTF-8
// replaced, which the commands' answers go through.
TEST(News, ItemsJsonMatchesTheJsonLibrary) {
  const char* texts[] = {
      "", "plain", "quote \" backslash \\ slash /", "\b\f\n\r\t\x01\x1F\x7F",
      "é \xE2\x80\xA8 \xF0\x9F\x98\x80", "lone \x80 and \xFF", "cut \xE2\x82", "cut then ascii \xE2\x82" "A",
      "overlong \xC0\xAF \xE0\x80\xAF", "surrogate \xED\xA0\x80", "too high \xF4\x90\x80\x80", "\xF0\x80",
      "\xC3\xA9 then \"quote\" \\ \n\x01 \xFF end", "\xFF\"",
  };
  // Each text gives two items, one with the date and image unset and one with both filled in, so
  // null and real values are both compared for each text.
  std::vector<news::FeedItem> items;
  for (const char* text : texts) {
    news::FeedItem item{text, std::string("https://x/") + text, text, text, std::nullopt, std::nullopt};
    items.push_back(item);
    item.published = -1234567890123;
    item.image = text;
    items.push_back(item);
  }
  // The explicit length of 8 keeps the NUL byte inside the string; without it the text would end
  // at "with".
  items.back().title = std::string("with\0nul", 8);
  // The arguments ask for one line, for non-ASCII text left unescaped and for bad UTF-8 to be
  // replaced. With the default handler dump would throw on these texts.
  const auto library = [](const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  std::string out;
  news::append_json(out, items);
  EXPECT_EQ(out, library(nlohmann::ordered_json(items)));
  EXPECT_EQ(nlohmann::json::parse(out).size(), items.size());

  // The result is written once without an error and once with an error holding a bad byte. The
  // source name ends in a cut sequence right before the closing quote.
  for (const auto& error : {std::optional<std::string>(), std::optional<std::string>("read failed: \xFF")}) {
    news::FeedResult result{"source \"\xE2", {items[0], items[3]}, error};
    out.clear();
    news::append_json(out, result);
    EXPECT_EQ(out, library(nlohmann::ordered_json(result)));
  }
  // append_json adds to what the string already holds, which is why the loop above clears it each
  // time. An empty list adds "[]" after the existing bracket.
  out = "[";
  news::append_json(out, std::vector<news::FeedItem>{});
  EXPECT_EQ(out, "[[]");
}
