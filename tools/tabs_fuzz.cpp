// tabs_fuzz: the tab webviews' input rules under random input — the tracker
// test, download naming and claiming, and the privacy configuration reader
// with the script built from what it accepts. The first byte picks the rule.
//   tabs_fuzz --mutate SECS [SEED...]   random mutations for SECS seconds
//   tabs_fuzz FILE...                   each file once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/tabs/privacy.h"
#include "browser_lib/tabs/tabs.h"
#include "fuzz_mutate.h"

namespace {

std::string g_dir;

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)browser_lib::privacy::is_tracker(rest);
      break;
    case 1: {
      const auto cut = rest.find('|');
      const std::string name = browser_lib::tabs::download_name(
          rest.substr(0, cut), cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));
      if (name.empty() || name.size() > 255 || name.find('/') != std::string::npos || name == "." || name == "..")
        std::abort();
      if (data[0] % 7 == 1) {
        auto path = browser_lib::tabs::claim_download_path(g_dir, name);
        if (!path) break;
        // Always a new file directly inside the directory.
        if (std::filesystem::path(*path).parent_path() != g_dir) std::abort();
        std::filesystem::remove(*path);
      }
      break;
    }
    default: {
      auto config = browser_lib::privacy::read_privacy_config(browser_lib::ipc_json::parse(rest));
      if (config) (void)browser_lib::privacy::build_init_script(*config);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/tabs-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  static constexpr std::string_view PIECES[] = {
      "://", "doubleclick.net", ".", "/", "?", "#", ":443", "facebook.com/tr", "..", "\\0", "\x01", "\xc3\xa9",
      "|", "\"blockTrackers\":true,", "\"seed\":", "1e308", "{", "}", "[", "]", "null", "\"permissions\":{}"};
  std::vector<std::string> pool = {
      std::string("\x00https://ads.doubleclick.net/x", 30), "\x01report.pdf|x", "\x01|../../x",
      "\x02{\"blockTrackers\":true,\"fingerprintResistance\":false,\"httpsOnly\":true,\"seed\":0.5}",
      "\x02[true,false,true,null,0.25,true]"};
  const int status = tolvar_tools::fuzz_main("tabs_fuzz", argc, argv, pool, PIECES, run_one);
  std::filesystem::remove_all(g_dir);
  return status;
}
