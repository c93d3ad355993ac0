// The engine page's sound: render callback, stream handle and start_audio.
#include "browser_lib/engine/engine_audio.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "browser_lib/platform/audio_output.h"

namespace browser_lib::engine_bridge {

void render_audio(AudioCursor& cursor, std::span<float> out) {
  const std::vector<std::int16_t>& samples = *cursor.samples;
  const std::uint64_t channels = cursor.channels == 0 ? 1 : cursor.channels;
  const std::uint64_t frames = samples.size() / channels;
  constexpr float SCALE = 1.0f / 32768.0f;
  // Output frames of two samples; a final odd sample forms a frame of one
  // (the left channel's), and the position advances for it too.
  for (std::size_t i = 0; i < out.size(); i += 2) {
    const bool whole = i + 1 < out.size();
    const std::uint64_t pos = cursor.position++;
    if (pos >= frames) {
      out[i] = 0.0f;
      if (whole) out[i + 1] = 0.0f;
      continue;
    }
    const std::size_t base = static_cast<std::size_t>(pos * channels);
    const float left = static_cast<float>(samples[base]) * SCALE;
    out[i] = left;
    if (whole) out[i + 1] = channels == 1 ? left : static_cast<float>(samples[base + 1]) * SCALE;
  }
}

AudioHandle::AudioHandle(std::unique_ptr<platform::AudioStream> stream) : stream_(std::move(stream)) {}
AudioHandle::AudioHandle(AudioHandle&&) noexcept = default;
AudioHandle& AudioHandle::operator=(AudioHandle&&) noexcept = default;
AudioHandle::~AudioHandle() = default;

namespace {

std::mutex g_opener_mutex;
AudioOpener g_opener;

}  // namespace

void set_audio_opener(AudioOpener opener) {
  std::lock_guard guard(g_opener_mutex);
  g_opener = std::move(opener);
}

std::optional<AudioHandle> start_audio(AudioSamples samples, std::uint64_t channels) {
  if (!samples) return std::nullopt;
  // The cursor belongs to the render callback alone; the engine thread
  // shares only the immutable samples.
  auto render = [cursor = AudioCursor{std::move(samples), channels == 0 ? 1 : channels, 0}](
                    std::span<float> out) mutable { render_audio(cursor, out); };
  auto on_error = [](std::string_view text) {
    std::fprintf(stderr, "audio stream error: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  };
  AudioOpener opener;
  {
    std::lock_guard guard(g_opener_mutex);
    opener = g_opener;
  }
  std::unique_ptr<platform::AudioStream> stream =
      opener ? opener(std::move(render), std::move(on_error)) : platform::open_audio_output(std::move(render), std::move(on_error));
  if (!stream) return std::nullopt;
  return AudioHandle(std::move(stream));
}

}  // namespace browser_lib::engine_bridge
