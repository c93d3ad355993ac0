// The application context: configuration values, the semantic version parse,
// build failures and the window icon.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser_lib/ui_host/app_context.h"

namespace {

namespace ctx = browser_lib::app_context;

// The value is compared only where ok is true, so rejected rows leave it empty. A leading zero is
// refused in the three numbers and in a numeric pre-release part such as "-01". The first hyphen
// starts the pre-release and later ones belong to it, as in "alpha-1". The twenty-digit number
// does not fit 64 bits and is refused rather than wrapped.
TEST(AppContext, SemverParse) {
  struct Case {
    std::string_view text;
    bool ok;
    ctx::SemVer value;
  };
  const Case cases[] = {
      {"0.1.190", true, {0, 1, 190, "", ""}},
      {"1.2.3-rc.1+build.5", true, {1, 2, 3, "rc.1", "build.5"}},
      {"1.2.3-alpha-1", true, {1, 2, 3, "alpha-1", ""}},
      {"1.2.3+001", true, {1, 2, 3, "", "001"}},  // build metadata may lead with zeros
      {"", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.2.x", false, {}},
      {"1..3", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-01", false, {}},
      {"1.2.3-a..b", false, {}},
      {"1.2.3+", false, {}},
      {"1.2.3-a_b", false, {}},
      {" 1.2.3", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = ctx::parse_semver(c.text);
    // A mismatch has to end the test here, because the lines below read the value or the error,
    // and only one of them exists.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*parsed, c.value);
    } else {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// The version is checked both as text and as parsed numbers, so a version change has to touch both
// expectations.
TEST(AppContext, BuiltConfiguration) {
  const auto built = ctx::build();
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto& config = built->config;
  EXPECT_EQ(config.product_name, "Tolvar Browser");
  EXPECT_EQ(config.version, "0.1.190");
  EXPECT_TRUE(config.windows.empty());
  EXPECT_EQ(built->package.version, (ctx::SemVer{0, 1, 190, "", ""}));
  EXPECT_EQ(built->package.description, "Privacy-first daily-driver browser");
  EXPECT_EQ(built->package.package_name, "tolvar-browser");
  ASSERT_NE(built->assets, nullptr);
  ASSERT_NE(built->authority, nullptr);
  EXPECT_EQ(built->authority->allowed.size(), 118u);  // the permission table with the window theme setter

  // The policy: seven directives in order, "; " between them, no trailing ";".
  const std::string& csp = config.csp;
  EXPECT_TRUE(csp.starts_with("default-src 'self'; "));
  EXPECT_TRUE(csp.ends_with("; media-src 'self' https: http: data:"));
  EXPECT_FALSE(csp.ends_with(";"));
  std::vector<std::string> names;
  // Cuts the policy at each "; ". The last directive has no separator after it, so end becomes the
  // size and start then moves two past it, which ends the loop.
  for (std::size_t start = 0; start <= csp.size();) {
    std::size_t end = csp.find("; ", start);
    if (end == std::string::npos) end = csp.size();
    const std::string directive = csp.substr(start, end - start);
    names.push_back(directive.substr(0, directive.find(' ')));
    if (names.back() == "connect-src") {
      EXPECT_EQ(directive, "connect-src 'self' http://127.0.0.1:14355");
    }
    if (names.back() == "style-src") {
      EXPECT_EQ(directive, "style-src 'self' 'unsafe-inline'");
    }
    start = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src",
                                             "connect-src", "media-src"}));

  // The updater: one endpoint ending "/", a 152-character key, the Windows install mode.
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config.updater.endpoints[0].ends_with("/api/browser/updater/"));
  EXPECT_EQ(config.updater.pubkey.size(), 152u);
  EXPECT_EQ(config.updater.install_mode, "passive");

  // An ordered parse keeps the keys as they were written. Plain nlohmann::json would sort them and
  // hide the order checked here.
  const auto json = nlohmann::ordered_json::parse(ctx::config_json(config));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"productName", "version", "identifier", "windows", "csp", "updater"}));
  EXPECT_EQ(json["updater"]["windows"]["installMode"], "passive");
}

TEST(AppContext, WindowIconIsTheLogoAt32) {
  const auto built = ctx::build();
  ASSERT_TRUE(built.has_value());
  const auto icon = built->window_icon;
  ASSERT_EQ(icon.size(), 32u * 32u * 4u);
  // Pixels lie row by row with four bytes each: red, green, blue, alpha. Pixel (4, 28) starts at
  // (28 * 32 + 4) * 4 = 3600.
  auto pixel = [&](int x, int y) { return &icon[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);    // transparent corners
  EXPECT_EQ(pixel(31, 31)[3], 0);
  // Red and blue are checked as ranges, so a slight change of shade in the body passes while
  // another colour does not.
  const auto* body = pixel(4, 28);  // indigo
  EXPECT_EQ(body[3], 255);
  EXPECT_GE(body[0], 79);
  EXPECT_LE(body[0], 86);
  EXPECT_GE(body[2], 230);
  EXPECT_LE(body[2], 240);
  const auto* letter = pixel(15, 15);  // white
  EXPECT_EQ(letter[0], 255);
  EXPECT_EQ(letter[3], 255);
}

// Each case starts from the working configuration and spoils one field, so the failure can only
// come from that field. "0.1" has no patch number, and the URL opens an IPv6 bracket that it does
// not close. The error has to say which value was at fault.
TEST(AppContext, AValueThatDoesNotParseStopsTheBuildNamingIt) {
  auto bad_version = ctx::configuration();
  bad_version.version = "0.1";
  const auto a = ctx::build(bad_version);
  ASSERT_FALSE(a.has_value());
  EXPECT_NE(a.error().find("\"0.1\""), std::string::npos) << a.error();
  EXPECT_NE(a.error().find("major.minor.patch"), std::string::npos) << a.error();

  auto bad_url = ctx::configuration();
  bad_url.dev_url = "http://[::1/";
  const auto b = ctx::build(bad_url);
  ASSERT_FALSE(b.has_value());
  EXPECT_NE(b.error().find("development URL"), std::string::npos) << b.error();
}

}  // namespace
