#pragma once
// The application context: the compiled-in configuration, the package
// information, the default window icon and the embedded user interface, built
// once at start-up and fixed from then on.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser_lib/ui_host/assets.h"
#include "browser_lib/ui_host/permissions.h"

namespace browser_lib::app_context {

// The policy of the UI documents (the script hashes are appended to script-src when served).
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https: http:; font-src 'self' data:; "
    "connect-src 'self' http://127.0.0.1:14355; media-src 'self' https: http: data:";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // the pre-release after "-", empty when none
  std::string build;  // the build metadata after "+", empty when none
  bool operator==(const SemVer&) const = default;
};
// Semantic Versioning 2.0.0; the error names what is wrong.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct Updater {
  std::vector<std::string> endpoints;
  std::string pubkey;        // base64 of a minisign public key file
  std::string install_mode;  // "windows" > "installMode"
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<std::string> windows;  // none: the shell creates every window
  std::string csp;
  std::string dev_url;  // parsed when the context is built
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  Updater updater;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  Config config;
  PackageInfo package;
  std::span<const std::uint8_t> window_icon;  // 32 x 32 RGBA, rows top to bottom
  const permissions::Table* authority = nullptr;  // the UI command permissions
  const assets::Table* assets = nullptr;
};

// The fixed values before they are checked; `build` parses them.
Config configuration();
// Builds the context from `config`; an error names the value and the parser's error.
std::expected<Context, std::string> build(Config config = configuration());

// The configuration as JSON: productName, version, identifier, windows, csp, updater.
std::string config_json(const Config& config);

}  // namespace browser_lib::app_context
