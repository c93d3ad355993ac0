#pragma once
// The embedded user interface: every file of the UI's build output, stored
// Brotli-compressed in the executable and looked up by its exact path
// ("/index.html", "/assets/<name>").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::assets {

struct Entry {
  std::string_view path;    // begins with "/"
  std::string_view stored;  // the Brotli bytes
};

// A response of the asset scheme.
struct Served {
  std::string path;  // the asset that answered, after the fallbacks
  std::string body;
  std::string mime;
  std::string policy;  // the Content-Security-Policy value; empty for all but HTML
};

class Table {
 public:
  // `entries` sorted by path (byte-wise); `script_hashes` apply to every HTML file.
  Table(std::span<const Entry> entries, std::span<const std::string_view> script_hashes);

  // The unpacked bytes of the asset whose path is exactly `path`, decoded
  // afresh on every call; nothing when it is missing or its data does not decode.
  std::optional<std::string> get(std::string_view path) const;
  // The script hashes that apply to the HTML file `html_path` (the global list;
  // no HTML file has hashes of its own).
  std::vector<std::string> hashes(std::string_view html_path) const;
  // Every (path, stored bytes) pair, sorted by path.
  std::span<const Entry> entries() const { return entries_; }
  const Entry* find(std::string_view path) const;

  // What the asset scheme answers for a request path: percent-decoded, a
  // trailing "/" dropped, empty meaning index.html; then the path, the path +
  // ".html", the path + "/index.html" and "/index.html" are tried in turn.
  // HTML carries `base_policy` with the script hashes appended to script-src.
  std::optional<Served> serve(std::string_view request_path, std::string_view base_policy) const;

 private:
  std::span<const Entry> entries_;
  std::span<const std::string_view> script_hashes_;
};

// The table built into this executable from the UI's build output.
const Table& embedded();

// `policy` with `hashes` appended, each after one blank, to its script-src directive.
std::string policy_with_hashes(std::string_view policy, std::span<const std::string> hashes);
// The MIME type: by extension for HTML, JavaScript and CSS, by content for PNG
// and TrueType; "application/octet-stream" otherwise.
std::string_view mime_type(std::string_view path, std::string_view body);
// Brotli decoding of a whole stream; nothing when it is not valid or has trailing bytes.
std::optional<std::string> brotli_decode(std::string_view stored);

}  // namespace browser_lib::assets
