// The embedded asset table: exact-path lookup, fresh Brotli decoding, and the
// asset scheme's path fallbacks, MIME types and policy header.
#include "browser_lib/ui_host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

#include "assets_generated.h"

namespace browser_lib::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" with two hex digits becomes its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the percent sign, so "%4" at the end of the text is copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Together with the loop's own step this passes all three characters. Decoded bytes are
        // not looked at again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Only the text is folded to lower case, so the suffix must be given in lower case. With ".HTML"
// as suffix nothing would match.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
}

std::vector<Entry> build_embedded_entries() {
  const generated::Raw raw = generated::table();
  std::vector<Entry> entries;
  entries.reserve(raw.entries.size());
  for (const auto& row : raw.entries) {
    // The rows keep their order, because find() depends on the raw table being sorted by path.
    entries.push_back({{raw.blob + row.path_offset, row.path_size}, {raw.blob + row.data_offset, row.data_size}});
  }
  return entries;
}

}  // namespace

// The entries must be sorted by path, byte-wise, for find(). Spans own nothing, so the arrays
// behind them have to outlive the table.
Table::Table(std::span<const Entry> entries, std::span<const std::string_view> script_hashes)
    : entries_(entries), script_hashes_(script_hashes) {}

const Entry* Table::find(std::string_view path) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const Entry& entry, std::string_view key) { return entry.path < key; });
  // lower_bound gives the first path that is not smaller than the key, which may be a different
  // one, so equality still has to be checked.
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

// Decodes afresh on each call. An unknown path and data that fail to decode both come back as
// nullopt; serve() calls find() first to tell them apart.
std::optional<std::string> Table::get(std::string_view path) const {
  const Entry* entry = find(path);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->stored);
}

// The path is ignored: each asset gets the full list of script hashes.
std::vector<std::string> Table::hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

// Turns a request path into an asset by trying up to four names. "settings/" becomes "/settings"
// and is tried as "/settings", "/settings.html" and "/settings/index.html", then "/index.html"
// answers. A single trailing slash is removed, so "/" ends up empty and maps to the index page.
std::optional<Served> Table::serve(std::string_view request_path, std::string_view base_policy) const {
  std::string path = percent_decode(request_path);
  if (path.ends_with('/')) path.pop_back();
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  if (path.empty()) path = "/index.html";
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (!find(candidate)) continue;
    auto body = get(candidate);
    // An asset that exists but does not decode ends the search, so the index page is not served in
    // its place.
    if (!body) return std::nullopt;
    // The type has to be worked out before the body is moved into the result on the next line.
    std::string mime(mime_type(candidate, *body));
    Served served{candidate, std::move(*body), std::move(mime), {}};
    if (served.mime == "text/html") served.policy = policy_with_hashes(base_policy, hashes(candidate));
    return served;
  }
  return std::nullopt;
}

const Table& embedded() {
  // The vector must be static and come before the table, which only refers to it.
  static const std::vector<Entry> entries = build_embedded_entries();
  static const Table table(entries, generated::table().script_hashes);
  return table;
}

std::string policy_with_hashes(std::string_view policy, std::span<const std::string> hashes) {
  std::string out;
  std::size_t start = 0;
  // The "<=" allows one last empty piece, so a policy ending in ";" keeps that semicolon.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    if (start > 0) out += ';';
    out += directive;
    const std::size_t name_start = directive.find_first_not_of(' ');
    if (name_start != std::string_view::npos) {
      const std::string_view rest = directive.substr(name_start);
      const std::string_view name = rest.substr(0, rest.find(' '));
      // The name must match exactly, so "script-src-elem" gets no hashes. With "script-src 'self';
      // img-src *" the hashes land after 'self' and before the semicolon. A policy without this
      // directive is returned unchanged.
      if (name == "script-src") {
        for (const auto& hash : hashes) out += " " + hash;
      }
    }
    start = end + 1;
  }
  return out;
}

std::string_view mime_type(std::string_view path, std::string_view body) {
  if (ends_with_ascii_ci(path, ".html")) return "text/html";
  if (ends_with_ascii_ci(path, ".js")) return "text/javascript";
  if (ends_with_ascii_ci(path, ".css")) return "text/css";
  if (body.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
  // The explicit length is needed because the literal begins with a zero byte. Built without it,
  // the view would be empty, and each body starts with an empty prefix.
  if (body.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || body.starts_with("true")) return "font/ttf";
  return "application/octet-stream";
}

std::optional<std::string> brotli_decode(std::string_view stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = stored.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const std::size_t done = out.size();
    // The buffer starts at four times the input plus 4096 bytes and then doubles: 1000 stored
    // bytes get 8096, then 16192.
    out.resize(std::max<std::size_t>(done * 2, stored.size() * 4 + 4096));
    std::size_t available_out = out.size() - done;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + done);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // Cuts off the part that was not written, so the size is again the number of decoded bytes and
    // the next round appends right there.
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated input also leaves the loop, with a result other than success. Bytes left over after
  // a complete stream count as failure too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace browser_lib::assets
