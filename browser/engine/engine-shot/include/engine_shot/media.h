#pragma once
// Pictures a page shows besides its images: the media files of video
// elements, the media its scripts assembled through Media Source Extensions
// (decoded into video timelines and audio samples), the drawings its scripts
// recorded on canvas elements (2D and WebGL), and the documents of its iframe
// elements. The collectors are stateless walks over the document.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/canvas.h"
#include "core_url/url.h"
#include "core_video/playback.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// Limits of decoding: media time of video and audio, and the decoded RGBA
// frames of all of a page's Media Source media together.
inline constexpr double MEDIA_TIME_LIMIT_MS = 30000;
inline constexpr std::uint64_t MEDIA_FRAME_BUDGET = std::uint64_t{512} << 20;

// (video element's node index, resolved URL of its media file) in document order.
using MediaRefs = std::vector<std::pair<std::uint64_t, core_url::Url>>;

namespace collect_video_srcs {
// Appends the media file of every video of the subtree: its src, else the
// first source child that names WebM (src ending ".webm" in any case, or a
// type containing "webm"), else the first source child with a src.
void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, MediaRefs& out);
}  // namespace collect_video_srcs

// A media element backed by a Media Source.
struct MseMedia {
  std::optional<std::vector<std::uint8_t>> video;
  std::optional<std::vector<std::uint8_t>> audio;
  std::uint64_t node = 0;
};

namespace collect_mse_media {
// Appends every video and audio element of the subtree whose src names a
// Media Source that holds data.
void walk(const core_dom::Document& doc, core_dom::NodeId start, std::vector<MseMedia>& out);
}  // namespace collect_mse_media

// Media Source media decoded: timelines of the media with frames, in element
// order; the audio of the first medium that yields samples (interleaved).
struct MseDecoded {
  std::vector<std::pair<std::uint64_t, core_video::playback::VideoTimeline>> timelines;
  std::vector<std::int16_t> audio;
  unsigned channels = 2;
  std::uint64_t budget_left = 0;  // of the frame budget, after these media
};

// Decodes the media in order, all of them sharing one budget of decoded frame
// bytes; each first frame goes into the image map under its node.
MseDecoded decode_mse_media(const std::vector<MseMedia>& media, ImageMap& images, std::uint64_t frame_budget);
// decode_mse_media of the document's Media Source media with MEDIA_FRAME_BUDGET.
MseDecoded decode_mse_videos(const core_dom::Document& doc, ImageMap& images);
// The same within what is left of the page's budget (its video files took
// the rest).
MseDecoded decode_mse_videos(const core_dom::Document& doc, ImageMap& images, std::uint64_t frame_budget);

// The decoded RGBA bytes of a timeline's frames.
std::uint64_t frame_bytes(const core_video::playback::VideoTimeline& timeline);

// A decoded image over the given RGBA pixels, shared by reference count.
core_layout::Image shared_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

// The video of a media file decoded within what is left of `budget_left`,
// which its frames' bytes are taken from; its first frame becomes the node's
// picture. Nothing for a file without decodable frames.
std::optional<core_video::playback::VideoTimeline> open_video_within(const std::vector<std::uint8_t>& bytes,
                                                                     std::uint64_t node, ImageMap& images,
                                                                     std::uint64_t& budget_left);

// Appends the audio of a media file to `samples`: the first chunk's channel
// count, or nothing when no audio decodes.
std::optional<unsigned> append_audio(const std::vector<std::uint8_t>& bytes, std::vector<std::int16_t>& samples);

// Canvas rasters: 300 x 150 by default, whole pixels within 1..4096 a side.
inline constexpr std::uint32_t CANVAS_DEFAULT_WIDTH = 300;
inline constexpr std::uint32_t CANVAS_DEFAULT_HEIGHT = 150;
inline constexpr float CANVAS_MAX_SIDE = 4096;

// The raster side of a canvas from its size attribute ("width", "height").
std::uint32_t canvas_side(const core_dom::Document& doc, core_dom::NodeId canvas, std::string_view name,
                          std::uint32_t fallback);

// The pictures of the thread's canvases: 2D recordings replayed (drawImage
// finds img pictures in `content`), then WebGL colour buffers of matching size
// in place of them.
ImageMap collect_canvas_images(const core_dom::Document& doc, core_layout::canvas::CanvasText& text,
                               const ImageMap& content);

// What an iframe shows: a resolved http(s) URL, or its srcdoc text.
struct FrameUrl {
  core_url::Url url;
};
struct FrameSrcdoc {
  std::string html;
};
using FrameTarget = std::variant<FrameUrl, FrameSrcdoc>;
// (iframe's node index, target) in document order.
using FrameRefs = std::vector<std::pair<std::uint64_t, FrameTarget>>;

namespace collect_iframes {
// Appends the target of every iframe of the subtree: srcdoc first; a src that
// is "about:blank" or "javascript:..." shows nothing, and only http(s) URLs
// are kept.
void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, FrameRefs& out);
}  // namespace collect_iframes

}  // namespace engine_shot
