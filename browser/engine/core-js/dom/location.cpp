// The location object: getters over the document URL and the hash, search and
// pathname setters, which rewrite the URL in place; href, assign and replace
// ask the embedder for a navigation (a change of the fragment alone stays in
// place).
#include <cstddef>

#include "core_base/utf8.h"
#include "core_js/dom/navigation.h"
#include "core_js/dom/window.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_url/percent.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

using core_url::percent::EncodeSet;


template <FixedText N>
NativeResult getter(const Value&, std::span<const Value>) {
  return Value::string(location_component(N.view()));
}

// The setters convert without running script and drop one leading marker.
template <FixedText N>
NativeResult setter(const Value&, std::span<const Value> args) {
  const std::string text = args.empty() ? std::string("undefined") : args[0].display_string();
  set_location_component(N.view(), text);
  return Value();
}

NativeResult null_native(const Value&, std::span<const Value>) { return Value::null(); }

NativeResult navigate_native(const Value&, std::span<const Value> args) {
  const std::string text = args.empty() ? std::string("undefined") : args[0].display_string();
  const std::string here = document_url();
  const auto base = core_url::Url::parse(here);
  const auto target = core_url::Url::parse(text, base ? &*base : nullptr);
  if (!target) return Value();
  auto without_fragment = [](std::string url) { return url.substr(0, url.find('#')); };
  const std::string href = target->href();
  if (base && without_fragment(href) == without_fragment(base->href()) && href.find('#') != std::string::npos) {
    set_document_url(href);
    return Value();
  }
  page_registries().NAVIGATION_REQUEST = href;
  navigation_post().reset();
  return Value();
}

// The URL Standard's basic URL parser drops every ASCII tab and newline of its
// input, the setters' values included.
std::string without_tabs_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string encoded(std::string_view text, EncodeSet set) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) core_url::percent::append_percent_encoded(out, core_base::decode_utf8_at(text, pos), set);
  return out;
}

// The URL serialised up to (not including) its path.
std::string before_path(const core_url::Url& url) {
  core_url::Url head = url;
  head.path.form = core_url::Path::Segments{};
  head.query.reset();
  head.fragment.reset();
  return head.href();
}

// The URL serialised without its query and fragment (path included).
std::string before_query(const core_url::Url& url) {
  core_url::Url head = url;
  head.query.reset();
  head.fragment.reset();
  return head.href();
}

std::string after_path(const core_url::Url& url) {
  std::string out;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

// The parser has no state override, so each setter rebuilds the URL text with
// the new component percent-encoded wherever a code point would end it (URL
// Standard, 6.1 "URL class" setters of pathname, search and hash) and parses
// that text again.
std::optional<std::string> rebuilt(const core_url::Url& url, std::string_view name, std::string_view raw) {
  const std::string value = without_tabs_and_newlines(raw);
  const bool special = core_url::is_special_scheme(url.scheme);
  if (name == "hash") {
    std::string text = before_query(url);
    if (url.query) text += "?" + *url.query;
    if (value.empty()) return text;
    std::string_view fragment = value;
    if (fragment.starts_with('#')) fragment.remove_prefix(1);
    return text + "#" + encoded(fragment, EncodeSet::Fragment);
  }
  if (name == "search") {
    std::string text = before_query(url);
    if (!value.empty()) {
      std::string_view query = value;
      if (query.starts_with('?')) query.remove_prefix(1);
      text += "?" + encoded(query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    if (url.fragment) text += "#" + *url.fragment;
    return text;
  }
  if (name == "pathname") {
    if (url.path.is_opaque()) return std::nullopt;
    // The path start state takes one leading "/" (or "\" in a special URL).
    std::string_view rest = value;
    if (!rest.empty() && (rest[0] == '/' || (special && rest[0] == '\\'))) rest.remove_prefix(1);
    std::string text = before_path(url);
    if (!url.host) {
      // Without a host, "//" after the scheme would start an authority: "/."
      // begins the path instead and the parser drops its single-dot segment.
      text += "/./" + encoded(rest, EncodeSet::Path);
    } else if (!special && value.empty()) {
      // A non-special URL with a host keeps an empty path.
    } else {
      text += "/" + encoded(rest, EncodeSet::Path);
    }
    return text + after_path(url);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> url_component(std::string_view text, std::string_view name) {
  const auto url = core_url::Url::parse(text);
  if (!url) return std::nullopt;
  switch (name.size()) {
    case 4:
      if (name == "href") return url->href();
      if (name == "host") return url->host_str();
      if (name == "port") return url->port_str();
      if (name == "hash") return url->hash();
      break;
    case 6:
      if (name == "search") return url->search();
      if (name == "origin") return url->origin();
      break;
    case 8:
      if (name == "protocol") return url->protocol();
      if (name == "hostname") return url->hostname();
      if (name == "pathname") return url->pathname();
      if (name == "username") return url->username;
      if (name == "password") return url->password;
      break;
    default:
      break;
  }
  return std::string();
}

std::string location_component(std::string_view name) {
  const std::string text = document_url();
  if (auto part = url_component(text, name)) return std::move(*part);
  return name == "href" ? text : name == "origin" ? std::string("null") : std::string();
}

std::optional<std::string> url_with_component(std::string_view text, std::string_view name, std::string_view value) {
  const auto url = core_url::Url::parse(text);
  if (!url) return std::nullopt;
  const auto rebuilt_text = rebuilt(*url, name, value);
  if (!rebuilt_text) return std::nullopt;
  const auto changed = core_url::Url::parse(*rebuilt_text);
  // The scheme, the host and so the origin never change.
  if (!changed || changed->scheme != url->scheme || changed->host != url->host || changed->port != url->port)
    return std::nullopt;
  return changed->href();
}

void set_location_component(std::string_view name, std::string_view text) {
  if (auto changed = url_with_component(document_url(), name, text)) set_document_url(*changed);
}

Value make_location() {
  const Value href = Value::native(&getter<"href">);
  const Value returns_undefined = Value::native(&noop_native);
  return make_object(BorrowedPairs{
      {"__get_href", href},
      {"__get_protocol", Value::native(&getter<"protocol">)},
      {"__get_host", Value::native(&getter<"host">)},
      {"__get_hostname", Value::native(&getter<"hostname">)},
      {"__get_port", Value::native(&getter<"port">)},
      {"__get_pathname", Value::native(&getter<"pathname">)},
      {"__get_search", Value::native(&getter<"search">)},
      {"__get_hash", Value::native(&getter<"hash">)},
      {"__get_origin", Value::native(&getter<"origin">)},
      {"toString", href},
      {"__set_hash", Value::native(&setter<"hash">)},
      {"__set_href", Value::native(&navigate_native)},
      {"__set_search", Value::native(&setter<"search">)},
      {"__set_pathname", Value::native(&setter<"pathname">)},
      {"assign", Value::native(&navigate_native)},
      {"replace", Value::native(&navigate_native)},
      {"reload", returns_undefined},
      {"ancestorOrigins", make_object(BorrowedPairs{{"length", Value::number(0)},
                                                    {"item", Value::native(&null_native)},
                                                    {"contains", Value::native(&constant::false_)}})},
  });
}

}  // namespace core_js::vm
