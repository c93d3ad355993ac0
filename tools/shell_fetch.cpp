// shell-fetch: the shell's network services from the command line.
//   shell-fetch [--ca PEM] [--site ORIGIN] feed URL | feeds URL... | update | report JSON
//               | verify PUBKEY_FILE FILE SIG_FILE | install ARCHIVE DIR
// Prints the answer as JSON, or the error text with exit status 1. --ca adds a
// root certificate for this run and --site replaces the product's web site.
// verify prints "ok" for a good minisign signature; install unpacks an archive
// into DIR as the updater does once the signature is checked (tests only).
#include <cstdio>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_lib/net/news.h"
#include "browser_lib/net/updater.h"
#include "browser_lib/net/updates.h"

namespace {

int usage() {
  std::fputs("usage: shell-fetch [--ca PEM] [--site ORIGIN] feed URL | feeds URL... | update | report JSON\n"
             "       | verify PUBKEY_FILE FILE SIG_FILE | install ARCHIVE DIR\n", stderr);
  return 2;
}

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `text` and a newline to standard output in one piece.
int print_line(std::string& text) {
  text += '\n';
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

int fail(const std::string& text) {
  std::cout << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace browser_lib;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  while (i + 1 < args.size() && args[i].starts_with("--")) {
    if (args[i] == "--ca") {
      std::ifstream in(args[i + 1], std::ios::binary);
      if (!in) return fail("cannot read " + args[i + 1]);
      std::stringstream pem;
      pem << in.rdbuf();
      news::add_test_roots(pem.str());
    } else if (args[i] == "--site") {
      news::set_site(args[i + 1]);
    } else {
      return usage();
    }
    i += 2;
  }
  if (i >= args.size()) return usage();
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (command == "feed" && rest.size() == 1) {
    std::string out;
    news::append_json(out, news::fetch_feed(rest[0]));
    return print_line(out);
  }
  if (command == "feeds") {
    std::string out;
    news::append_json(out, news::fetch_feeds(rest));
    return print_line(out);
  }
  if (command == "update" && rest.empty()) {
    auto info = updates::check_browser_update();
    if (!info) return fail(info.error());
    std::cout << nlohmann::ordered_json(*info).dump() << "\n";
    return 0;
  }
  if (command == "report" && rest.size() == 1) {
    auto payload = nlohmann::ordered_json::parse(rest[0], nullptr, false);
    if (payload.is_discarded()) return fail("invalid JSON payload");
    auto sent = news::report_browser_stats(payload);
    if (!sent) return fail(sent.error());
    std::cout << "null\n";
    return 0;
  }
  if (command == "verify" && rest.size() == 3) {
    auto key_text = slurp(rest[0]), data = slurp(rest[1]), sig = slurp(rest[2]);
    if (!key_text || !data || !sig) return fail("cannot read the files");
    auto key = updater::read_public_key(*key_text);
    if (!key) return fail(key.error());
    auto ok = updater::verify(*key, *data, *sig);
    if (!ok) return fail(ok.error());
    std::cout << "ok\n";
    return 0;
  }
  if (command == "install" && rest.size() == 2) {
    auto archive = slurp(rest[0]);
    if (!archive) return fail("cannot read " + rest[0]);
    auto ok = updater::install_archive(*archive, rest[1]);
    if (!ok) return fail(ok.error());
    std::cout << "ok\n";
    return 0;
  }
  return usage();
}
