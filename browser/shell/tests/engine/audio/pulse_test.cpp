// start_audio against a real PulseAudio server: a private server with a
// float32 48 kHz stereo null sink, its monitor recorded with parec.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "browser_lib/engine/engine_audio.h"
#include "pulse_fixture.h"

namespace be = browser_lib::engine_bridge;
namespace fs = std::filesystem;

namespace {

using pulse_test::PulseServer;
using pulse_test::sleep_ms;

// The server starts the monitor's recording where the stream's data ends an
// underrun and rewinds the sink by up to one request (20 ms) there, so the
// recording may begin a little into the samples (pacat's recordings do the
// same); from there every frame must match, on both channels, followed by
// exact silence. The stream's default buffering puts about half a second
// between a write and the monitor: the test waits for the recording to grow
// rather than for a fixed time.
TEST_F(PulseServer, PlaysMonoOnBothChannelsThenExactSilence) {
  start_recording();
  sleep_ms(400);
  std::vector<std::int16_t> samples(9600);  // 0.2 s of mono
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 60000) - 30000);
  samples[100] = -32768;
  samples[101] = 32767;
  constexpr std::size_t SILENCE_FRAMES = 4800;
  constexpr std::size_t MAX_SKIPPED_FRAMES = 2400;  // 50 ms
  {
    auto handle = be::start_audio(std::make_shared<const std::vector<std::int16_t>>(samples), 1);
    ASSERT_TRUE(handle) << "a stream on the private server";
    EXPECT_TRUE(wait_for_frames_after_sound(samples.size() + SILENCE_FRAMES));
  }
  const std::vector<float> out = finish_recording();
  const std::size_t start = first_sound(out);
  ASSERT_LT(start, out.size()) << "recorded " << out.size() / 2 << " frames, all silent";
  // Where in the samples the recording begins.
  constexpr float TOLERANCE = 2.0f / 32768.0f;
  std::size_t first = 0;
  while (first < MAX_SKIPPED_FRAMES &&
         std::fabs(out[start] - static_cast<float>(samples[first]) / 32768.0f) > TOLERANCE)
    ++first;
  ASSERT_LT(first, MAX_SKIPPED_FRAMES) << "the recording does not begin within the first 50 ms of the samples";
  const std::size_t frames = samples.size() - first;
  ASSERT_GE(out.size(), start + (frames + SILENCE_FRAMES) * 2) << "recorded " << out.size() / 2 << " frames";
  for (std::size_t i = 0; i < frames; ++i) {
    const float want = static_cast<float>(samples[first + i]) / 32768.0f;
    ASSERT_NEAR(out[start + 2 * i], want, TOLERANCE) << "left, frame " << first + i;
    ASSERT_NEAR(out[start + 2 * i + 1], want, TOLERANCE) << "right, frame " << first + i;
  }
  for (std::size_t i = start + frames * 2; i < start + (frames + SILENCE_FRAMES) * 2; ++i)
    ASSERT_EQ(out[i], 0.0f) << "silence after the end, sample " << i;
}

TEST(EngineAudioNoServer, NoStreamAndNoMessage) {
  setenv("PULSE_SERVER", "unix:/nonexistent/tolvar-pulse-socket", 1);
  testing::internal::CaptureStderr();
  auto handle = be::start_audio(std::make_shared<const std::vector<std::int16_t>>(std::vector<std::int16_t>(480, 1000)), 2);
  EXPECT_FALSE(handle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  unsetenv("PULSE_SERVER");
}

}  // namespace
