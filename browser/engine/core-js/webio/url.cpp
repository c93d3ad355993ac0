// URL objects: a snapshot of a parsed URL's components as own string
// properties, taken once at construction (no setters, no link between
// members), and the resolution of text against the document URL.
#include "core_js/values/vm.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

// The property is read at call time, so the result follows whatever "href" holds then.
NativeResult url_to_string(const Value& self, std::span<const Value>) { return get_member(self, "href"); }

Value url_object(const core_url::Url& url) {
  // The one string feeds both "search" and "searchParams"; its leading "?" does no harm, because
  // the query parser drops it.
  const std::string search = url.search();
  return make_object(BorrowedPairs{
      {"href", Value::string(url.href())},
      {"protocol", Value::string(url.protocol())},
      {"host", Value::string(url.host_str())},
      {"hostname", Value::string(url.hostname())},
      {"port", Value::string(url.port_str())},
      {"pathname", Value::string(url.pathname())},
      {"search", Value::string(search)},
      {"hash", Value::string(url.hash())},
      {"origin", Value::string(url.origin())},
      {"searchParams", make_search_params(Value::string(search))},
      {"toString", Value::native(&url_to_string)},
  });
}

}  // namespace

// Strings are taken as they are. Any other value with a usable "href", such as the objects built
// by url_object, stands for that address, and the rest use their text form. Null and undefined are
// handled before the member lookup.
std::string url_string(const Value& v) {
  if (v.is_str()) return std::string(v.str().view());
  if (v.is_nullish()) return v.display_string();
  const Value href = get_member(v, "href");
  return href.is_nullish() ? v.display_string() : href.display_string();
}

NativeResult make_url(std::span<const Value> args) {
  const std::string input = url_string(args.empty() ? Value() : args[0]);
  std::optional<core_url::Url> base;
  // An undefined second argument counts as absent, so the input then has to parse on its own.
  if (args.size() >= 2 && !args[1].is_undefined()) base = core_url::Url::parse(url_string(args[1]));
  const auto url = core_url::Url::parse(input, base ? &*base : nullptr);
  if (!url) {
    // The message shows the input after url_string, so an object with an "href" appears as that
    // address.
    const Value message = Value::string("Invalid URL: " + input);
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  return url_object(*url);
}

NativeResult url_construct(const Value&, std::span<const Value> args) { return make_url(args); }

// There is no failure result: text that cannot be resolved, or a document URL that does not parse,
// gives the text back unchanged. With a document path of /a/b, the text "c" resolves to /a/c.
std::string resolve_against_document(std::string_view text) {
  std::string document = document_url();
  // This comes before the parse, so the document URL is returned exactly as stored, even if it
  // would not parse.
  if (text.empty()) return document;
  const auto base = core_url::Url::parse(document);
  if (!base) return std::string(text);
  const auto url = core_url::Url::parse(text, *base);
  return url ? url->href() : std::string(text);
}

}  // namespace core_js::vm
