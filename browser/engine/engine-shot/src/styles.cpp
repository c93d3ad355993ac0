// Style sheet gathering: style elements, link sheets, url() rewriting and
// @import resolution.
#include "engine_shot/styles.h"

#include <algorithm>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/page_sheets.h"
#include "core_css/stylesheet.h"
#include "engine_shot/layout_hook.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

// Quotes of both kinds are stripped from each end without being paired, so "a.png with only an
// opening quote also gives a.png. The result is a view into the caller's text and lives no longer
// than that.
std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Pushes the children of `node` so that they pop in document order.
void push_children(const core_dom::Document& doc, core_dom::NodeId node, std::vector<core_dom::NodeId>& stack) {
  const auto& children = doc.node(node).children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
}

// The end of a quoted string starting at `at` (just past the closing quote,
// or the end of the text when it stays open); a backslash escapes one byte.
std::size_t string_end(std::string_view css, std::size_t at) {
  // The caller must pass the position of the opening quote: it is read unchecked, and only the
  // same kind of quote closes the string.
  const char quote = css[at];
  for (std::size_t i = at + 1; i < css.size(); ++i) {
    if (css[i] == '\\') {
      // Steps over the escaped byte, so an escaped quote does not close the string. A backslash as
      // the last byte just ends the loop, and the string counts as open to the end.
      ++i;
    } else if (css[i] == quote) {
      return i + 1;
    }
  }
  return css.size();
}

// The position of the ";" that ends the @import rule at `at`, or nothing
// when a "{" or the end of the text comes first.
std::optional<std::size_t> import_rule_end(std::string_view css, std::size_t at) {
  // A ";" inside parentheses belongs to the address: in @import url(data:text/css;base64,AA==);
  // the first one is met at depth 1 and passed over, the last one at depth 0 ends the rule.
  int parens = 0;
  for (std::size_t i = at + 7; i < css.size();) {
    const char c = css[i];
    if (c == '"' || c == '\'') {
      // Jumps over the whole string, so a ";", brace or parenthesis in a quoted address is not
      // taken for syntax.
      i = string_end(css, i);
      continue;
    }
    if (c == '(') {
      ++parens;
    } else if (c == ')') {
      --parens;
    } else if (parens == 0 && c == ';') {
      return i;
    } else if (parens == 0 && c == '{') {
      return std::nullopt;
    }
    ++i;
  }
  return std::nullopt;
}

// The reference is as written, not yet resolved against a base. An empty media text means the
// imported rules are inserted without an @media block.
struct ImportTarget {
  std::string reference;
  std::string media;
};

// Expects the text after "@import" already trimmed, since the form is chosen by its first
// characters: url(...) or a quoted string. With nothing returned, the caller replaces the import
// with empty text.
std::optional<ImportTarget> read_import_prelude(std::string_view prelude) {
  std::string_view reference;
  std::string_view rest;
  if (prelude.starts_with("url(")) {
    const std::size_t close = prelude.find(')', 4);
    if (close == std::string_view::npos) return std::nullopt;
    // White space is trimmed both outside and inside the quotes, so url( " a.css " ) gives a.css.
    reference = core_base::trim_white_space(trim_quotes(core_base::trim_white_space(prelude.substr(4, close - 4))));
    rest = prelude.substr(close + 1);
  } else if (prelude.starts_with('"') || prelude.starts_with('\'')) {
    const std::size_t close = prelude.find(prelude.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    reference = prelude.substr(1, close - 1);
    rest = prelude.substr(close + 1);
  } else {
    return std::nullopt;
  }
  if (reference.empty() || reference.starts_with('#')) return std::nullopt;
  std::string_view media = core_base::trim_white_space(rest);
  while (media.starts_with("layer")) media.remove_prefix(5);
  return ImportTarget{std::string(reference), std::string(core_base::trim_white_space(media))};
}

// The replacement of one @import rule: the imported text, or nothing.
std::string import_replacement(std::string_view prelude, const core_url::Url& base, ResourceFetch fetch,
                               std::uint8_t depth, std::vector<std::string>& visited) {
  const auto target = read_import_prelude(core_base::trim_white_space(prelude));
  if (!target) return {};
  auto url = core_url::Url::parse(target->reference, base);
  if (!url) return {};
  std::string href = url->href();
  // The list is shared by all nested imports of one sheet and an address is entered before its
  // fetch. That ends import cycles, and an address that failed is not tried again.
  if (std::ranges::find(visited, href) != visited.end()) return {};
  visited.push_back(std::move(href));
  // A copy, so the context handed down to nested imports is not changed by clearing the referrer
  // here.
  FetchContext no_referrer = fetch.ctx;
  no_referrer.referrer.reset();
  const auto body = fetch_resource_ref(*url, fetch.jar, fetch.cache, no_referrer);
  if (!body) return {};
  const std::string text =
      core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  // Addresses are made absolute against the imported sheet's own URL before its text is merged
  // into the parent, where that base would be lost. The depth is at least 1 here, because
  // resolve_css_imports returns early at 0, so the subtraction cannot wrap.
  const std::string resolved =
      resolve_css_imports(rewrite_css_urls(text, *url), *url, fetch, depth - 1, visited);
  if (target->media.empty()) return resolved;
  // Wrapping comes after the nested imports are resolved: inside the block's braces an @import
  // would no longer be at top level and would be left alone.
  return "@media " + target->media + "{\n" + resolved + "\n}\n";
}

}  // namespace

void collect_styles(const core_dom::Document& doc, core_dom::NodeId start, std::string& out) {
  // Without spans only style elements give text.
  if (!document_may_have_tag(doc, {"style"})) return;
  core_css::page_sheets::collect_in_order(doc, start, {}, {}, out);
}

namespace {

// The applicable link style sheets of the subtree with their hrefs as
// written, in document order.
std::vector<std::pair<core_dom::NodeId, std::string>> stylesheet_links(const core_dom::Document& doc,
                                                                       core_dom::NodeId start) {
  std::vector<std::pair<core_dom::NodeId, std::string>> out;
  if (!document_may_have_tag(doc, {"link"})) return out;
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    if (core_css::page_sheets::is_stylesheet_link(doc, n)) {
      if (auto href = doc.get_attribute(n, "href")) out.emplace_back(n, std::string(*href));
    }
    push_children(doc, n, stack);
  }
  return out;
}

}  // namespace

namespace collect_stylesheet_links {

void walk(const core_dom::Document& doc, core_dom::NodeId start, std::vector<std::string>& out) {
  for (auto& link : stylesheet_links(doc, start)) out.push_back(std::move(link.second));
}

}  // namespace collect_stylesheet_links

std::string live_full_css(const core_base::Shared<core_dom::Document>& doc, std::string_view external_css,
                          std::span<const SheetSpan> spans) {
  // The borrow lasts only to the end of this statement, so the document is released before the
  // extra CSS is appended. That text comes last and so wins over equal rules before it.
  std::string css = core_css::page_sheets::page_style_text(*doc.borrow(), external_css, spans);
  append_live_extra_css(css);
  return css;
}

void append_sheet(std::string& external_css, std::vector<SheetSpan>& spans, std::string href,
                  std::string_view text) {
  // The span is half open and includes the added line feed: a 5-byte sheet appended to 10 bytes of
  // text gets 10 to 16, and the next one begins at 16. The start must be read before the text
  // grows.
  const std::size_t begin = external_css.size();
  external_css += text;
  external_css += '\n';
  spans.push_back({std::move(href), begin, external_css.size()});
}

// Resolved addresses are written without their quotes, while kept ones retain them and lose only
// the outer white space. With a base of /css/a.css, url("b.png") becomes the absolute address of
// /css/b.png.
std::string rewrite_css_urls(std::string_view css, const core_url::Url& base) {
  std::string out;
  out.reserve(css.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = css.find("url(", pos);
    if (open == std::string_view::npos) break;
    out += css.substr(pos, open + 4 - pos);
    const std::size_t close = css.find(')', open + 4);
    if (close == std::string_view::npos) {
      // The "url(" is already in the output, so an unclosed one resumes just after it and the rest
      // of the text is copied unchanged below.
      pos = open + 4;
      break;
    }
    const std::string_view kept = core_base::trim_white_space(css.substr(open + 4, close - open - 4));
    const std::string_view bare = core_base::trim_white_space(trim_quotes(kept));
    const bool keep = bare.empty() || bare.starts_with('#') || bare.starts_with("//") || bare.starts_with("http:") ||
                      bare.starts_with("https:") || bare.starts_with("data:");
    const auto url = keep ? std::nullopt : core_url::Url::parse(bare, base);
    out += url ? url->href() : std::string(kept);
    // Stops at the closing parenthesis, not after it, so the next piece copied begins with it.
    pos = close;
  }
  out += css.substr(pos);
  return out;
}

std::string resolve_css_imports(std::string_view css, const core_url::Url& base, ResourceFetch fetch,
                                std::uint8_t depth, std::vector<std::string>& visited) {
  // At depth 0 the text is returned with its @import rules still in it; this is what bounds the
  // nesting.
  if (depth == 0 || css.find("@import") == std::string_view::npos) return std::string(css);
  std::string out;
  out.reserve(css.size());
  long braces = 0;
  std::size_t i = 0;
  while (i < css.size()) {
    const char c = css[i];
    // Strings, like the comments below, are copied whole, so an "@import" or a brace inside them
    // neither starts a rule nor changes the brace count.
    if (c == '"' || c == '\'') {
      const std::size_t end = string_end(css, i);
      out += css.substr(i, end - i);
      i = end;
    } else if (css.substr(i, 2) == "/*") {
      const std::size_t close = css.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? css.size() : close + 2;
      out += css.substr(i, end - i);
      i = end;
    } else if (c == '@' && braces == 0 && css.substr(i, 7) == "@import" && i + 7 < css.size()) {
      const auto semi = import_rule_end(css, i);
      if (!semi) {
        // Not a complete rule: only the "@" is copied and the scan goes on behind it, so the text
        // survives as written.
        out += '@';
        ++i;
        continue;
      }
      // Passes what lies between "@import" and the ";". For @import "a.css"; at 0 the ";" is at
      // 15, which gives 8 bytes from 7: the space and the quoted name.
      out += import_replacement(css.substr(i + 7, *semi - i - 7), base, fetch, depth, visited);
      i = *semi + 1;
    } else {
      if (c == '{') ++braces;
      if (c == '}') --braces;
      out += c;
      ++i;
    }
  }
  return out;
}

std::string resolve_sheet(const Bytes& body, const core_url::Url& sheet_url, core_net::cookie::CookieJar& jar,
                          core_net::cache::HttpCache& cache, const FetchContext& ctx) {
  const std::string text =
      core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // A new list for each linked sheet, so two sheets may both import the same address.
  std::vector<std::string> visited;
  return resolve_css_imports(rewrite_css_urls(text, sheet_url), sheet_url, {jar, cache, ctx}, IMPORT_DEPTH, visited);
}

namespace {

// The span of an already taken sheet whose href resolves to `abs`, if any.
const SheetSpan* span_of_url(std::span<const SheetSpan> spans, const core_url::Url& base, std::string_view abs) {
  for (const SheetSpan& span : spans) {
    // Spans hold hrefs as written, so each is resolved again before it can be compared with an
    // absolute address.
    const auto url = core_url::Url::parse(span.href, base);
    if (url && url->href() == abs) return &span;
  }
  return nullptr;
}

}  // namespace

std::vector<SheetLoad> fetch_new_stylesheets(const core_base::Shared<core_dom::Document>& doc,
                                             const core_url::Url& base, std::vector<std::string>& known_hrefs,
                                             std::string& external_css, std::vector<SheetSpan>& spans,
                                             const FetchContext& ctx) {
  std::vector<std::pair<core_dom::NodeId, std::string>> links;
  {
    // The links are copied out in this scope so that the document is not borrowed while the sheets
    // are fetched.
    const auto ref = doc.borrow();
    links = stylesheet_links(*ref, ref->root());
  }
  RequestList requests;
  std::vector<core_url::Url> urls;
  std::vector<std::string> written;
  std::vector<SheetLoad> loads;
  for (const auto& [node, href] : links) {
    auto url = core_url::Url::parse(href, base);
    if (!url) continue;
    std::string abs = url->href();
    if (std::ranges::find(known_hrefs, abs) != known_hrefs.end()) {
      // A sheet taken before under another spelling of its href: the new
      // link shares its text, which applies where this link stands too.
      const bool spelled = std::ranges::any_of(spans, [&](const SheetSpan& s) { return s.href == href; });
      if (!spelled) {
        if (const SheetSpan* same = span_of_url(spans, base, abs)) {
          SheetSpan alias = *same;
          alias.href = href;
          spans.push_back(std::move(alias));
        }
      }
      continue;
    }
    // Entered before the fetch and kept even if it fails, so a broken sheet is requested once and
    // later calls do not report it as new.
    known_hrefs.push_back(std::move(abs));
    // The request number is the index into urls, written and loads, which grow together. It has to
    // be taken before the URL is pushed.
    requests.emplace_back(urls.size(), *url);
    urls.push_back(std::move(*url));
    written.push_back(href);
    loads.push_back({node, false});
  }
  if (requests.empty()) return loads;
  FetchContext sheet_ctx = ctx;
  sheet_ctx.referrer = base.origin();
  auto results = fetch_resources_parallel(std::move(requests), ctx.after(NEW_SHEETS_DEADLINE), sheet_ctx);
  // Restores document order after the parallel fetch, since the order of appending decides which
  // of two equal rules wins. A request with no result keeps loaded false, for which the caller
  // fires onerror.
  std::ranges::sort(results, {}, &std::pair<std::uint64_t, Bytes>::first);
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  for (const auto& [number, body] : results) {
    append_sheet(external_css, spans, written[number], resolve_sheet(body, urls[number], jar, cache, ctx));
    loads[number].loaded = true;
  }
  return loads;
}

void load_linked_stylesheets(core_js::vm::Session& session, const core_url::Url& base,
                             std::vector<std::string>& known_hrefs, std::string& external_css,
                             std::vector<SheetSpan>& spans, const FetchContext& ctx) {
  // Handlers fired here may insert further link elements, so the document is searched again until
  // a round finds no new sheet. The fixed number of rounds stops a page that keeps adding them.
  for (int round = 0; round < LINKED_SHEET_ROUNDS; ++round) {
    const std::vector<SheetLoad> loads =
        fetch_new_stylesheets(session.doc, base, known_hrefs, external_css, spans, ctx);
    if (loads.empty()) return;
    for (const SheetLoad& load : loads) session.fire_script_event(load.link, load.loaded ? "onload" : "onerror");
    session.pump();
  }
}

// Takes the first url(...) in the value and leaves the address unresolved: url("a.png") gives
// a.png. An empty url() gives an empty string, while a missing "url(" or ")" gives nothing.
std::optional<std::string> extract_url(std::string_view value) {
  const std::size_t open = value.find("url(");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = value.find(')', open + 4);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view ref = core_base::trim_white_space(value.substr(open + 4, close - open - 4));
  return std::string(trim_char(trim_char(ref, '"'), '\''));
}

}  // namespace engine_shot
