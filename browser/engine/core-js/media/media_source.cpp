// The thread's Media Source registry and the track bytes it hands the page
// pipeline.
#include "core_js/media/media_source.h"

namespace core_js::mse {
namespace {

const SourceBufferBytes* first_with_data(const std::vector<SourceBufferBytes>& buffers, std::string_view mime_prefix) {
  for (const auto& buffer : buffers) {
    if (!buffer.bytes.empty() && buffer.mime.starts_with(mime_prefix)) return &buffer;
  }
  return nullptr;
}

}  // namespace

MediaSourceMap& media_sources() {
  thread_local MediaSourceMap SOURCES;
  return SOURCES;
}

bool is_media_source_url(std::string_view url) { return url.starts_with(MEDIA_SOURCE_URL_PREFIX); }

std::optional<MediaTracks> media_tracks_for_url(std::string_view url) {
  const auto found = media_sources().find(url);
  if (found == media_sources().end()) return std::nullopt;
  const auto& buffers = found->second;
  const SourceBufferBytes* video = first_with_data(buffers, "video/");
  if (!video) video = first_with_data(buffers, "");
  if (!video) return std::nullopt;
  MediaTracks tracks;
  tracks.video = video->bytes;
  if (const SourceBufferBytes* audio = first_with_data(buffers, "audio/")) tracks.audio = audio->bytes;
  return tracks;
}

}  // namespace core_js::mse
