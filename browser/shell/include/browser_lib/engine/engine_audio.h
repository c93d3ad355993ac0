#pragma once
// The engine page's sound on the default audio output: the render callback
// that turns the page's decoded samples into the output's stereo floats, and
// the stream handle that the engine session thread keeps.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace browser_lib::platform {
class AudioStream;
}

namespace browser_lib::engine_bridge {

using AudioSamples = std::shared_ptr<const std::vector<std::int16_t>>;

// The render callback's own state: the shared interleaved samples, their
// channel count (at least 1) and the play position in source frames.
struct AudioCursor {
  AudioSamples samples;
  std::uint64_t channels = 1;
  std::uint64_t position = 0;
};

// Fills `out` (interleaved stereo) from the cursor and advances it by one
// source frame per output frame (a final odd sample is a frame of one, the
// left channel's). One source channel plays on both outputs,
// two or more play their first two; s becomes s / 32768; past the end (or
// with no whole frame at all) the output is exactly 0.0. Allocates nothing.
void render_audio(AudioCursor& cursor, std::span<float> out);

// A running stream; dropping it stops the sound.
class AudioHandle {
 public:
  explicit AudioHandle(std::unique_ptr<platform::AudioStream> stream);
  AudioHandle(AudioHandle&&) noexcept;
  AudioHandle& operator=(AudioHandle&&) noexcept;
  ~AudioHandle();

 private:
  std::unique_ptr<platform::AudioStream> stream_;
};

// Opens and starts one output stream playing `samples` once from the start;
// a channel count of 0 counts as 1. Nothing when there is no output or the
// stream will not start (and then nothing is written anywhere).
std::optional<AudioHandle> start_audio(AudioSamples samples, std::uint64_t channels);

// The output that start_audio opens streams on (the platform's by default);
// tests put a fake one in. Passing an empty function restores the default.
using AudioOpener = std::function<std::unique_ptr<platform::AudioStream>(
    std::function<void(std::span<float>)> render, std::function<void(std::string_view)> on_error)>;
void set_audio_opener(AudioOpener opener);

}  // namespace browser_lib::engine_bridge
