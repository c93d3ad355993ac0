// A page's sound through the engine session thread: a video whose mono Opus
// track ffmpeg made (at test time, into the build folder), served by
// nginx-light on loopback and loaded with engine_session_load_url, plays into
// a private PulseAudio server's null sink; its monitor's recording is compared
// with ffmpeg's own libopus decode of the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser_lib/engine/engine_audio.h"
#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "../../ipc/commands/ipc_fixture.h"
#include "pulse_fixture.h"

#ifndef ENGINE_AUDIO_WORK_DIR
#error "ENGINE_AUDIO_WORK_DIR must name a folder in the build tree"
#endif

namespace {

namespace eb = browser_lib::engine_bridge;
namespace platform = browser_lib::platform;
namespace fs = std::filesystem;
using pulse_test::on_path;
using pulse_test::sleep_ms;
using pulse_test::spawn;

// Four seconds of seeded pink noise (no period, so the alignment is unique)
// beside a small VP8 picture; 201 Opus packets of 20 ms. Long enough that a
// load which stops the sound is seen to cut it even when the machine is busy
// and that load takes a second or more.
constexpr const char* CLIP_ARGS =
    "-f lavfi -i testsrc=size=64x48:rate=30:duration=4 "
    "-f lavfi -i anoisesrc=d=4:c=pink:r=48000:a=0.3:seed=7 "
    "-c:v libvpx -pix_fmt yuv420p -g 10 -c:a libopus -ac 1 -fflags +bitexact";

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::int16_t> read_s16(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::int16_t> out;
  std::int16_t value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) out.push_back(value);
  return out;
}

// Makes `path` with `command_to` (given a private file name) unless it is
// there; several test processes may ask at once, so each writes a private
// file and renames it into place.
bool make_once(const fs::path& path, const std::function<std::string(const std::string&)>& command_to) {
  if (fs::exists(path)) return true;
  const std::string tmp = path.string() + ".tmp" + std::to_string(getpid()) + path.extension().string();
  if (!run(command_to(tmp))) return false;
  fs::rename(tmp, path);
  return true;
}

// The clip, ffmpeg's libopus decode of it as the file presents it (the
// encoder's pre-skip and the last packet's padding left out) and the decode
// of every packet whole, both signed 16-bit mono.
struct Clip {
  fs::path file;
  std::vector<std::int16_t> trimmed;
  std::vector<std::int16_t> whole;
};

std::optional<Clip> make_clip() {
  const fs::path dir = ENGINE_AUDIO_WORK_DIR;
  fs::create_directories(dir);
  const std::string tag = std::to_string(std::hash<std::string_view>{}(CLIP_ARGS) % 1000000);
  Clip clip{dir / (tag + "-page-sound.webm"), {}, {}};
  const std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
  const std::string src = clip.file.string();
  if (!make_once(clip.file, [&](const std::string& tmp) { return ffmpeg + CLIP_ARGS + " \"" + tmp + "\""; }))
    return std::nullopt;
  const fs::path trimmed = dir / (tag + "-page-sound.s16");
  const fs::path whole = dir / (tag + "-page-sound.whole.s16");
  if (!make_once(trimmed, [&](const std::string& tmp) {
        return ffmpeg + "-c:a libopus -i \"" + src + "\" -map 0:a:0 -f s16le \"" + tmp + "\"";
      }))
    return std::nullopt;
  if (!make_once(whole, [&](const std::string& tmp) {
        return ffmpeg + "-flags2 +skip_manual -c:a libopus -i \"" + src + "\" -map 0:a:0 -f s16le \"" + tmp + "\"";
      }))
    return std::nullopt;
  clip.trimmed = read_s16(trimmed);
  clip.whole = read_s16(whole);
  return clip;
}

std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool port_open(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return open;
}

// nginx-light serving a folder on loopback: the page with the video, and a
// page without sound.
class Site {
 public:
  Site(const fs::path& dir, const fs::path& clip) : dir_(dir), port_(free_port()) {
    fs::create_directories(dir / "site");
    fs::create_directories(dir / "nginx/logs");
    fs::copy_file(clip, dir / "site/clip.webm", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "site/sound.html") << "<body style='margin:0'><video src=clip.webm></video></body>";
    std::ofstream(dir / "site/silent.html") << "<body style='margin:0'><p>no sound here</p></body>";
    const std::string prefix = (dir / "nginx").string();
    std::ofstream(prefix + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nerror_log " << prefix << "/logs/error.log;\npid " << prefix
        << "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix << "/proxy;\n"
        << "  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n"
        << "  scgi_temp_path " << prefix << "/scgi;\n"
        << "  types { text/html html; video/webm webm; }\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << (dir / "site").string() << ";\n  }\n}\n";
    pid_ = spawn({"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf"});
    for (int i = 0; i < 200 && pid_ > 0 && !port_open(port_); ++i) sleep_ms(10);
  }
  ~Site() { pulse_test::stop(pid_); }
  bool running() const { return pid_ > 0 && port_open(port_); }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  fs::path dir_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// The answer text of one dispatched call: {"ok":...} or {"err":"..."}.
std::string engine_call(const std::string& name, const std::string& args) {
  return ipc_test::call_raw(name, args, {});
}

// Loads a page by URL; the frame's width, or the error.
std::string load_url(const std::string& url) {
  const auto answer = nlohmann::json::parse(engine_call("engine_session_load_url",
                                                        nlohmann::json{{"url", url}, {"width", 320}}.dump()));
  if (!answer.contains("ok")) return "error: " + answer.value("err", answer.dump());
  return "width " + answer["ok"]["width"].dump();
}

bool tools_present() { return on_path("ffmpeg") && fs::exists("/usr/sbin/nginx"); }

constexpr float TOLERANCE = 2.0f / 32768.0f;
constexpr std::size_t MAX_SKIPPED_FRAMES = 2400;  // 50 ms: what the server may drop at an underrun's end

bool frame_matches(const std::vector<float>& out, std::size_t at, std::int16_t want) {
  const float w = static_cast<float>(want) / 32768.0f;
  return std::fabs(out[at] - w) <= TOLERANCE && std::fabs(out[at + 1] - w) <= TOLERANCE;
}

// Where in `samples` the recording from sample `at` on begins: the first
// offset within the first 50 ms from which 64 frames match.
std::optional<std::size_t> align(const std::vector<float>& out, std::size_t at, const std::vector<std::int16_t>& samples) {
  for (std::size_t first = 0; first < MAX_SKIPPED_FRAMES && first + 64 < samples.size(); ++first) {
    bool all = at + 128 <= out.size();
    for (std::size_t i = 0; all && i < 64; ++i) all = frame_matches(out, at + 2 * i, samples[first + i]);
    if (all) return first;
  }
  return std::nullopt;
}

// How many frames from sample `at` on equal samples[first...] (both channels).
std::size_t matching_frames(const std::vector<float>& out, std::size_t at, const std::vector<std::int16_t>& samples,
                            std::size_t first) {
  std::size_t n = 0;
  while (first + n < samples.size() && at + 2 * n + 1 < out.size() && frame_matches(out, at + 2 * n, samples[first + n]))
    ++n;
  return n;
}

// The frames of samples[first...] heard from sample `at` on, where a loaded
// machine may stall the stream: the server then plays silence and may drop up
// to 50 ms where it resumes. None when a frame sounds that is not the next
// frame of `samples` (or of its rest after such a gap): something else mixed in.
std::optional<std::size_t> heard_frames(const std::vector<float>& out, std::size_t at, const std::vector<std::int16_t>& samples,
                                        std::size_t first) {
  const auto silent = [&](std::size_t i) { return out[i] == 0.0f && out[i + 1] == 0.0f; };
  std::size_t heard = 0;
  while (first < samples.size() && at + 1 < out.size()) {
    if (frame_matches(out, at, samples[first])) {
      ++heard, ++first, at += 2;
      continue;
    }
    if (!silent(at)) return std::nullopt;
    while (at + 1 < out.size() && silent(at)) at += 2;
    if (at + 1 >= out.size() || samples.size() - first <= 64) break;  // the rest was dropped, or is too short to align
    const std::vector<std::int16_t> rest(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
    const auto resumed = align(out, at, rest);
    if (!resumed) return std::nullopt;
    first += *resumed;
  }
  return heard;
}

// The clip, the site serving it and an engine session thread.
struct SoundSite {
  // Fails the test (fatally) when something is missing.
  void set_up(const fs::path& dir) {
    clip = make_clip();
    ASSERT_TRUE(clip) << "ffmpeg could not make or decode the clip";
    ASSERT_GT(clip->trimmed.size(), 40000u);
    site.emplace(dir, clip->file);
    ASSERT_TRUE(site->running());
    browser_lib::manage_engine(eb::spawn_engine_session(std::nullopt));
  }
  void tear_down() {
    browser_lib::manage_engine(nullptr);
    site.reset();
  }
  std::optional<Clip> clip;
  std::optional<Site> site;
};

class PageSound : public pulse_test::PulseServer {
 protected:
  void SetUp() override {
    PulseServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!tools_present()) GTEST_SKIP() << "ffmpeg and nginx-light are not installed";
    sound_.set_up(dir_);
    if (HasFatalFailure()) return;
    clip_ = &*sound_.clip;
    site_ = &*sound_.site;
  }
  void TearDown() override {
    sound_.tear_down();
    PulseServer::TearDown();
  }

  SoundSite sound_;
  const Clip* clip_ = nullptr;
  const Site* site_ = nullptr;
};

// The engine decodes every packet whole, as ffmpeg's decode with the
// container's trimming left to the caller does; ffmpeg's usual decode is that
// same sound without the 312 samples of the encoder's pre-skip and the last
// packet's padding. The recording equals it after alignment, on both
// channels, and the stream then plays exact silence until it is dropped.
TEST_F(PageSound, AVideosOpusTrackPlaysAsFfmpegDecodesItThenExactSilence) {
  const auto& whole = clip_->whole;
  const auto& trimmed = clip_->trimmed;
  ASSERT_GE(whole.size(), trimmed.size() + 312);
  ASSERT_TRUE(std::equal(trimmed.begin(), trimmed.end(), whole.begin() + 312))
      << "ffmpeg's usual decode is the whole decode without the pre-skip";
  start_recording();
  ASSERT_EQ(load_url(site_->url("sound.html")), "width 320");
  constexpr std::size_t SILENCE_FRAMES = 4800;
  ASSERT_TRUE(wait_for_frames_after_sound(whole.size() + SILENCE_FRAMES)) << "the page's sound never reached the sink";
  const std::vector<float> out = finish_recording();
  const std::size_t start = first_sound(out);
  const auto first = align(out, start, whole);
  ASSERT_TRUE(first) << "the recording does not begin within the first 50 ms of the sound";
  const std::size_t frames = whole.size() - *first;
  EXPECT_EQ(matching_frames(out, start, whole, *first), frames) << "the recording equals the decode to its end";
  // ffmpeg's usual decode, sample for sample, where it lies in the recording
  // (its frame i is the whole decode's frame 312 + i).
  constexpr std::size_t PRE_SKIP = 312;
  const std::size_t from = *first > PRE_SKIP ? *first - PRE_SKIP : 0;
  for (std::size_t i = from; i < trimmed.size(); ++i) {
    const std::size_t at = start + 2 * (PRE_SKIP + i - *first);
    const float want = static_cast<float>(trimmed[i]) / 32768.0f;
    ASSERT_NEAR(out[at], want, TOLERANCE) << "left, frame " << i;
    ASSERT_NEAR(out[at + 1], want, TOLERANCE) << "right, frame " << i;
  }
  for (std::size_t i = start + 2 * frames; i < start + 2 * (frames + SILENCE_FRAMES); ++i)
    ASSERT_EQ(out[i], 0.0f) << "silence after the end, sample " << i;
}

// A load by URL of a page without sound drops the stream at once: after it a
// stream of the test's own (a marker) plays alone, so the recording holds the
// page's sound cut short, then the marker unmixed with any rest of it.
TEST_F(PageSound, ALoadOfASilentPageStopsTheSound) {
  const auto& whole = clip_->whole;
  std::vector<std::int16_t> marker(4800);  // 0.1 s
  for (std::size_t i = 0; i < marker.size(); ++i)
    marker[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 20000) - 10000);
  start_recording();
  ASSERT_EQ(load_url(site_->url("sound.html")), "width 320");
  ASSERT_TRUE(wait_for_frames_after_sound(1)) << "the page's sound never reached the sink";
  ASSERT_EQ(load_url(site_->url("silent.html")), "width 320");
  {
    // Everything of the marker comes after what is recorded by now.
    const std::size_t before = recorded_frames();
    auto handle = eb::start_audio(std::make_shared<const std::vector<std::int16_t>>(marker), 1);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(wait_for_frames(before + marker.size() + 4800));
  }
  const std::vector<float> out = finish_recording();

  const std::size_t start = first_sound(out);
  const auto first = align(out, start, whole);
  ASSERT_TRUE(first);
  const std::size_t played = matching_frames(out, start, whole, *first);
  EXPECT_LT(*first + played, whole.size() * 3 / 4) << "the page's sound was cut short";
  // What follows the cut: silence, then the marker alone.
  std::size_t next = start + 2 * played;
  while (next + 1 < out.size() && out[next] == 0.0f && out[next + 1] == 0.0f) next += 2;
  ASSERT_LT(next, out.size()) << "the marker is missing";
  const auto in_marker = align(out, next, marker);
  ASSERT_TRUE(in_marker) << "the marker does not begin within its first 50 ms, unmixed";
  const auto heard = heard_frames(out, next, marker, *in_marker);
  ASSERT_TRUE(heard) << "something sounds with or after the marker";
  EXPECT_GE(*heard, marker.size() / 2) << "most of the marker is heard";
}

// With no sound server the load by URL answers its frame as usual, and
// nothing is written about the sound that could not start.
TEST(PageSoundNoServer, TheLoadSucceedsAndNothingPlays) {
  if (!tools_present()) GTEST_SKIP() << "ffmpeg and nginx-light are not installed";
  char tmpl[] = "/tmp/tolvar-sound-site-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("PULSE_SERVER", "unix:/nonexistent/tolvar-pulse-socket", 1);
  SoundSite sound;
  sound.set_up(tmpl);
  if (!HasFatalFailure()) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_url(sound.site->url("sound.html")), "width 320");
    EXPECT_EQ(load_url(sound.site->url("silent.html")), "width 320");
    EXPECT_EQ(load_url(sound.site->url("sound.html")), "width 320");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("audio stream error"), std::string::npos) << err;
  }
  sound.tear_down();
  unsetenv("PULSE_SERVER");
  fs::remove_all(tmpl);
}

}  // namespace
