// The application context: every configuration value, the package information
// with its semantic version, the updater settings and the default window icon.
#include "browser_lib/ui_host/app_context.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "browser_lib/platform/data_dir.h"
#include "core_url/url.h"
#include "window_icon.h"

namespace browser_lib::app_context {
namespace {

// build() runs this through parse_semver(), so a value that is not major.minor.patch with optional
// suffixes makes the whole context fail.
constexpr std::string_view kVersion = "0.1.190";
// The minisign public key that verifies update packages (base64 of the key file).
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IENDMzA3RUY1MjA3MkIzQjYKUldTMnMzSWc5WDR3ekdFdWRscWF6Z2lQSU05"
    "TGp5T0IzVE4vdFdiT2RidFJUeWZxVGpIdlN6WnoK";

// Reads one of the three version numbers. A lone "0" is accepted, while "01" is refused as a
// leading zero. Overflow is tested before stray characters, so 18446744073709551616, one more than
// 64 bits can hold, is reported as too large.
std::expected<std::uint64_t, std::string> numeric_part(std::string_view text, std::string_view what) {
  if (text.empty()) return std::unexpected("empty " + std::string(what) + " version");
  if (text.size() > 1 && text.front() == '0') return std::unexpected("leading zero in " + std::string(what) + " version");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return std::unexpected(std::string(what) + " version too large");
  // from_chars stops quietly at the first non-digit, so the end pointer has to be compared as
  // well: "3x" would otherwise pass as 3.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected("unexpected character in " + std::string(what) + " version");
  }
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without
// leading zeros when `numeric_rule`.
std::expected<void, std::string> check_identifiers(std::string_view text, std::string_view what, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // This also catches a trailing dot: after "rc." the next round starts at the end of the text
    // and finds an empty identifier.
    if (id.empty()) return std::unexpected("empty identifier in " + std::string(what));
    bool digits = true;
    for (char c : id) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return std::unexpected("unexpected character in " + std::string(what));
      digits = digits && c >= '0' && c <= '9';
    }
    // Only identifiers made wholly of digits are held to this. In a pre-release "rc.01" fails,
    // while "rc.0" and "rc.01a" pass; in build metadata "01" is fine.
    if (numeric_rule && digits && id.size() > 1 && id.front() == '0') {
      return std::unexpected("leading zero in " + std::string(what) + " identifier");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

// Splits from the back: build metadata first, then the pre-release, then the three numbers.
// "1.2.3-rc.1+build-5" gives build "build-5", pre "rc.1" and core "1.2.3". The first failing part
// decides the error, and no partly filled version is returned.
std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty version");
  SemVer version;
  std::string_view core = text;
  // The plus must be handled before the dash, because build metadata may itself contain dashes.
  // Searching "1.2.3+build-5" for the dash first would cut inside the metadata.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (auto ok = check_identifiers(version.build, "build metadata", false); !ok) return std::unexpected(ok.error());
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto ok = check_identifiers(version.pre, "pre-release", true); !ok) return std::unexpected(ok.error());
  }
  const auto first = core.find('.');
  // When there is no first dot the search is skipped, as npos + 1 would wrap to 0 and start over
  // at the beginning.
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) {
    return std::unexpected("expected major.minor.patch");
  }
  auto major = numeric_part(core.substr(0, first), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = numeric_part(core.substr(first + 1, second - first - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = numeric_part(core.substr(second + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Config configuration() {
  Config config;
  config.product_name = "Tolvar Browser";
  config.version = std::string(kVersion);
  config.identifier = std::string(platform::APP_IDENTIFIER);
  config.csp = std::string(CONTENT_SECURITY_POLICY);
  config.dev_url = "http://localhost:1430/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.updater.endpoints = {"https://tolvar.app/api/browser/updater/"};
  config.updater.pubkey = std::string(kUpdaterPubkey);
  config.updater.install_mode = "passive";
  return config;
}

// Checks the development URL and the version before anything is filled in, so a caller gets either
// a complete context or a message naming the bad value. The configuration is taken by value and
// moved into the result.
std::expected<Context, std::string> build(Config config) {
  if (!core_url::Url::parse(config.dev_url)) {
    return std::unexpected("app_context: the development URL \"" + config.dev_url + "\" does not parse: not a valid URL");
  }
  auto version = parse_semver(config.version);
  if (!version) {
    return std::unexpected("app_context: the version \"" + config.version + "\" does not parse: " + version.error());
  }
  Context context;
  context.package = {"Tolvar Browser", *version, "Tolvar", "Privacy-first daily-driver browser", "tolvar-browser"};
  context.config = std::move(config);
  context.window_icon = WINDOW_ICON_RGBA;
  // Both pointers lead to function-local statics, which live until the program ends. The context
  // does not own them, and copies of it share the same tables.
  context.authority = &permissions::table();
  context.assets = &assets::embedded();
  return context;
}

// Writes only a selection of the configuration: the development URL, the frontend directory and
// the bundle icons are left out. ordered_json keeps the keys in the order given here.
std::string config_json(const Config& config) {
  nlohmann::ordered_json updater = {
      {"endpoints", config.updater.endpoints},
      {"pubkey", config.updater.pubkey},
      {"windows", {{"installMode", config.updater.install_mode}}},
  };
  nlohmann::ordered_json json = {
      {"productName", config.product_name},
      {"version", config.version},
      {"identifier", config.identifier},
      {"windows", config.windows},
      {"csp", config.csp},
      {"updater", updater},
  };
  return json.dump();
}

}  // namespace browser_lib::app_context
