#pragma once
// The default audio output: one playback stream of 2 channels at 48,000
// frames per second in 32-bit float samples (PulseAudio, default sink and
// default buffer attributes), filled from the sound server's thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace browser_lib::platform {

inline constexpr unsigned AUDIO_OUTPUT_CHANNELS = 2;
inline constexpr unsigned AUDIO_OUTPUT_RATE = 48000;

// A running output stream; destroying it stops and releases the stream.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
};

// Fills `out` (interleaved stereo float samples, a whole number of frames).
// Called on the sound server's thread; must not block.
using AudioRender = std::function<void(std::span<float> out)>;
// Told of every error of a running stream (its text).
using AudioError = std::function<void(std::string_view text)>;

// Opens and starts the stream, or nothing when no server, no sink or a stream
// that will not start. A server is never spawned for it.
std::unique_ptr<AudioStream> open_audio_output(AudioRender render, AudioError on_error);

}  // namespace browser_lib::platform
