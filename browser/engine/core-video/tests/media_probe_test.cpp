// The media-probe developer tool's three listings.
#include <gtest/gtest.h>

#include <sstream>

#include "media_test_support.h"

namespace {

// One list of whitespace-separated words per line. A blank line gives an empty list and still
// counts; empty text gives no lines.
std::vector<std::vector<std::string>> lines_of(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    out.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return out;
}

// The arguments are pasted in unescaped, so callers quote paths themselves. The tool's error
// output is discarded.
std::optional<std::string> probe(const std::string& args) {
  return media_test::run(std::string(MEDIA_PROBE_TOOL) + " " + args + " 2>/dev/null");
}

TEST(MediaProbe, FrameListing) {
  const std::string webm = media_test::clip("vp9_opus.webm");
  const auto out = probe("\"" + webm + "\"");
  ASSERT_TRUE(out);
  const auto lines = lines_of(*out);
  ASSERT_EQ(lines.size(), media_test::ffprobe_packets(webm).size());
  for (const auto& l : lines) ASSERT_EQ(l.size(), 5u);
  EXPECT_TRUE(lines[0][4] == "1");  // the first frame is a keyframe
  const std::string mp4 = media_test::clip("frag_vp9.mp4");
  const auto mp4_lines = lines_of(probe("\"" + mp4 + "\"").value_or(""));
  const auto packets = media_test::ffprobe_packets(mp4);
  ASSERT_EQ(mp4_lines.size(), packets.size());
  // The second frame at 30 frames per second, 1000 / 30 ms, printed with the full digits of a
  // double.
  EXPECT_EQ(mp4_lines[1][1], "33.333333333333336");
  EXPECT_EQ(mp4_lines[1][2], packets[1].at("pos"));
}

TEST(MediaProbe, TimelineAndAudio) {
  // The arguments are the limit in ms and the budget in bytes (512 MiB). The limit is inclusive,
  // hence a last line at 1000.
  const auto timeline = lines_of(probe("--timeline \"" + media_test::clip("video_only.webm") + "\" 1000 536870912").value_or(""));
  ASSERT_EQ(timeline.size(), 31u);
  EXPECT_EQ(timeline.back(), (std::vector<std::string>{"1000", "65", "49"}));
  const auto audio = lines_of(probe("--audio \"" + media_test::clip("opus_only.webm") + "\" 100").value_or(""));
  ASSERT_FALSE(audio.empty());
  // Time, sample count and channels: 960 samples for each of 2 channels make 1920.
  EXPECT_EQ(audio[0], (std::vector<std::string>{"0", "1920", "2"}));
}

TEST(MediaProbe, BadArgumentsAndFiles) {
  EXPECT_FALSE(probe(""));
  // The budget is left out here; the next case gives a limit that is not a number.
  EXPECT_FALSE(probe("--timeline x 1000"));
  EXPECT_FALSE(probe("--audio \"" + media_test::clip("opus_only.webm") + "\" soon"));
  EXPECT_FALSE(probe("/nonexistent/file.webm"));
  // A file that is no media at all lists nothing and succeeds.
  EXPECT_EQ(probe("/dev/null"), std::string());
}

}  // namespace
