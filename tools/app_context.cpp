// app-context: the embedded asset table and the configuration as built into
// the shell.
//   list              one line per asset: path, stored bytes, unpacked bytes
//   get PATH          the served body after the path fallbacks
//   stored PATH       the stored Brotli bytes of exactly PATH
//   policy PATH       the policy header served for PATH (empty for non-HTML)
//   origin            the URL of the served index page
//   decide KEY WINDOW WEBVIEW URL   "allowed" or the refusal text
//   config            the configuration as JSON
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/ui_host/assets.h"
#include "browser_lib/ui_host/permissions.h"
#include "browser_lib/platform/assets.h"

namespace {

int usage() {
  std::fputs("app-context: usage: app-context list | get PATH | stored PATH | policy PATH | origin | config | decide KEY WINDOW WEBVIEW URL\n", stderr);
  return 2;
}

void write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  using namespace browser_lib;
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  auto built = app_context::build();
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 101;
  }
  const assets::Table& table = *built->assets;
  if (command == "list" && argc == 2) {
    for (const auto& entry : table.entries()) {
      const auto body = table.get(entry.path);
      std::printf("%.*s\t%zu\t%zu\n", static_cast<int>(entry.path.size()), entry.path.data(), entry.stored.size(),
                  body ? body->size() : 0);
    }
    return 0;
  }
  if (command == "origin" && argc == 2) {
    std::printf("%s\n", platform::asset_url("index.html").c_str());
    return 0;
  }
  if (command == "config" && argc == 2) {
    std::printf("%s\n", app_context::config_json(built->config).c_str());
    return 0;
  }
  if (command == "decide" && argc == 6) {
    const auto decision = permissions::decide(permissions::table(), argv[2], argv[3], argv[4], argv[5]);
    std::printf("%s\n", decision ? "allowed" : decision.error().c_str());
    return 0;
  }
  if (argc != 3) return usage();
  const std::string_view path = argv[2];
  if (command == "get" || command == "policy") {
    const auto served = table.serve(path, built->config.csp);
    if (!served) {
      std::fprintf(stderr, "app-context: nothing is served for %s\n", argv[2]);
      return 1;
    }
    if (command == "get") write(served->body);
    else std::printf("%s\n", served->policy.c_str());
    return 0;
  }
  if (command == "stored") {
    const auto* entry = table.find(path);
    if (!entry) {
      std::fprintf(stderr, "app-context: no asset %s\n", argv[2]);
      return 1;
    }
    write(entry->stored);
    return 0;
  }
  return usage();
}
