#pragma once
// Test-side helpers of the golden-image tests: the sorted fixtures of a test
// folder, a scratch folder per process, and the exact comparison of a rendered
// image with its stored PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "png_decode.h"

namespace paint_test {

// The files ending in `extension` in TOLVAR_TEST_DIR/`folder`, sorted.
inline std::vector<std::filesystem::path> fixture_files(const char* folder, const char* extension) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TOLVAR_TEST_DIR) / folder))
    if (e.path().extension() == extension) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The test name of a fixture: its file name without extension, every character
// other than a letter or digit made '_' (01-boxes.html is 01_boxes).
inline std::string fixture_test_name(const std::filesystem::path& file) {
  std::string out = file.stem().string();
  for (char& ch : out) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return out;
}

// A fresh folder "<prefix><pid>" under the system's temporary folder.
inline std::filesystem::path scratch_dir(const std::string& prefix) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// `got` (the decoded output) has the size and every pixel of the PNG at
// `golden`. Call through ASSERT_NO_FATAL_FAILURE.
inline void expect_same_image(const std::optional<Decoded>& got, const std::filesystem::path& golden) {
  const auto want = decode_png(read_file(golden.string()));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(want.has_value()) << golden;
  EXPECT_EQ(got->width, want->width);
  EXPECT_EQ(got->height, want->height);
  if (got->rgba != want->rgba) {
    std::size_t diff = 0;
    for (std::size_t i = 0; i + 3 < got->rgba.size() && i + 3 < want->rgba.size(); i += 4) {
      diff += !std::equal(got->rgba.begin() + i, got->rgba.begin() + i + 4, want->rgba.begin() + i);
    }
    ADD_FAILURE() << diff << " pixels differ from " << golden;
  }
}

}  // namespace paint_test
