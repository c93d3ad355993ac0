// shields_refresh over a loopback subscription table: one status line per
// list, in table order, sizes in whole KB and failures as their error text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser_lib/net/shields.h"
#include "engine_shot/shields.h"
#include "folder_server.h"

namespace {

namespace fs = std::filesystem;
using news_test::FolderServer;

// Binary mode keeps the byte count exact, and the temporary stream is flushed and closed at the
// end of the statement, before the server can read the file.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Builds a filter list of exactly the given size by adding whole rules until it is long enough and
// then cutting, so the last rule may be incomplete.
std::string list_of(std::size_t size) {
  std::string text = "[Adblock Plus 2.0]\n";
  while (text.size() < size) text += "||ads.example^\n";
  text.resize(size);
  return text;
}

}  // namespace

TEST(ShieldsRefresh, StatusLinePerListInTableOrder) {
  setenv("no_proxy", "127.0.0.1", 1);  // the loopback server, whatever proxy is configured
  // The process id in the name keeps test processes that run at the same time apart.
  const fs::path root = fs::temp_directory_path() / ("shields-refresh-" + std::to_string(getpid()));
  fs::create_directories(root / "www");
  write_file(root / "www" / "big.txt", list_of(2100));
  write_file(root / "www" / "small.txt", list_of(1023));
  write_file(root / "www" / "page.txt", "<html>not a list</html>");
  // The refreshed lists are written to this folder, where the size check further down looks for
  // them.
  setenv("TOLVAR_FILTERS", (root / "filters").c_str(), 1);
  FolderServer server(root / "www");
  ASSERT_GT(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // Named strings keep the addresses alive for as long as the table is in use.
  const std::string big = base + "big.txt", small = base + "small.txt", page = base + "page.txt",
                    missing = base + "missing.txt";
  const engine_shot::shields::Subscription table[] = {
      {"10-big.txt", big}, {"20-small.txt", small}, {"30-page.txt", page}, {"40-missing.txt", missing}};
  const auto lines = browser_lib::shields::shields_refresh_from(table);
  ASSERT_EQ(lines.size(), 4u);
  // Sizes are divided by 1024 and rounded down: 2100 bytes give 2 KB and 1023 give 0 KB.
  EXPECT_EQ(lines[0], "10-big.txt: 2 KB");
  EXPECT_EQ(lines[1], "20-small.txt: 0 KB");
  EXPECT_EQ(lines[2], "30-page.txt: response is not a filter list");
  EXPECT_EQ(lines[3], "40-missing.txt: HTTP 404");
  EXPECT_EQ(fs::file_size(root / "filters" / "10-big.txt"), 2100u);

  // With the network unavailable: one failure line per list, as many lines.
  const engine_shot::shields::Subscription closed[] = {{"10-a.txt", "http://127.0.0.1:9/a"},
                                                       {"20-b.txt", "http://127.0.0.1:9/b"}};
  const auto failed = browser_lib::shields::shields_refresh_from(closed);
  ASSERT_EQ(failed.size(), 2u);
  // Only the prefix is checked, since the wording of a connection failure can vary.
  EXPECT_TRUE(failed[0].starts_with("10-a.txt: ")) << failed[0];
  EXPECT_TRUE(failed[1].starts_with("20-b.txt: ")) << failed[1];
  // Later tests in this process must not inherit a path to the folder that is removed next.
  unsetenv("TOLVAR_FILTERS");
  fs::remove_all(root);
}
