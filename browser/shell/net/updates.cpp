// The update check: the site's version document read into UpdateInfo.
#include "browser_lib/net/updates.h"

#include <nlohmann/json.hpp>

#include "browser_lib/net/news.h"

namespace browser_lib::updates {

// Copies valid UTF-8 unchanged and replaces the rest with U+FFFD, so the result is always valid.
// Each round consumes at least one byte, which guarantees an end.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Bounds for the second byte only; later ones use 80 to BF. The narrower ranges shut out
    // overlong forms, surrogates and values above U+10FFFF. A byte that cannot start a sequence
    // leaves `need` at 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b >= 0xE0 && b <= 0xEF) need = 2, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) need = 3, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    // The longest valid prefix of a sequence becomes one U+FFFD.
    std::size_t got = 0;
    if (need) {
      while (got < need && i + 1 + got < bytes.size()) {
        const unsigned char c = byte(i + 1 + got);
        const unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
        if (c < l || c > h) break;
        ++got;
      }
    }
    if (need && got == need) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips the lead byte and the continuation bytes that fitted. E2 82 41 becomes one U+FFFD,
      // and 41 is then read afresh as "A".
      i += 1 + got;
    }
  }
  return out;
}

namespace {

// Accepts any JSON type, so callers need not check that the value is an object.
std::optional<std::string> member_text(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<UpdateInfo, std::string> read_update_document(std::string_view bytes, const std::string& site) {
  // The parser rejects invalid UTF-8, so one bad byte in the notes would otherwise lose the whole
  // document.
  const std::string text = lossy_utf8(bytes);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  UpdateInfo info;
  // Missing or non-text members fall back to defaults; only text that is not JSON is an error.
  info.version = member_text(doc, "version").value_or("");
  info.notes = member_text(doc, "notes").value_or("");
  info.url = member_text(doc, "url").value_or(site + "/browser/");
  if (doc.is_object() && doc.contains("downloads")) {
    const auto& downloads = doc["downloads"];
    info.macos = member_text(downloads, "macos").value_or("");
    info.windows = member_text(downloads, "windows").value_or("");
  }
  return info;
}

std::expected<UpdateInfo, std::string> check_browser_update() {
  auto http = news::client();
  if (!http) return std::unexpected(http.error());
  const std::string site = news::site();
  auto response = http->get(site + "/api/browser/version/", news::VERSION_BODY_LIMIT);
  if (!response) return std::unexpected(response.error().message);
  return read_update_document(response->body, site);
}

}  // namespace browser_lib::updates
