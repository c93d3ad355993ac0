#pragma once
// The asset scheme: the embedded user interface served to UI webviews as
// tolvar://localhost/<path>, a secure, CORS-enabled scheme registered only on
// the UI webviews' web context.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace browser_lib::platform {

inline constexpr std::string_view ASSET_SCHEME = "tolvar";
inline constexpr std::string_view ASSET_ORIGIN = "tolvar://localhost";

struct Asset {
  std::string_view path;  // without a leading "/", e.g. "index.html"
  std::string_view mime;
  std::string_view bytes;
};

// The table served from now on; it must outlive the application.
void set_asset_table(std::span<const Asset> table);

// A server answers before the table: `path` is the request path ("/" and what
// follows the origin, without query or fragment).
struct ServedAsset {
  std::string body;
  std::string mime;
  std::string policy;  // sent as Content-Security-Policy when not empty
};
using AssetServer = std::function<std::optional<ServedAsset>(std::string_view path)>;
void set_asset_server(AssetServer server);
// tolvar://localhost/<path>
std::string asset_url(std::string_view path);
// The content type by file extension ("application/octet-stream" when unknown).
std::string_view mime_for_path(std::string_view path);

}  // namespace browser_lib::platform
