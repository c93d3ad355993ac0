// The feed reader: RSS 0.9x, 1.0 and 2.0 and Atom through pugixml, JSON Feed
// through nlohmann-json, and the lenient date reader.
#include <pugixml.hpp>

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "browser_lib/net/news.h"

namespace browser_lib::news {
namespace {

constexpr std::string_view NS_ATOM = "http://www.w3.org/2005/Atom";
constexpr std::string_view NS_MEDIA = "http://search.yahoo.com/mrss/";
constexpr std::string_view NS_CONTENT = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view NS_DC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view NS_DCTERMS = "http://purl.org/dc/terms/";
constexpr std::string_view NS_RSS1 = "http://purl.org/rss/1.0/";

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace of an element, from the xmlns declarations in scope.
std::string_view namespace_of(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  const std::string attr =
      colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
  for (auto n = node; n; n = n.parent())
    if (auto a = n.attribute(attr.c_str())) return a.value();
  return {};
}

bool is(const pugi::xml_node& node, std::string_view ns, std::string_view name) {
  if (local_name(node) != name) return false;
  const auto got = namespace_of(node);
  return got == ns;
}
// An element of no namespace (RSS 0.9x/2.0) or of RSS 1.0's.
bool is_plain(const pugi::xml_node& node, std::string_view name) {
  if (local_name(node) != name) return false;
  const auto got = namespace_of(node);
  return got.empty() || got == NS_RSS1 || got == "http://my.netscape.com/rdf/simple/0.9/";
}

// The text of an element: its character data and that of its descendants.
std::string text_of(const pugi::xml_node& node) {
  std::string out;
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      out += child.value();
    else if (child.type() == pugi::node_element)
      out += text_of(child);
  }
  return out;
}

// The markup inside an element (Atom's xhtml content).
std::string inner_xml(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  for (auto child : node.children()) child.print(writer, "", pugi::format_raw);
  return writer.out;
}

std::string atom_text(const pugi::xml_node& node) {
  if (std::string_view(node.attribute("type").value()) == "xhtml") {
    for (auto child : node.children())
      if (child.type() == pugi::node_element) return inner_xml(child);
    return text_of(node);
  }
  return text_of(node);
}

std::optional<std::string> attr(const pugi::xml_node& node, const char* name) {
  auto a = node.attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

void read_media(const pugi::xml_node& node, MediaObject& object) {
  if (is(node, NS_MEDIA, "content")) {
    object.contents.push_back({attr(node, "url"), attr(node, "type")});
    for (auto child : node.children())
      if (is(child, NS_MEDIA, "thumbnail") && child.attribute("url")) object.thumbnails.push_back(child.attribute("url").value());
  } else if (is(node, NS_MEDIA, "thumbnail")) {
    if (auto url = attr(node, "url")) object.thumbnails.push_back(*url);
  }
}

// The media elements of an item: each media:group one object, the loose
// contents and thumbnails together one object at the place of the first.
void read_media_of(const pugi::xml_node& item, Entry& entry) {
  std::optional<std::size_t> loose;
  for (auto child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    if (is(child, NS_MEDIA, "group")) {
      MediaObject object;
      for (auto part : child.children()) read_media(part, object);
      entry.media.push_back(std::move(object));
    } else if (is(child, NS_MEDIA, "content") || is(child, NS_MEDIA, "thumbnail")) {
      if (!loose) {
        loose = entry.media.size();
        entry.media.emplace_back();
      }
      read_media(child, entry.media[*loose]);
    }
  }
}

Entry read_rss_item(const pugi::xml_node& item) {
  Entry entry;
  for (auto child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    if (is_plain(child, "title")) {
      if (!entry.title) entry.title = text_of(child);
    } else if (is_plain(child, "link")) {
      entry.links.push_back({text_of(child), std::string("alternate"), std::nullopt});
    } else if (is_plain(child, "enclosure")) {
      entry.links.push_back({child.attribute("url").value(), std::string("enclosure"), attr(child, "type")});
    } else if (is(child, NS_ATOM, "link")) {
      entry.links.push_back({child.attribute("href").value(), attr(child, "rel"), attr(child, "type")});
    } else if (is_plain(child, "description")) {
      if (!entry.summary) entry.summary = text_of(child);
    } else if (is(child, NS_CONTENT, "encoded")) {
      if (!entry.content) entry.content = text_of(child);
    } else if (is_plain(child, "pubDate") || is(child, NS_DC, "date") || is(child, NS_DCTERMS, "issued")) {
      if (!entry.published) entry.published = parse_date(text_of(child));
    } else if (is(child, NS_ATOM, "updated") || is(child, NS_DCTERMS, "modified")) {
      if (!entry.updated) entry.updated = parse_date(text_of(child));
    }
  }
  read_media_of(item, entry);
  return entry;
}

Entry read_atom_entry(const pugi::xml_node& node) {
  Entry entry;
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element || namespace_of(child) == NS_MEDIA) continue;
    const auto name = local_name(child);
    if (namespace_of(child) != NS_ATOM) continue;
    if (name == "title") {
      if (!entry.title) entry.title = atom_text(child);
    } else if (name == "link") {
      entry.links.push_back({child.attribute("href").value(), attr(child, "rel"), attr(child, "type")});
    } else if (name == "summary") {
      if (!entry.summary) entry.summary = atom_text(child);
    } else if (name == "content") {
      if (!entry.content && !child.attribute("src")) entry.content = atom_text(child);
    } else if (name == "published" || name == "issued") {
      if (!entry.published) entry.published = parse_date(text_of(child));
    } else if (name == "updated" || name == "modified") {
      if (!entry.updated) entry.updated = parse_date(text_of(child));
    }
  }
  read_media_of(node, entry);
  return entry;
}

// Reads an XML feed from `bytes`, or in place from `owned` (the same bytes,
// which the parse then overwrites) to spare a copy of a large body.
std::expected<Feed, std::string> read_xml(std::string_view bytes, std::size_t max, std::string* owned) {
  pugi::xml_document doc;
  constexpr unsigned OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata_single;
  const auto parsed = owned ? doc.load_buffer_inplace(owned->data(), owned->size(), OPTIONS)
                            : doc.load_buffer(bytes.data(), bytes.size(), OPTIONS);
  if (!parsed) return std::unexpected(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  const auto root = doc.document_element();
  const auto name = local_name(root);
  Feed feed;
  if (name == "rss") {
    const auto channel = root.child("channel");
    if (!channel) return std::unexpected(std::string("rss document without a channel"));
    for (auto child : channel.children()) {
      if (child.type() != pugi::node_element) continue;
      if (is_plain(child, "title") && !feed.title) feed.title = text_of(child);
      else if (is_plain(child, "item") && feed.entries.size() < max) feed.entries.push_back(read_rss_item(child));
    }
    return feed;
  }
  if (name == "RDF") {
    for (auto child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      if (is_plain(child, "channel")) {
        for (auto part : child.children())
          if (part.type() == pugi::node_element && is_plain(part, "title") && !feed.title) feed.title = text_of(part);
      } else if (is_plain(child, "item") && feed.entries.size() < max) {
        feed.entries.push_back(read_rss_item(child));
      }
    }
    return feed;
  }
  if (name == "feed" && namespace_of(root) == NS_ATOM) {
    for (auto child : root.children()) {
      if (child.type() != pugi::node_element || namespace_of(child) != NS_ATOM) continue;
      if (local_name(child) == "title" && !feed.title) feed.title = atom_text(child);
      else if (local_name(child) == "entry" && feed.entries.size() < max) feed.entries.push_back(read_atom_entry(child));
    }
    return feed;
  }
  return std::unexpected("unrecognised feed document <" + std::string(root.name()) + ">");
}

std::optional<std::string> json_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<Feed, std::string> read_json_feed(std::string_view bytes, std::size_t max) {
  nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  const auto version = doc.is_object() ? json_text(doc, "version") : std::nullopt;
  if (!version || !version->starts_with("https://jsonfeed.org/version/"))
    return std::unexpected(std::string("not a JSON Feed document"));
  Feed feed;
  feed.title = json_text(doc, "title");
  auto items = doc.find("items");
  if (items == doc.end() || !items->is_array()) return feed;
  for (const auto& item : *items) {
    if (feed.entries.size() == max) break;
    if (!item.is_object()) continue;
    Entry entry;
    entry.title = json_text(item, "title");
    if (auto url = json_text(item, "url")) entry.links.push_back({*url, std::string("alternate"), std::nullopt});
    if (auto url = json_text(item, "external_url")) entry.links.push_back({*url, std::string("related"), std::nullopt});
    entry.summary = json_text(item, "summary");
    entry.content = json_text(item, "content_html");
    if (!entry.content) entry.content = json_text(item, "content_text");
    if (auto image = json_text(item, "image")) entry.media.push_back({{{*image, std::nullopt}}, {}});
    if (auto banner = json_text(item, "banner_image")) entry.media.push_back({{{*banner, std::nullopt}}, {}});
    auto attachments = item.find("attachments");
    if (attachments != item.end() && attachments->is_array())
      for (const auto& a : *attachments)
        if (a.is_object())
          if (auto url = json_text(a, "url"))
            entry.links.push_back({*url, std::string("enclosure"), json_text(a, "mime_type")});
    if (auto date = json_text(item, "date_published")) entry.published = parse_date(*date);
    if (auto date = json_text(item, "date_modified")) entry.updated = parse_date(*date);
    feed.entries.push_back(std::move(entry));
  }
  return feed;
}

// ---- Dates ------------------------------------------------------------------------------

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void spaces() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  // Up to `max` digits, at least `min`.
  std::optional<int> number(int min, int max) {
    int value = 0, n = 0;
    while (i < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[i]))) value = value * 10 + (s[i++] - '0'), ++n;
    if (n < min) return std::nullopt;
    return value;
  }
  std::string word() {
    std::string out;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
    return out;
  }
  bool done() {
    spaces();
    return i == s.size();
  }
};

std::optional<std::int64_t> to_ms(std::int64_t y, int mo, int d, int h, int mi, int se, int ms, int offset_min) {
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 24 || mi > 59 || se > 60) return std::nullopt;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return ((days * 24 + h) * 60 + mi - offset_min) * 60000LL + se * 1000LL + ms;
}

// Z, +hh:mm, +hhmm, -hh.
std::optional<int> numeric_zone(Cursor& c) {
  if (c.eat('Z') || c.eat('z')) return 0;
  const bool minus = c.i < c.s.size() && c.s[c.i] == '-';
  if (!c.eat('+') && !c.eat('-')) return std::nullopt;
  auto hh = c.number(2, 2);
  if (!hh) return std::nullopt;
  c.eat(':');
  const int mm = c.number(2, 2).value_or(0);
  const int total = *hh * 60 + mm;
  return minus ? -total : total;
}

std::optional<std::int64_t> rfc3339(std::string_view text) {
  Cursor c{text};
  c.spaces();
  auto y = c.number(4, 4);
  if (!y || !c.eat('-')) return std::nullopt;
  auto mo = c.number(1, 2);
  if (!mo || !c.eat('-')) return std::nullopt;
  auto d = c.number(1, 2);
  if (!d) return std::nullopt;
  int h = 0, mi = 0, se = 0, ms = 0, zone = 0;
  if (c.eat('T') || c.eat('t') || c.eat(' ')) {
    auto hh = c.number(1, 2);
    if (!hh || !c.eat(':')) return std::nullopt;
    auto mm = c.number(2, 2);
    if (!mm) return std::nullopt;
    h = *hh, mi = *mm;
    if (c.eat(':')) {
      auto ss = c.number(2, 2);
      if (!ss) return std::nullopt;
      se = *ss;
      if (c.eat('.') || c.eat(',')) {
        int digits = 0;
        while (c.i < text.size() && std::isdigit(static_cast<unsigned char>(text[c.i]))) {
          if (digits < 3) ms = ms * 10 + (text[c.i] - '0');
          ++digits, ++c.i;
        }
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
    c.spaces();
    if (auto z = numeric_zone(c)) zone = *z;
    else {
      const auto w = c.word();
      if (!w.empty() && w != "utc" && w != "gmt") return std::nullopt;
    }
  }
  if (!c.done()) return std::nullopt;
  return to_ms(*y, *mo, *d, h, mi, se, ms, zone);
}

std::optional<int> month_of(const std::string& w) {
  static constexpr std::array<std::string_view, 12> NAMES = {"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
  if (w.size() < 3) return std::nullopt;
  for (int i = 0; i < 12; ++i)
    if (std::string_view(w).substr(0, 3) == NAMES[static_cast<std::size_t>(i)]) return i + 1;
  return std::nullopt;
}

std::optional<int> named_zone(const std::string& w) {
  static constexpr std::pair<std::string_view, int> ZONES[] = {
      {"gmt", 0},       {"ut", 0},        {"utc", 0},       {"z", 0},         {"est", -300}, {"edt", -240},
      {"cst", -360},    {"cdt", -300},    {"mst", -420},    {"mdt", -360},    {"pst", -480}, {"pdt", -420},
  };
  for (auto [name, offset] : ZONES)
    if (w == name) return offset;
  if (w.size() == 1) return 0;  // military zones: read as UTC
  return std::nullopt;
}

std::optional<std::int64_t> rfc822(std::string_view text) {
  Cursor c{text};
  c.spaces();
  // An optional day name, with or without its comma.
  const std::size_t start = c.i;
  std::string w = c.word();
  if (!w.empty()) {
    if (month_of(w) && !c.eat(',')) {
      c.i = start;  // "Jan 02 2006" style: the month comes first
    }
    c.eat(',');
  }
  c.spaces();
  std::optional<int> d, mo;
  if (auto n = c.number(1, 2)) {
    d = n;
    c.spaces();
    c.eat('-');
    mo = month_of(c.word());
  } else {
    mo = month_of(c.word());
    c.spaces();
    d = c.number(1, 2);
    c.eat(',');
  }
  if (!d || !mo) return std::nullopt;
  c.spaces();
  c.eat('-');
  const std::size_t year_at = c.i;
  auto y = c.number(2, 4);
  if (!y) return std::nullopt;
  if (c.i - year_at == 2) *y += *y < 50 ? 2000 : 1900;
  int h = 0, mi = 0, se = 0, zone = 0;
  c.spaces();
  if (auto hh = c.number(1, 2)) {
    if (!c.eat(':')) return std::nullopt;
    auto mm = c.number(1, 2);
    if (!mm) return std::nullopt;
    h = *hh, mi = *mm;
    if (c.eat(':')) se = c.number(1, 2).value_or(0);
    c.spaces();
    if (auto z = numeric_zone(c)) {
      zone = *z;
    } else {
      const auto name = c.word();
      if (!name.empty()) {
        auto z2 = named_zone(name);
        if (!z2) return std::nullopt;
        zone = *z2;
      }
    }
  }
  if (!c.done()) return std::nullopt;
  return to_ms(*y, *mo, *d, h, mi, se, 0, zone);
}

}  // namespace

std::optional<std::int64_t> parse_date(std::string_view text) {
  if (auto ms = rfc3339(text)) return ms;
  return rfc822(text);
}

namespace {

std::expected<Feed, std::string> parse_any(std::string_view bytes, std::size_t max_entries, std::string* owned) {
  std::size_t at = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) at = 3;
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  if (at == bytes.size()) return std::unexpected(std::string("empty document"));
  if (bytes[at] == '{') return read_json_feed(bytes.substr(at), max_entries);
  return read_xml(bytes, max_entries, owned);
}

}  // namespace

std::expected<Feed, std::string> parse_feed(std::string_view bytes, std::size_t max_entries) {
  return parse_any(bytes, max_entries, nullptr);
}

std::expected<Feed, std::string> parse_owned_feed(std::string&& bytes, std::size_t max_entries) {
  std::string owned = std::move(bytes);
  return parse_any(owned, max_entries, &owned);
}

}  // namespace browser_lib::news
