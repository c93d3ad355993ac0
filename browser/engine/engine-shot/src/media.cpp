// Video sources, Media Source media, canvas pictures and iframe targets.
#include "engine_shot/media.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "core_base/text.h"
#include "core_js/bridges/net.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/gl/webgl.h"
#include "core_js/media/media_source.h"
#include "engine_shot/svg_images.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

// Calls visit(node, tag) for every element of the subtree, depth first,
// children in document order.
template <typename Visit>
void for_each_element(const core_dom::Document& doc, core_dom::NodeId start, Visit&& visit) {
  // An explicit stack takes the place of recursion, so a deeply nested document does not use up
  // the call stack. The start node is visited too when it is an element.
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    // Nodes that are not elements are not reported, but their children are still pushed, so a walk
    // can start at the document root.
    if (const auto* el = doc.element(n)) visit(n, std::string_view(el->tag));
    const auto& children = doc.node(n).children;
    // Pushed in reverse because the stack gives back the last entry first: children A, B go on as
    // B, A, so A and its whole subtree come out before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// Either sign is enough: "Clip.WEBM" matches by its ending in any letter case, while "clip?id=1"
// matches only through a type such as "video/webm".
bool names_webm(const core_dom::Document& doc, core_dom::NodeId source, std::string_view src) {
  if (core_base::to_ascii_lower(src).ends_with(".webm")) return true;
  const auto type = doc.get_attribute(source, "type");
  return type && type->find("webm") != std::string_view::npos;
}

// The reference text of a video: src, else its source children's choice.
std::optional<std::string> video_reference(const core_dom::Document& doc, core_dom::NodeId video) {
  // A src attribute on the video itself settles the matter, even an empty one; the source children
  // are then not looked at.
  if (auto src = doc.get_attribute(video, "src")) return std::string(*src);
  std::optional<std::string> first;
  for (core_dom::NodeId child : doc.node(video).children) {
    const auto* el = doc.element(child);
    if (!el || std::string_view(el->tag) != "source") continue;
    const auto src = doc.get_attribute(child, "src");
    if (!src) continue;
    // The first WebM source wins over earlier ones of other kinds: a.mp4, b.webm gives b.webm,
    // while a.mp4, b.mp4 gives a.mp4.
    if (names_webm(doc, child, *src)) return std::string(*src);
    if (!first) first = std::string(*src);
  }
  // Stays empty when no source child carries a src; the caller then skips the video.
  return first;
}

// Video of one medium within what is left of the page's budget.
void decode_video(const MseMedia& medium, ImageMap& images, std::uint64_t& budget_left, MseDecoded& out) {
  // open_video_within lowers budget_left through the reference, so once it reaches zero the
  // remaining media get no frames.
  if (!medium.video || budget_left == 0) return;
  if (auto timeline = open_video_within(*medium.video, medium.node, images, budget_left)) {
    out.timelines.emplace_back(medium.node, std::move(*timeline));
  }
}

// Audio of the medium: its audio bytes, else its video bytes.
void decode_audio(const MseMedia& medium, MseDecoded& out) {
  const auto& bytes = medium.audio ? medium.audio : medium.video;
  if (!bytes) return;
  // The channel count changes only when samples were really appended, so a failed decode leaves it
  // as it was.
  if (const auto channels = append_audio(*bytes, out.audio)) out.channels = *channels;
}

// The image lookup of canvas drawImage: the node's content picture.
core_layout::canvas::ImageLookup content_lookup(const ImageMap& content) {
  // The map is captured by reference: it must outlive the returned lookup, and entries added to it
  // later are found as well.
  return [&content](std::size_t node) -> std::optional<core_layout::canvas::CanvasImage> {
    const auto found = content.find(node);
    if (found == content.end()) return std::nullopt;
    const core_layout::Image& image = found->second;
    const auto [natural_width, natural_height] = core_layout::natural_size(image);
    return core_layout::canvas::CanvasImage{image.width, image.height, image.pixels, natural_width, natural_height};
  };
}

}  // namespace

namespace collect_video_srcs {

void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, MediaRefs& out) {
  if (!document_may_have_tag(doc, {"video"})) return;
  for_each_element(doc, start, [&](core_dom::NodeId n, std::string_view tag) {
    if (tag != "video") return;
    const auto ref = video_reference(doc, n);
    if (!ref) return;
    // The reference is resolved against base; a video whose address does not parse gets no entry,
    // so the list can be shorter than the number of videos.
    if (auto url = core_url::Url::parse(*ref, base)) out.emplace_back(n.index, std::move(*url));
  });
}

}  // namespace collect_video_srcs

namespace collect_mse_media {

void walk(const core_dom::Document& doc, core_dom::NodeId start, std::vector<MseMedia>& out) {
  if (!document_may_have_tag(doc, {"video", "audio"})) return;
  for_each_element(doc, start, [&](core_dom::NodeId n, std::string_view tag) {
    if (tag != "video" && tag != "audio") return;
    const auto src = doc.get_attribute(n, "src");
    // Only the element's own src counts here; source children are not consulted, unlike in
    // video_reference.
    if (!src || !core_js::mse::is_media_source_url(*src)) return;
    auto tracks = core_js::mse::media_tracks_for_url(*src);
    if (!tracks) return;
    out.push_back(MseMedia{std::move(tracks->video), std::move(tracks->audio), n.index});
  });
}

}  // namespace collect_mse_media

std::uint64_t frame_bytes(const core_video::playback::VideoTimeline& timeline) {
  std::uint64_t total = 0;
  for (const auto& frame : timeline.frames) total += frame.rgba.size();
  return total;
}

// The pixels are taken by value and moved into shared, read-only storage: a caller that moves its
// buffer in pays for no copy, one that passes an lvalue keeps its own.
core_layout::Image shared_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  return core_layout::Image{width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))};
}

std::optional<core_video::playback::VideoTimeline> open_video_within(const std::vector<std::uint8_t>& bytes,
                                                                     std::uint64_t node, ImageMap& images,
                                                                     std::uint64_t& budget_left) {
  auto timeline = core_video::playback::VideoTimeline::open_bounded(bytes, budget_left, MEDIA_TIME_LIMIT_MS);
  // Taking the smaller value keeps the unsigned budget from wrapping: with 100 bytes left and 150
  // decoded, 100 is subtracted and 0 remains.
  budget_left -= std::min(budget_left, frame_bytes(timeline));
  if (timeline.frames.empty()) return std::nullopt;
  const auto& first = timeline.frames.front();
  // The first frame becomes the node's still picture, replacing any it had. It is copied, since
  // the timeline returned below keeps its frames.
  images[node] = shared_image(first.width, first.height, first.rgba);
  return timeline;
}

std::optional<unsigned> append_audio(const std::vector<std::uint8_t>& bytes, std::vector<std::int16_t>& samples) {
  const auto chunks = core_video::decode_audio_up_to(bytes, MEDIA_TIME_LIMIT_MS);
  if (chunks.empty()) return std::nullopt;
  for (const auto& chunk : chunks) samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
  // The first chunk's channel count is reported for the whole run; the empty check above makes
  // front() valid.
  return chunks.front().channels;
}

MseDecoded decode_mse_media(const std::vector<MseMedia>& media, ImageMap& images, std::uint64_t frame_budget) {
  MseDecoded out;
  std::uint64_t budget_left = frame_budget;
  for (const auto& medium : media) {
    // Media share one budget in list order, so earlier ones can leave nothing for later ones.
    decode_video(medium, images, budget_left, out);
    // Only the first medium that yields samples supplies the sound, so tracks of different media
    // are never joined end to end.
    if (out.audio.empty()) decode_audio(medium, out);
  }
  out.budget_left = budget_left;
  return out;
}

MseDecoded decode_mse_videos(const core_dom::Document& doc, ImageMap& images) {
  return decode_mse_videos(doc, images, MEDIA_FRAME_BUDGET);
}

MseDecoded decode_mse_videos(const core_dom::Document& doc, ImageMap& images, std::uint64_t frame_budget) {
  std::vector<MseMedia> media;
  // The walk gives document order, which decides who draws on the frame budget first and whose
  // audio is used.
  collect_mse_media::walk(doc, doc.root(), media);
  return decode_mse_media(media, images, frame_budget);
}

std::uint32_t canvas_side(const core_dom::Document& doc, core_dom::NodeId canvas, std::string_view name,
                          std::uint32_t fallback) {
  const auto value = svg_size_attribute(doc, canvas, name);
  // NaN must be caught before the clamp, which would let it through to an integer conversion that
  // is undefined for it.
  if (!value || std::isnan(*value)) return fallback;
  // The result is at least 1, so no canvas has an empty side: 300.7 gives 300, and 0 or -5 gives
  // 1.
  return static_cast<std::uint32_t>(std::trunc(std::clamp(*value, 1.0f, CANVAS_MAX_SIDE)));
}

// Pictures come in three passes whose order matters: replayed drawing operations, then WebGL
// framebuffers, which replace an earlier picture of the same node, then blank pixels for canvases
// still without one.
ImageMap collect_canvas_images(const core_dom::Document& doc, core_layout::canvas::CanvasText& text,
                               const ImageMap& content) {
  ImageMap images;
  // An image whose source a script set is drawn from the bytes its load
  // brought (decoded once, when a drawing asks for it); the others from the
  // pictures the page fetched.
  const auto& bodies = core_js::vm::net_pending().IMG_BODIES;
  ImageMap loaded;
  const auto from_content = content_lookup(content);
  // Bound to the still empty map; it finds the pictures that the lambda below adds on demand.
  const auto from_script = content_lookup(loaded);
  const std::uint64_t doc_id = doc.doc_id();
  const auto pictures = [&](std::size_t node) -> std::optional<core_layout::canvas::CanvasImage> {
    const auto body = bodies.find(std::pair{doc_id, node});
    if (body == bodies.end() || !body->second) return from_content(node);
    if (!loaded.contains(node)) {
      auto image = decode_image(*body->second);
      if (!image) image = rasterize_svg_bytes(*body->second);
      // Bytes that neither the image decoder nor the SVG rasteriser accepts fall back to the
      // picture the page fetched.
      if (!image) return from_content(node);
      loaded.emplace(node, std::move(*image));
    }
    return from_script(node);
  };
  const core_js::vm::CanvasOpsMap all = core_js::vm::canvas_ops_snapshot();
  // A canvas drawn into another canvas (or used as its pattern) is replayed
  // first, at most four levels deep; other nodes are content pictures.
  std::function<void(core_dom::NodeId, int)> replay = [&](core_dom::NodeId node, int depth) {
    const auto it = all.find(node);
    // A canvas already drawn as another one's source is not replayed again.
    if (it == all.end() || it->second.empty() || images.contains(node.index)) return;
    const core_layout::canvas::ImageLookup lookup =
        [&](std::size_t source) -> std::optional<core_layout::canvas::CanvasImage> {
      // The depth limit also ends cycles, as a canvas enters images only after its drawing is
      // done. If A and B draw each other, the calls run A, B, A, B, A at depths 0 to 4, and the
      // last looks B up without replaying it.
      if (depth < 4) replay(core_dom::NodeId{source}, depth + 1);
      // Searched only after the replay, which may just have added the entry.
      if (auto found = images.find(source); found != images.end())
        return core_layout::canvas::CanvasImage{found->second.width, found->second.height, found->second.pixels};
      return pictures(source);
    };
    const std::uint32_t width = canvas_side(doc, node, "width", CANVAS_DEFAULT_WIDTH);
    const std::uint32_t height = canvas_side(doc, node, "height", CANVAS_DEFAULT_HEIGHT);
    auto pixels = core_layout::canvas::rasterize_canvas(it->second, width, height, text, lookup);
    images[node.index] = shared_image(width, height, std::move(pixels));
  };
  for (const auto& entry : all) replay(entry.first, 0);
  for (auto& gl : core_js::webgl_framebuffers()) {
    // The product is computed in 64 bits so that large sides cannot wrap; 300 by 150 needs 180000
    // bytes. A buffer of another size is skipped, as its pixels would not match the stated sides.
    const std::uint64_t expected = std::uint64_t{gl.width} * gl.height * 4;
    if (gl.width == 0 || gl.height == 0 || gl.rgba.size() != expected) continue;
    images[gl.node] = shared_image(gl.width, gl.height, std::move(gl.rgba));
  }
  // A canvas nothing has drawn on shows its transparent pixels (not the
  // placeholder of a missing picture).
  if (document_may_have_tag(doc, {"canvas"})) {
    for_each_element(doc, doc.root(), [&](core_dom::NodeId n, std::string_view tag) {
      if (tag != "canvas" || images.contains(n.index)) return;
      const std::uint32_t width = canvas_side(doc, n, "width", CANVAS_DEFAULT_WIDTH);
      const std::uint32_t height = canvas_side(doc, n, "height", CANVAS_DEFAULT_HEIGHT);
      images[n.index] = shared_image(width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0));
    });
  }
  return images;
}

namespace collect_iframes {
namespace {

bool shows_nothing(std::string_view src) {
  // Trimming and lowering make " About:Blank " count as blank too.
  const std::string lowered = core_base::to_ascii_lower(core_base::trim_white_space(src));
  return lowered == "about:blank" || lowered.starts_with("javascript:");
}

}  // namespace

void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, FrameRefs& out) {
  if (!document_may_have_tag(doc, {"iframe"})) return;
  for_each_element(doc, start, [&](core_dom::NodeId n, std::string_view tag) {
    if (tag != "iframe") return;
    // srcdoc takes precedence over src, even when it is empty.
    if (auto srcdoc = doc.get_attribute(n, "srcdoc")) {
      out.emplace_back(n.index, FrameSrcdoc{std::string(*srcdoc)});
      return;
    }
    const auto src = doc.get_attribute(n, "src");
    if (!src || shows_nothing(*src)) return;
    auto url = core_url::Url::parse(*src, base);
    // The prefix admits both http and https. Other schemes are dropped, including forms such as
    // "about:blank#top" that the exact comparison in shows_nothing lets pass.
    if (url && url->href().starts_with("http")) out.emplace_back(n.index, FrameUrl{std::move(*url)});
  });
}

}  // namespace collect_iframes

}  // namespace engine_shot
