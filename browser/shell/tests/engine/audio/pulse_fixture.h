#pragma once
// A private PulseAudio server for the sound tests: a float32 48 kHz stereo
// null sink whose monitor parec records as raw float32 frames.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pulse_test {

namespace fs = std::filesystem;

inline bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

inline void stop(pid_t pid, int signal = SIGTERM) {
  if (pid <= 0) return;
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The float samples of a raw recording (interleaved stereo).
inline std::vector<float> read_floats(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> out;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) out.push_back(value);
  return out;
}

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
    stop(recorder_, SIGINT);
    stop(server_);
    unsetenv("PULSE_SERVER");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts parec on the sink's monitor, into recording().
  void start_recording() {
    recorder_ = spawn({"sh", "-c",
                       "exec parec --server=unix:" + socket_.string() +
                           " -d tolvar_null.monitor --latency-msec=20 --raw --format=float32le --rate=48000 --channels=2 > " +
                           recording().string()});
    ASSERT_GT(recorder_, 0);
  }
  // Stops parec (it flushes what it holds) and reads what it recorded.
  std::vector<float> finish_recording() {
    stop(recorder_, SIGINT);
    recorder_ = -1;
    return read_floats(recording());
  }
  // Waits (up to 20 s) until the recording holds `frames` frames from its
  // first sound on; the server's buffering puts about half a second between
  // a write and the monitor, so the test waits on the recording's growth.
  // False when it never does.
  bool wait_for_frames_after_sound(std::size_t frames) const {
    for (int waited = 0; waited < 20000; waited += 50) {
      const std::vector<float> out = read_floats(recording());
      const std::size_t start = first_sound(out);
      if (start < out.size() && out.size() - start >= frames * 2) return true;
      sleep_ms(50);
    }
    return false;
  }
  // The index of the first sample of the first frame that is not silent
  // (the size when there is none).
  static std::size_t first_sound(const std::vector<float>& out) {
    std::size_t start = 0;
    while (start + 1 < out.size() && out[start] == 0.0f && out[start + 1] == 0.0f) start += 2;
    return start + 1 < out.size() ? start : out.size();
  }
  fs::path recording() const { return dir_ / "monitor.raw"; }
  // Frames recorded so far.
  std::size_t recorded_frames() const {
    std::error_code ec;
    const auto size = fs::file_size(recording(), ec);
    return ec ? 0 : static_cast<std::size_t>(size / (2 * sizeof(float)));
  }
  // Waits (up to 20 s) until the recording holds `frames` frames in all.
  bool wait_for_frames(std::size_t frames) const {
    for (int waited = 0; waited < 20000; waited += 50) {
      if (recorded_frames() >= frames) return true;
      sleep_ms(50);
    }
    return false;
  }

  fs::path dir_;
  fs::path socket_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

}  // namespace pulse_test
