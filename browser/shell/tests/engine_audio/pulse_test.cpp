// start_audio against a real PulseAudio server: a private server with a
// float32 48 kHz stereo null sink, its monitor recorded with parec.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser_lib/engine_audio.h"

extern char** environ;

namespace be = browser_lib::engine_bridge;
namespace fs = std::filesystem;

namespace {

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t pid, int signal = SIGTERM) {
  if (pid <= 0) return;
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PulseServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("parec")) GTEST_SKIP() << "pulseaudio and parec are not installed";
    char tmpl[] = "/tmp/tolvar-pulse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = dir_ / "native";
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ / "pulse").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                     "--log-target=stderr", "--log-level=error",
                     "-L", "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
                     "-L", "module-null-sink sink_name=tolvar_null format=float32le rate=48000 channels=2"});
    ASSERT_GT(server_, 0);
    for (int i = 0; i < 100 && !fs::exists(socket_); ++i) sleep_ms(50);
    ASSERT_TRUE(fs::exists(socket_)) << "the private server did not start";
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
  }
  void TearDown() override {
    stop(server_);
    unsetenv("PULSE_SERVER");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
  fs::path socket_;
  pid_t server_ = -1;
};

// The server starts the monitor's recording where the stream's data ends an
// underrun and rewinds the sink by up to one request (20 ms) there, so the
// recording may begin a little into the samples (pacat's recordings do the
// same); from there every frame must match, on both channels, followed by
// exact silence. The stream's default buffering puts about half a second
// between a write and the monitor: the test waits for the recording to grow
// rather than for a fixed time.
TEST_F(PulseServer, PlaysMonoOnBothChannelsThenExactSilence) {
  const fs::path recording = dir_ / "monitor.raw";
  const pid_t recorder = spawn({"sh", "-c",
                                "exec parec --server=unix:" + socket_.string() +
                                    " -d tolvar_null.monitor --latency-msec=20 --raw --format=float32le --rate=48000 --channels=2 > " +
                                    recording.string()});
  ASSERT_GT(recorder, 0);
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
    const std::uintmax_t wanted = (samples.size() + SILENCE_FRAMES) * 2 * sizeof(float);
    for (int waited = 0; waited < 20000; waited += 50) {
      std::error_code ec;
      if (fs::file_size(recording, ec) >= wanted && !ec) break;
      sleep_ms(50);
    }
  }
  stop(recorder, SIGINT);  // parec flushes what it holds

  std::ifstream in(recording, std::ios::binary);
  std::vector<float> out;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) out.push_back(value);
  std::size_t start = 0;
  while (start + 1 < out.size() && out[start] == 0.0f && out[start + 1] == 0.0f) start += 2;
  ASSERT_LT(start + 1, out.size()) << "recorded " << out.size() / 2 << " frames, all silent";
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
