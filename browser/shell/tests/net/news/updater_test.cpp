// The updater's version rule, its document, and the whole flow against a
// loopback server: a newer signed archive is installed, an older or equal
// version is left alone, and a bad signature writes nothing. Keys are made
// with Debian's minisign at test time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "browser_lib/net/updater.h"
#include "folder_server.h"

namespace updater = browser_lib::updater;
namespace fs = std::filesystem;

TEST(Updater, NewerVersions) {
  // Precedence is checked field by field. Numeric fields compare as numbers, so rc.10 beats rc.9
  // although text order says otherwise. A pre-release ranks below its final version, and build
  // metadata after "+" does not count. A candidate that does not parse, such as "v2" or "", is
  // simply not newer.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"0.2.0", "0.1.190", true},     {"0.1.190", "0.1.190", false}, {"0.1.189", "0.1.190", false},
      {"1.0.0", "1.0.0-rc.1", true},  {"1.0.0-rc.1", "1.0.0", false}, {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"1.0.0-beta", "1.0.0-alpha", true}, {"1.0.0+build.2", "1.0.0+build.1", false}, {"v2", "1.0.0", false},
      {"", "1.0.0", false},
  };
  for (auto [candidate, running, newer] : cases)
    EXPECT_EQ(updater::is_newer(candidate, running), newer) << candidate << " vs " << running;
}

TEST(Updater, ReleaseDocument) {
  const std::string doc =
      R"({"version":"0.2.0","notes":"n","platforms":{"linux-x86_64":{"url":"https://x/a.tar.gz","size":10,"signature":"s"}}})";
  // The result has two layers: the outer one tells whether the document could be read, the inner
  // one whether it offers something to install. Both are tested before the fields are used.
  auto release = updater::read_release(doc, "0.1.0");
  ASSERT_TRUE(release && *release);
  EXPECT_EQ((*release)->url, "https://x/a.tar.gz");
  EXPECT_EQ((*release)->size, 10u);
  // An equal version is a good document with nothing to offer, so the outer layer holds and the
  // inner one is empty.
  release = updater::read_release(doc, "0.2.0");
  ASSERT_TRUE(release);
  EXPECT_FALSE(*release);
  // Version 9.0.0 is newer, but there is no linux-x86_64 entry. That counts as no update rather
  // than as an error.
  release = updater::read_release(R"({"version":"9.0.0","platforms":{"darwin-aarch64":{}}})", "0.1.0");
  ASSERT_TRUE(release);
  EXPECT_FALSE(*release);
  // An array instead of an object, cut-off JSON and a negative size each fail in the outer layer.
  for (const char* bad : {"[]", "{", R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"u","size":-1,"signature":"s"}}})"})
    EXPECT_FALSE(updater::read_release(bad, "0.1.0")) << bad;
}

namespace {

// A missing file reads as an empty string, so a lost VERSION shows up as a failed comparison and
// not as an exception.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(Updater, DownloadsVerifiesAndInstalls) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
  setenv("no_proxy", "127.0.0.1", 1);  // the loopback server, whatever proxy is configured
  // The process id keeps parallel runs apart. Clearing the folder first removes what a run left
  // behind when a failed ASSERT returned before the clean-up at the end.
  const fs::path root = fs::temp_directory_path() / ("updater-flow-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "www");
  fs::create_directories(root / "payload" / "bin");
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // tar reads them.
  std::ofstream(root / "payload" / "VERSION") << "0.2.0";
  std::ofstream(root / "payload" / "bin" / "run") << "#!/bin/sh\n";
  const std::string r = root.string();
  // The steps are joined with &&, so one failure makes the whole status nonzero. Two key pairs are
  // made without passwords: k signs the archive, o never signs anything. The signature lands
  // beside the archive as app.tar.gz.minisig.
  ASSERT_EQ(std::system(("tar -czf " + r + "/www/app.tar.gz -C " + r + "/payload . && "
                         "minisign -G -W -p " + r + "/k.pub -s " + r + "/k.key >/dev/null && "
                         "minisign -G -W -p " + r + "/o.pub -s " + r + "/o.key >/dev/null && "
                         "minisign -S -s " + r + "/k.key -m " + r + "/www/app.tar.gz -t 0.2.0 >/dev/null")
                            .c_str()),
            0);
  news_test::FolderServer server(root / "www");
  ASSERT_GT(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const auto archive_size = fs::file_size(root / "www" / "app.tar.gz");
  // The size is a parameter so that a case can announce a wrong one, while URL and signature stay
  // those of the real archive.
  const auto write_doc = [&](const std::string& version, std::uint64_t size) {
    nlohmann::json doc = {{"version", version},
                          {"notes", "n"},
                          {"platforms",
                           {{"linux-x86_64",
                             {{"url", base + "/app.tar.gz"},
                              {"size", size},
                              {"signature", slurp(root / "www" / "app.tar.gz.minisig")}}}}}};
    std::ofstream(root / "www" / "latest") << doc.dump();
  };
  const fs::path app = root / "inst" / "app";
  fs::create_directories(app);
  std::ofstream(app / "VERSION") << "0.1.0";
  const std::string key = slurp(root / "k.pub");

  std::uint64_t started = 0, chunks = 0;
  bool finished = false;
  // The callbacks capture by reference and are shared by the four runs below. A download without a
  // known length is recorded as 0.
  updater::Progress progress{[&](std::optional<std::uint64_t> length) { started = length.value_or(0); },
                             [&](std::uint64_t n) { chunks += n; }, [&] { finished = true; }};

  // Not newer: nothing downloaded, nothing changed.
  write_doc("0.1.0", archive_size);
  auto result = updater::check_and_install(base + "/latest", key, "0.1.0", app, progress);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_EQ(slurp(app / "VERSION"), "0.1.0");

  // Another key: refused after the download, before anything is written.
  write_doc("0.2.0", archive_size);
  // The archive was signed with k.key, so checking it against o.pub must fail even though version
  // and size are right.
  result = updater::check_and_install(base + "/latest", slurp(root / "o.pub"), "0.1.0", app, progress);
  ASSERT_FALSE(result);
  EXPECT_EQ(slurp(app / "VERSION"), "0.1.0");

  // An archive larger than announced: the download fails.
  write_doc("0.2.0", archive_size - 1);
  result = updater::check_and_install(base + "/latest", key, "0.1.0", app, progress);
  ASSERT_FALSE(result);
  EXPECT_EQ(slurp(app / "VERSION"), "0.1.0");

  write_doc("0.2.0", archive_size);
  // The refused runs above may already have reported bytes, so the counters restart here.
  // Otherwise the sums below could exceed one archive.
  started = chunks = 0;
  result = updater::check_and_install(base + "/latest", key, "0.1.0", app, progress);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "0.2.0");
  EXPECT_EQ(slurp(app / "VERSION"), "0.2.0");
  EXPECT_TRUE(fs::exists(app / "bin" / "run"));
  // The announced length and the sum of all chunks must both equal the file's size, so no byte is
  // reported twice or left out.
  EXPECT_EQ(started, archive_size);
  EXPECT_EQ(chunks, archive_size);
  EXPECT_TRUE(finished);
  fs::remove_all(root);
}
