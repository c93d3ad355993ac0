/*
 * Checks a size-limited file read against real paths: contents that fit come back whole, and a
 * refusal carries a kind and a message that starts with the path.
 */
#include "core_base/file_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using core_base::FileReadErrorKind;
using core_base::read_regular_file;

std::string temp_file(const std::string& name, const std::string& bytes) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const auto path = std::filesystem::temp_directory_path() / ("tolvar_file_read_" + std::to_string(::getpid()) + name);
  // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed before
  // the caller reads the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(ReadRegularFile, ReadsWithinTheLimit) {
  const std::string path = temp_file("a", std::string(5000, 'x') + "end");
  // The file has 5000 + 3 bytes, exactly the limit, so the limit itself is still allowed.
  auto text = read_regular_file(path, 5003);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 5003u);
  EXPECT_TRUE(text->ends_with("end"));
  auto empty = read_regular_file(temp_file("e", ""), 10);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  std::filesystem::remove(path);
}

TEST(ReadRegularFile, RefusesWithAClearError) {
  const std::string big = temp_file("b", std::string(101, 'x'));
  struct Case {
    std::string path;
    std::size_t limit;
    FileReadErrorKind kind;
    const char* says;
  };
  // The first file is one byte over its limit, 101 against 100. Reading /dev/zero never reaches an
  // end, so it has to be refused by its type.
  const Case cases[] = {
      {big, 100, FileReadErrorKind::TooLarge, "larger than the limit of 100 bytes"},
      {"/dev/zero", 1 << 20, FileReadErrorKind::NotRegularFile, "not a regular file"},
      {std::filesystem::temp_directory_path().string(), 1 << 20, FileReadErrorKind::NotRegularFile,
       "not a regular file"},
      {"/nonexistent/tolvar/file", 100, FileReadErrorKind::CannotOpen, "No such file"},
  };
  for (const Case& c : cases) {
    auto r = read_regular_file(c.path, c.limit);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with(c.path)) << r.error().message;
  }
  std::filesystem::remove(big);
}

}  // namespace
