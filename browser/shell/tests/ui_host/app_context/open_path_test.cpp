// The opener's open_path scope for the downloads page's "Open".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "browser_lib/frame/ui_plugins.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenPath, OnlyFinishedSuccessfulDownloadsInsideTheDownloadDirectory) {
  // The process id keeps two runs at the same time apart, and remove_all clears what an earlier
  // run with the same id may have left.
  const fs::path base = fs::temp_directory_path() / ("open_path_test_" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path downloads = base / "Downloads";
  fs::create_directories(downloads / "sub");
  auto make = [](const fs::path& p) { std::ofstream(p) << "x"; };
  make(downloads / "report.pdf");
  make(downloads / "sub" / "nested.txt");
  make(downloads / "pending.zip");
  make(downloads / "failed.zip");
  make(downloads / "unrecorded.txt");
  make(downloads / "tool.sh");
  // The add option keeps the read and write bits; by default, permissions would replace them all
  // with the execute bit.
  fs::permissions(downloads / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  make(base / "outside.txt");
  // By name the link lies inside the download directory, and only following it shows that its
  // target does not.
  fs::create_symlink(base / "outside.txt", downloads / "link.txt");
  fs::create_directories(downloads / "folder");

  using Row = browser_lib::storage::DownloadRow;
  // The script, the outside file, the link and the folder all have a successful row, so their
  // refusal has to come from the file itself or its place. The pending row has neither an end nor
  // a result.
  const std::vector<Row> rows = {
      {"1", "u", (downloads / "report.pdf").string(), 1, 2, true},
      {"2", "u", (downloads / "sub" / "nested.txt").string(), 1, 2, true},
      {"3", "u", (downloads / "pending.zip").string(), 1, std::nullopt, std::nullopt},
      {"4", "u", (downloads / "failed.zip").string(), 1, 2, false},
      {"5", "u", (downloads / "tool.sh").string(), 1, 2, true},
      {"6", "u", (base / "outside.txt").string(), 1, 2, true},
      {"7", "u", (downloads / "link.txt").string(), 1, 2, true},
      {"8", "u", (downloads / "folder").string(), 1, 2, true},
  };
  struct Case {
    std::string path;
    bool allowed;
  };
  // The second path reaches report.pdf by way of "sub/..", so paths are compared after they are
  // resolved and not as text.
  const Case cases[] = {
      {(downloads / "report.pdf").string(), true},
      {(downloads / "sub" / ".." / "report.pdf").string(), true},
      {(downloads / "sub" / "nested.txt").string(), true},
      {(downloads / "pending.zip").string(), false},     // not finished
      {(downloads / "failed.zip").string(), false},      // finished without success
      {(downloads / "unrecorded.txt").string(), false},  // not in the table
      {(downloads / "tool.sh").string(), false},         // executable
      {(base / "outside.txt").string(), false},          // outside the download directory
      {(downloads / "link.txt").string(), false},        // a link leading outside
      {(downloads / "folder").string(), false},          // not a regular file
      {(downloads / "missing.pdf").string(), false},
      {downloads.string(), false},
      {"report.pdf", false},  // relative
      {"", false},
  };
  for (const auto& c : cases) {
    const auto result = browser_lib::ui_plugins::open_path_allowed(c.path, rows, downloads);
    EXPECT_EQ(result.has_value(), c.allowed) << c.path;
    if (!c.allowed) {
      // The message repeats the path as it was passed in, not the resolved one, and ends after the
      // colon and space when the path is empty.
      EXPECT_EQ(result.error(), "not allowed to open path: " + c.path);
    }
  }
  fs::remove_all(base);
}

}  // namespace
