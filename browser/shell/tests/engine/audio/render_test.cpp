// The render callback's table and the stream handle's rules over a fake output.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "browser_lib/engine/engine_audio.h"
#include "browser_lib/platform/audio_output.h"

namespace be = browser_lib::engine_bridge;

namespace {

// One row of RenderTable: a cursor at position 0 over samples fills a buffer of out_samples
// floats, which must equal expected exactly. The two sizes must agree, or the size check ends the
// whole test at that row.
struct RenderCase {
  std::string name;
  std::vector<std::int16_t> samples;
  std::uint64_t channels;
  // Counted in floats, not frames: 3 means one stereo frame plus the left half of the next.
  std::size_t out_samples;
  std::vector<float> expected;  // interleaved stereo; a final odd sample is a frame of one
};

// Dividing a 16-bit value by a power of two is exact in float, so the tests can compare with ==
// instead of a tolerance; -32768 * S is exactly -1.0.
constexpr float S = 1.0f / 32768.0f;

TEST(EngineAudio, RenderTable) {
  const std::vector<RenderCase> cases = {
      {"mono plays on both outputs", {100, -200}, 1, 6, {100 * S, 100 * S, -200 * S, -200 * S, 0, 0}},
      {"three channels play their first two", {1, 2, 3, 4, 5, 6}, 3, 4, {1 * S, 2 * S, 4 * S, 5 * S}},
      {"extremes", {-32768, 32767}, 2, 2, {-1.0f, 32767.0f / 32768.0f}},
      {"exact silence after the end", {7, 8}, 2, 6, {7 * S, 8 * S, 0, 0, 0, 0}},
      {"shorter than one frame", {9}, 2, 4, {0, 0, 0, 0}},
      {"a final odd source sample is no whole frame", {1, 2, 3}, 2, 4, {1 * S, 2 * S, 0, 0}},
      {"channel count 0 counts as 1", {300}, 0, 4, {300 * S, 300 * S, 0, 0}},
      {"empty source", {}, 2, 4, {0, 0, 0, 0}},
      {"an odd buffer's last sample is a frame", {1, 2, 3, 4}, 2, 3, {1 * S, 2 * S, 3 * S}},
      {"an odd buffer of mono", {5, 6}, 1, 3, {5 * S, 5 * S, 6 * S}},
      {"an odd buffer past the end", {5}, 1, 5, {5 * S, 5 * S, 0, 0, 0}},
      {"one sample", {-32768, 1}, 2, 1, {-1.0f}},
  };
  for (const auto& c : cases) {
    be::AudioCursor cursor{std::make_shared<const std::vector<std::int16_t>>(c.samples), c.channels, 0};
    // No row expects 123, so a sample that render_audio leaves unwritten shows up as a mismatch,
    // in the silent tail too.
    std::vector<float> out(c.out_samples, 123.0f);
    be::render_audio(cursor, out);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], c.expected[i]) << c.name << " at " << i;
      // -0.0f == 0.0f is true, so the comparison above cannot tell them apart; the sign bit can.
      if (c.expected[i] == 0.0f) {
        EXPECT_FALSE(std::signbit(out[i])) << c.name << ": +0.0 at " << i;
      }
    }
    // Rounded up, as half a frame uses up a whole one, and it runs on past the source: 5 floats
    // from a single mono sample leave the position at 3.
    EXPECT_EQ(cursor.position, (c.out_samples + 1) / 2) << c.name << ": the position advances per output frame";
  }
}

TEST(EngineAudio, RenderContinuesAcrossBuffers) {
  be::AudioCursor cursor{std::make_shared<const std::vector<std::int16_t>>(std::vector<std::int16_t>{1, 2, 3}), 1, 0};
  std::vector<float> first(4), second(4);
  be::render_audio(cursor, first);
  be::render_audio(cursor, second);
  EXPECT_EQ(first, (std::vector<float>{1 * S, 1 * S, 2 * S, 2 * S}));
  EXPECT_EQ(second, (std::vector<float>{3 * S, 3 * S, 0, 0}));  // plays once, no loop
  // After an odd buffer the next one goes on from the following frame.
  be::AudioCursor odd{std::make_shared<const std::vector<std::int16_t>>(std::vector<std::int16_t>{1, 2, 3, 4}), 1, 0};
  std::vector<float> three(3), two(2);
  // Three floats take frame 0 and the left half of frame 1. The position is then 2, so the right
  // half of frame 1 is never played and the next buffer begins with sample 3.
  be::render_audio(odd, three);
  be::render_audio(odd, two);
  EXPECT_EQ(three, (std::vector<float>{1 * S, 1 * S, 2 * S}));
  EXPECT_EQ(two, (std::vector<float>{3 * S, 3 * S}));
}

// Keeps live equal to the number of streams that exist, which lets the test see when a handle
// drops its stream. The counter is held by reference and must outlive the streams.
struct FakeStream final : browser_lib::platform::AudioStream {
  explicit FakeStream(std::atomic<int>& live) : live(live) { ++live; }
  ~FakeStream() override { --live; }
  std::atomic<int>& live;
};

TEST(EngineAudio, HandleRules) {
  std::atomic<int> live{0};
  // The opener below stores the callbacks here, so the test can call them itself in place of an
  // audio device. Each start_audio that reaches the opener overwrites both.
  std::function<void(std::span<float>)> render;
  std::function<void(std::string_view)> on_error;
  bool open = true;
  be::set_audio_opener([&](auto r, auto e) -> std::unique_ptr<browser_lib::platform::AudioStream> {
    render = std::move(r);
    on_error = std::move(e);
    if (!open) return nullptr;
    return std::make_unique<FakeStream>(live);
  });
  auto samples = std::make_shared<const std::vector<std::int16_t>>(std::vector<std::int16_t>{1000});
  {
    auto handle = be::start_audio(samples, 0);
    ASSERT_TRUE(handle);
    EXPECT_EQ(live, 1);
    std::vector<float> out(4);
    render(out);  // channel count 0 played as mono
    EXPECT_EQ(out, (std::vector<float>{1000 * S, 1000 * S, 0, 0}));
    // The error callback writes its line and nothing else: the stream stays.
    testing::internal::CaptureStderr();
    on_error("device went away");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio stream error: device went away\n");
    EXPECT_EQ(live, 1);
    // A new stream starts before the old handle is dropped.
    auto next = be::start_audio(samples, 1);
    EXPECT_EQ(live, 2);
    // The move assignment destroys the stream that handle held and takes over the new one, so the
    // count falls from 2 to 1.
    handle = std::move(next);
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0) << "dropping the handle stops the stream";
  // The opener reads this flag by reference, so the next start_audio gets a null stream without a
  // new opener being set.
  open = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(be::start_audio(samples, 2)) << "no output: no handle";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "and no message";
  // The opener refers to this test's locals, so it must be replaced before they go out of scope.
  be::set_audio_opener({});
}

}  // namespace
