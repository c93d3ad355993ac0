#pragma once
// The Media Source registry of a thread: object URLs ("blob:tolvar-mse-...")
// that name a MediaSource, each with its SourceBuffers (MIME type and the bytes
// appended so far). The page pipeline asks it for the assembled video and audio
// bytes of a media element whose src is such a URL.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core_js::mse {

// The prefix of every Media Source object URL.
inline constexpr std::string_view MEDIA_SOURCE_URL_PREFIX = "blob:tolvar-mse-";

struct SourceBufferBytes {
  std::string mime;
  std::vector<std::uint8_t> bytes;  // the appended segments, in append order
};

// Object URL -> the MediaSource's buffers in creation order.
using MediaSourceMap = std::map<std::string, std::vector<SourceBufferBytes>, std::less<>>;
MediaSourceMap& media_sources();

// Whether the URL text is a Media Source object URL.
bool is_media_source_url(std::string_view url);

// The assembled bytes of a MediaSource's tracks.
struct MediaTracks {
  std::optional<std::vector<std::uint8_t>> video;
  std::optional<std::vector<std::uint8_t>> audio;
};

// None when the URL names no MediaSource or none of its buffers holds data.
// Video: the first buffer whose MIME type begins "video/" and holds data, else
// the first that holds data; audio: the first "audio/" buffer that holds data.
std::optional<MediaTracks> media_tracks_for_url(std::string_view url);

}  // namespace core_js::mse
