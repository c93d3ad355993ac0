/*
 * Media in a parsed page are found and turned into pictures and sound. Video and iframe sources
 * are resolved against a base URL, canvas recordings and WebGL buffers become RGBA images, and
 * MediaSource buffers become frame timelines and audio samples. Images are keyed by node index,
 * which lets a canvas draw a content picture or another canvas. Recordings, contexts and
 * MediaSource records sit in shared registries that outlive a test, so the fixtures clear them
 * before and after. The tests that decode real clips are built only with MEDIA_CLIP_DIR.
 */
#include "engine_shot/media.h"

#include <gtest/gtest.h>

#include <memory>

#include "core_html/parser.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/gl/context.h"
#include "core_js/media/media_source.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"
#include "render_fixtures.h"

#ifdef MEDIA_CLIP_DIR
#include "media_test_support.h"
#endif

namespace {

namespace canvas = core_layout::canvas;

// The parse result is used unchecked, so the text must be a valid absolute URL.
core_url::Url url(std::string_view text) { return *core_url::Url::parse(text); }

std::optional<core_dom::NodeId> by_id(const core_dom::Document& doc, std::string_view id) {
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc.get_attribute(core_dom::NodeId{i}, "id") == id) return core_dom::NodeId{i};
  }
  return std::nullopt;
}

TEST(Media, VideoSourceChoice) {
  struct Case {
    std::string_view html;
    std::string_view expected;  // "" for no reference
  };
  // The video's own src beats its source children. Among those, the first WebM wins, by file
  // ending in any case or by type, even behind an MP4. Without a WebM the first source with a src
  // is taken. A source without src is skipped even when its type fits, and a URL that does not
  // parse gives no reference at all.
  const Case cases[] = {
      {"<video><source src='a.mp4'><source src='B.WEBM'></video>", "https://site.test/dir/B.WEBM"},
      {"<video><source src='a.mp4'><source src='b.mp4' type='video/webm'></video>", "https://site.test/dir/b.mp4"},
      {"<video><source src='a.mp4'><source src='b.mp4'></video>", "https://site.test/dir/a.mp4"},
      {"<video src='/top.mp4'><source src='b.webm'></video>", "https://site.test/top.mp4"},
      {"<video><source type='video/webm'><source src='c.mp4'></video>", "https://site.test/dir/c.mp4"},
      {"<video><source src='x.webm'><source src='y.webm'></video>", "https://site.test/dir/x.webm"},
      {"<video poster='p.png'></video>", ""},
      {"<video src='http://[bad'></video>", ""},
      {"<div><p><video src='deep.webm'></video></p></div>", "https://site.test/dir/deep.webm"},
  };
  const auto base = url("https://site.test/dir/page.html");
  for (const Case& c : cases) {
    const auto doc = core_html::parse(c.html);
    engine_shot::MediaRefs refs;
    engine_shot::collect_video_srcs::walk(doc, doc.root(), &base, refs);
    if (c.expected.empty()) {
      EXPECT_TRUE(refs.empty()) << c.html;
      continue;
    }
    ASSERT_EQ(refs.size(), 1u) << c.html;
    EXPECT_EQ(refs[0].second.href(), c.expected) << c.html;
    // The reference carries the node of the video element, even when the address came from one of
    // its source children.
    EXPECT_EQ(doc.element(core_dom::NodeId{refs[0].first})->tag, "video") << c.html;
  }
}

TEST(Media, IframeTargets) {
  struct Case {
    std::string_view html;
    std::string_view expected;  // "srcdoc:..." or a URL; "" for nothing
  };
  // srcdoc beats src, and an empty srcdoc still counts as a frame. about:blank is recognised with
  // spaces around it, in any case and with a fragment, and gives nothing, as do javascript: and
  // data: addresses. A frame on another host is kept.
  const Case cases[] = {
      {"<iframe srcdoc='<p>hi</p>' src='https://a.test/'></iframe>", "srcdoc:<p>hi</p>"},
      {"<iframe srcdoc=''></iframe>", "srcdoc:"},
      {"<iframe src='JavaScript:alert(1)'></iframe>", ""},
      {"<iframe src='  about:blank '></iframe>", ""},
      {"<iframe src='ABOUT:BLANK'></iframe>", ""},
      {"<iframe src='about:blank#x'></iframe>", ""},
      {"<iframe src='data:text/html,hi'></iframe>", ""},
      {"<iframe src='sub/frame.html'></iframe>", "https://site.test/dir/sub/frame.html"},
      {"<iframe src='http://other.test/x'></iframe>", "http://other.test/x"},
      {"<iframe src='http://[bad'></iframe>", ""},
      {"<iframe></iframe>", ""},
  };
  const auto base = url("https://site.test/dir/page.html");
  for (const Case& c : cases) {
    const auto doc = core_html::parse(c.html);
    engine_shot::FrameRefs refs;
    engine_shot::collect_iframes::walk(doc, doc.root(), &base, refs);
    if (c.expected.empty()) {
      EXPECT_TRUE(refs.empty()) << c.html;
      continue;
    }
    ASSERT_EQ(refs.size(), 1u) << c.html;
    std::string got;
    // Both kinds of target become one string so that they fit one table. The prefix keeps an empty
    // srcdoc apart from an expected value of "", which means no reference.
    if (const auto* s = std::get_if<engine_shot::FrameSrcdoc>(&refs[0].second)) got = "srcdoc:" + s->html;
    if (const auto* u = std::get_if<engine_shot::FrameUrl>(&refs[0].second)) got = u->url.href();
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

TEST(Media, IframeWithoutBaseKeepsOnlyAbsoluteHttpUrls) {
  const auto doc = core_html::parse("<iframe src='rel.html'></iframe><iframe src='https://a.test/f'></iframe>");
  engine_shot::FrameRefs refs;
  // With a null base the relative address cannot be resolved and is dropped, while the absolute
  // one needs no base.
  engine_shot::collect_iframes::walk(doc, doc.root(), nullptr, refs);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(std::get<engine_shot::FrameUrl>(refs[0].second).url.href(), "https://a.test/f");
}

class CanvasImages : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    core_js::vm::canvas_registries() = {};
    core_js::gl::reset_contexts();
  }
  // collect_canvas_images takes a text measurer on every call, so one built from the embedded
  // fonts is shared by the tests of the fixture.
  engine_shot::FontMeasurer text{*engine_shot::parse_fonts(render_test::embedded_fonts())};
};

TEST_F(CanvasImages, SizesFromAttributes) {
  struct Case {
    std::string_view attrs;
    std::uint32_t width, height;
  };
  // A missing or unreadable value falls back to 300 by 150. Other values are read as a leading
  // whole number, so 20.9px gives 20, and are then held between 1 and 4096: 0 and -4 become 1, and
  // 99999 becomes 4096.
  const Case cases[] = {
      {"", 300, 150},           {"width=5000", 4096, 150},       {"width=0", 1, 150},
      {"width='20.9px' height=' 7 '", 20, 7}, {"width=-4 height=abc", 1, 150}, {"height=99999", 300, 4096},
  };
  for (const Case& c : cases) {
    const auto doc = core_html::parse("<canvas id=c " + std::string(c.attrs) + "></canvas>");
    const auto node = *by_id(doc, "c");
    // Recordings are stored under the node, and the canvas can have the same node in the next
    // document, so drawings of the previous case would be replayed here too.
    reset();
    core_js::vm::canvas_ops_push(node, canvas::FillStyle{"#00f"});
    // The rectangle is larger than the biggest canvas allowed, so it covers the picture in every
    // case.
    core_js::vm::canvas_ops_push(node, canvas::FillRect{0, 0, 10000, 10000});
    const auto images = engine_shot::collect_canvas_images(doc, text, {});
    ASSERT_EQ(images.size(), 1u) << c.attrs;
    const auto& image = images.at(node.index);
    EXPECT_EQ(image.width, c.width) << c.attrs;
    EXPECT_EQ(image.height, c.height) << c.attrs;
    ASSERT_EQ(image.pixels->size(), std::size_t{c.width} * c.height * 4) << c.attrs;
    // Pixels are four bytes in the order red, green, blue, alpha, so index 2 is the blue of the
    // first pixel.
    EXPECT_EQ((*image.pixels)[2], 255) << c.attrs;
  }
}

// A canvas with an empty recording, or none, paints transparent pixels.
TEST_F(CanvasImages, CanvasesWithoutDrawingsAreTransparent) {
  const auto doc = core_html::parse("<canvas id=c></canvas><canvas id=d width=3 height=2></canvas>");
  // This canvas has a recording with no operations in it, while the other has no entry in the
  // registry. Both must appear in the result.
  core_js::vm::canvas_registries().CANVAS_OPS[*by_id(doc, "c")] = {};
  const auto images = engine_shot::collect_canvas_images(doc, text, {});
  ASSERT_EQ(images.size(), 2u);
  const auto& blank = images.at(by_id(doc, "d")->index);
  EXPECT_EQ(blank.width, 3u);
  EXPECT_EQ(*blank.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 0));
  EXPECT_EQ(images.at(by_id(doc, "c")->index).pixels->size(), 300u * 150 * 4);
}

TEST_F(CanvasImages, DrawImageFindsContentPictures) {
  const auto doc = core_html::parse("<img id=i><canvas id=c width=4 height=4></canvas>");
  const auto img_node = *by_id(doc, "i");
  const auto canvas_node = *by_id(doc, "c");
  engine_shot::ImageMap content;
  content[img_node.index] = core_layout::Image{
      2, 2, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
                255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255})};
  // The numbers after the node are the source x, y, width and height, then the destination x, y,
  // width and height. Without a source size the whole picture is used, so the 2 x 2 image is
  // stretched over the 4 x 4 canvas.
  core_js::vm::canvas_ops_push(canvas_node,
                               canvas::DrawElement{img_node.index, 0, 0, std::nullopt, std::nullopt, 0, 0, 4.0f, 4.0f});
  const auto images = engine_shot::collect_canvas_images(doc, text, content);
  const auto& pixels = *images.at(canvas_node.index).pixels;
  EXPECT_EQ((std::array{pixels[0], pixels[1], pixels[2], pixels[3]}), render_test::RED);
}

// A canvas drawn into another is replayed first, whatever the order of the
// recordings; one drawing itself stops after a few levels.
TEST_F(CanvasImages, CanvasesDrawnIntoCanvases) {
  const auto doc = core_html::parse("<canvas id=a width=2 height=1></canvas><canvas id=b width=2 height=1></canvas>");
  const auto a = *by_id(doc, "a");
  const auto b = *by_id(doc, "b");
  core_js::vm::canvas_ops_push(a, canvas::DrawElement{b.index, 0, 0, std::nullopt, std::nullopt, 0, 0, {}, {}});
  // The canvas draws itself one pixel to the right. b is red only in its first pixel, so the red
  // in the second pixel of a can come only from this step.
  core_js::vm::canvas_ops_push(a, canvas::DrawElement{a.index, 0, 0, std::nullopt, std::nullopt, 1, 0, {}, {}});
  core_js::vm::canvas_ops_push(b, canvas::FillStyle{"red"});
  core_js::vm::canvas_ops_push(b, canvas::FillRect{0, 0, 1, 1});
  const auto images = engine_shot::collect_canvas_images(doc, text, {});
  const auto& pixels = *images.at(a.index).pixels;
  EXPECT_EQ((std::array{pixels[0], pixels[1], pixels[2], pixels[3]}), render_test::RED);
  EXPECT_EQ((std::array{pixels[4], pixels[5], pixels[6], pixels[7]}), render_test::RED);
}

// A JPEG past the decoding budget (8192 x 4096, pixels at 5120 x 2560): the
// source rectangle is in its declared size, grey left of x = 4096.
TEST_F(CanvasImages, DrawImageOfAScaledJpegTakesNaturalSourceRectangles) {
  const auto doc = core_html::parse("<img id=i><canvas id=c width=12 height=4></canvas>");
  const auto img_node = *by_id(doc, "i");
  const auto canvas_node = *by_id(doc, "c");
  auto decoded = engine_shot::decode_image(jpeg_test::two_tone_jpeg(8192, 4096));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(core_layout::natural_size(*decoded), (std::pair{8192u, 4096u}));
  // The pixels are stored at 5/8 of the declared size, so x = 4096 in the declared size is column
  // 2560 of the stored picture.
  EXPECT_EQ(decoded->width, 5120u);
  engine_shot::ImageMap content{{img_node.index, *decoded}};
  // The grey half from (0, 0) to (4096, 4096) in 4 x 4; 4 x 4 at x = 4096,
  // white; 4 x 4 at x = 3000, grey (pixel 3000 of the decoded picture is white).
  core_js::vm::canvas_ops_push(canvas_node,
                               canvas::DrawElement{img_node.index, 0, 0, 4096.0f, 4096.0f, 0, 0, 4.0f, 4.0f});
  core_js::vm::canvas_ops_push(canvas_node, canvas::DrawElement{img_node.index, 4096, 0, 4.0f, 4.0f, 4, 0, {}, {}});
  // Scaled by 5/8, x = 3000 is column 1875, still left of the edge at 2560. Using 3000 directly on
  // the stored pixels would land in the white half.
  core_js::vm::canvas_ops_push(canvas_node, canvas::DrawElement{img_node.index, 3000, 0, 4.0f, 4.0f, 8, 0, {}, {}});
  const auto images = engine_shot::collect_canvas_images(doc, text, content);
  const auto& pixels = *images.at(canvas_node.index).pixels;
  const auto at = [&](std::size_t x, std::size_t y) {
    // The canvas is 12 pixels wide with four bytes to a pixel, so (4, 3) is pixel 40 and starts at
    // byte 160.
    const std::size_t i = (y * 12 + x) * 4;
    return std::array{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  };
  for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(at(x, 3), render_test::GREY) << x;
  for (std::size_t x = 4; x < 8; ++x) EXPECT_EQ(at(x, 3), render_test::WHITE) << x;
  for (std::size_t x = 8; x < 12; ++x) EXPECT_EQ(at(x, 3), render_test::GREY) << x;
}

TEST_F(CanvasImages, WebglBufferReplacesThe2dPictureOnlyWhenItsSizeMatches) {
  const auto doc = core_html::parse("<canvas id=a></canvas><canvas id=b></canvas><canvas id=c></canvas>");
  const auto a = by_id(doc, "a")->index;
  const auto b = by_id(doc, "b")->index;
  const auto c = by_id(doc, "c")->index;
  // The canvases a and b get a 2D drawing as well, so it shows which of the two pictures was
  // chosen.
  core_js::vm::canvas_ops_push(core_dom::NodeId{a}, canvas::FillRect{0, 0, 5, 5});
  core_js::vm::canvas_ops_push(core_dom::NodeId{b}, canvas::FillRect{0, 0, 5, 5});
  auto& contexts = core_js::gl::registry().contexts;
  // The last argument ties the context to its canvas node. This buffer has exactly width times
  // height times four bytes, so it is used, and the image takes its 2 x 3 size, not the canvas's
  // 300 x 150.
  contexts[1] = core_js::gl::GlContext::make(2, 3, a);
  contexts[1].fb.color.assign(2 * 3 * 4, 7);
  contexts[2] = core_js::gl::GlContext::make(2, 3, b);
  // One byte short of 2 x 3 pixels, so the buffer is refused and b shows its 2D picture, 300 wide.
  contexts[2].fb.color.assign(2 * 3 * 4 - 1, 7);
  contexts[3] = core_js::gl::GlContext::make(1, 3, c);
  // A width of zero also makes the buffer unusable, and c has no 2D recording to fall back on.
  contexts[3].fb.width = 0;
  const auto images = engine_shot::collect_canvas_images(doc, text, {});
  EXPECT_EQ(images.at(a).width, 2u);
  EXPECT_EQ(images.at(a).height, 3u);
  EXPECT_EQ((*images.at(a).pixels)[0], 7);
  EXPECT_EQ(images.at(b).width, 300u);
  // A WebGL canvas without a usable buffer shows transparent pixels.
  EXPECT_EQ(*images.at(c).pixels, std::vector<std::uint8_t>(300 * 150 * 4, 0));
}

class MediaSource : public testing::Test {
 protected:
  struct Buf {
    std::string mime;
    std::vector<std::uint8_t> bytes;
  };
  void SetUp() override { core_js::mse::registry().clear(); }
  void TearDown() override { core_js::mse::registry().clear(); }
  // A MediaSource record whose buffers were appended these bytes, each whole.
  static void add(std::string name, std::vector<Buf> buffers) {
    core_js::mse::MsRecord record;
    // The address is the prefix and the name, so "a" is found as blob:tolvar-mse-a, the form the
    // tests write into src.
    record.object_url = std::string(core_js::mse::MEDIA_SOURCE_URL_PREFIX) + name;
    for (Buf& b : buffers) {
      core_js::mse::SbRecord& sb = record.buffers.emplace_back();
      sb.mime = std::move(b.mime);
      sb.ingest(b.bytes);
    }
    core_js::mse::registry().push_back(std::move(record));
  }
};

TEST_F(MediaSource, RegistryTracks) {
  // The audio buffer is added first here, so the tracks have to be told apart by their type and
  // not by their order. Record c has buffers of both types but no bytes, which counts as no
  // tracks.
  add("a", {Buf{"audio/webm", {1}}, Buf{"video/webm", {2}}});
  add("b", {Buf{"audio/webm", {3}}});
  add("c", {Buf{"video/webm", {}}, Buf{"audio/webm", {}}});
  const auto a = core_js::mse::media_tracks_for_url("blob:tolvar-mse-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->video, (std::vector<std::uint8_t>{2}));
  EXPECT_EQ(a->audio, (std::vector<std::uint8_t>{1}));
  const auto b = core_js::mse::media_tracks_for_url("blob:tolvar-mse-b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->video, (std::vector<std::uint8_t>{3}));  // a buffer may hold both tracks
  EXPECT_EQ(b->audio, (std::vector<std::uint8_t>{3}));
  EXPECT_FALSE(core_js::mse::media_tracks_for_url("blob:tolvar-mse-c"));
  EXPECT_FALSE(core_js::mse::media_tracks_for_url("blob:tolvar-mse-none"));
  EXPECT_TRUE(core_js::mse::is_media_source_url("blob:tolvar-mse-a"));
  // The prefix alone is not enough: the address also has to belong to a record in the registry.
  EXPECT_FALSE(core_js::mse::is_media_source_url("blob:tolvar-mse-x"));  // not registered
  EXPECT_FALSE(core_js::mse::is_media_source_url("blob:https://a.test/x"));
}

TEST_F(MediaSource, CollectsVideoAndAudioElementsWithData) {
  add("v", {Buf{"video/webm", {1, 2}}});
  add("a", {Buf{"audio/webm", {9}}});
  add("empty", {Buf{"video/webm", {}}});
  // Six elements give two results. The record without bytes, the address without a record, the div
  // and the plain file address are passed over. The results stand in document order.
  const auto doc = core_html::parse(
      "<video id=v src='blob:tolvar-mse-v'></video><audio id=a src='blob:tolvar-mse-a'></audio>"
      "<video src='blob:tolvar-mse-empty'></video><video src='blob:tolvar-mse-missing'></video>"
      "<div src='blob:tolvar-mse-v'></div><video src='v.webm'></video>");
  std::vector<engine_shot::MseMedia> media;
  engine_shot::collect_mse_media::walk(doc, doc.root(), media);
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].node, by_id(doc, "v")->index);
  EXPECT_EQ(media[0].video, (std::vector<std::uint8_t>{1, 2}));
  // One video buffer comes back as video bytes alone, with no separate audio.
  EXPECT_FALSE(media[0].audio);
  EXPECT_EQ(media[1].node, by_id(doc, "a")->index);
  EXPECT_EQ(media[1].audio, (std::vector<std::uint8_t>{9}));
}

TEST_F(MediaSource, UndecodableMediaGiveNothing) {
  // The fields are the video bytes, the audio bytes and the node index.
  const std::vector<engine_shot::MseMedia> media{{std::vector<std::uint8_t>{1, 2, 3}, std::nullopt, 4}};
  engine_shot::ImageMap images;
  const auto out = engine_shot::decode_mse_media(media, images, engine_shot::MEDIA_FRAME_BUDGET);
  EXPECT_TRUE(out.timelines.empty());
  EXPECT_TRUE(out.audio.empty());
  // Two channels are reported even when nothing was decoded, so the count alone does not show that
  // there is sound.
  EXPECT_EQ(out.channels, 2u);
  EXPECT_TRUE(images.empty());
}

#ifdef MEDIA_CLIP_DIR
// An empty result means that the clip is not there, and the tests then skip instead of failing.
std::vector<std::uint8_t> clip(const char* name) { return media_test::read_file(media_test::clip(name)); }

TEST_F(MediaSource, DecodesFirstFramesTimelinesAndTheFirstAudio) {
  const auto av = clip("vp9_opus.webm");     // 64 x 48, stereo
  const auto mono = clip("vp8_opus.webm");   // 64 x 48, mono
  const auto audio = clip("opus_only.webm");  // stereo, no video
  if (av.empty() || mono.empty() || audio.empty()) GTEST_SKIP() << "ffmpeg could not make the clips";
  add("audio", {Buf{"audio/webm", audio}});
  add("first", {Buf{"video/webm", mono}});
  add("second", {Buf{"video/webm", av}});
  const auto doc = core_html::parse(
      "<audio id=au src='blob:tolvar-mse-audio'></audio><video id=v1 src='blob:tolvar-mse-first'></video>"
      "<video id=v2 src='blob:tolvar-mse-second'></video>");
  engine_shot::ImageMap images;
  // This collects the media from the document and decodes them in one call. The first frame of
  // each video goes into images under its node, and the frames as a whole go into timelines.
  const auto out = engine_shot::decode_mse_videos(doc, images);
  const auto v1 = by_id(doc, "v1")->index;
  const auto v2 = by_id(doc, "v2")->index;
  ASSERT_EQ(out.timelines.size(), 2u);  // the audio element has no frames
  EXPECT_EQ(out.timelines[0].first, v1);
  EXPECT_EQ(out.timelines[1].first, v2);
  EXPECT_EQ(images.size(), 2u);
  EXPECT_EQ(images.at(v1).width, 64u);
  EXPECT_EQ(images.at(v1).height, 48u);
  // The still picture and the start of the timeline must be the same frame, or the picture would
  // change when playback starts.
  EXPECT_EQ(*images.at(v2).pixels, out.timelines[1].second.frames.front().rgba);
  // Only the first medium that yields samples contributes audio: the audio
  // element, stereo.
  EXPECT_EQ(out.channels, 2u);
  EXPECT_FALSE(out.audio.empty());
  // The clip is decoded alone with the same time limit to get the expected number of samples. Both
  // videos carry sound too, so a larger total would mean that their samples had been added.
  const auto only_audio = core_video::decode_audio_up_to(audio, engine_shot::MEDIA_TIME_LIMIT_MS);
  std::size_t samples = 0;
  for (const auto& chunk : only_audio) samples += chunk.samples.size();
  EXPECT_EQ(out.audio.size(), samples);
}

TEST_F(MediaSource, AllMediaShareOneFrameBudget) {
  const auto video = clip("video_only.webm");  // 45 frames of 65 x 49
  if (video.empty()) GTEST_SKIP() << "ffmpeg could not make the clips";
  // One RGBA frame, 65 x 49 x 4 = 12740 bytes. The budget is counted in bytes of decoded frames,
  // so a budget of 30 frames is 382200.
  const std::uint64_t frame = 65 * 49 * 4;
  // The same clip stands under three nodes, so differences in the number of frames come from the
  // budget alone.
  const std::vector<engine_shot::MseMedia> media{{video, std::nullopt, 1}, {video, std::nullopt, 2},
                                                 {video, std::nullopt, 3}};
  engine_shot::ImageMap images;
  // Room for 30 frames: the first medium takes 31 (the frame that crosses the
  // budget is kept), the others get nothing.
  const auto out = engine_shot::decode_mse_media(media, images, 30 * frame);
  ASSERT_EQ(out.timelines.size(), 1u);
  EXPECT_EQ(out.timelines[0].second.frames.size(), 31u);
  // A medium that got no frames has no picture either, so only the first node is in the map.
  EXPECT_EQ(images.size(), 1u);
  // Room for 50 frames: 45, then 6 of the second, then none.
  images.clear();
  const auto shared = engine_shot::decode_mse_media(media, images, 50 * frame);
  ASSERT_EQ(shared.timelines.size(), 2u);
  EXPECT_EQ(shared.timelines[0].second.frames.size(), 45u);
  // The first clip leaves room for five frames, and the sixth crosses the budget but is still
  // kept, which leaves nothing for the third.
  EXPECT_EQ(shared.timelines[1].second.frames.size(), 6u);
  EXPECT_EQ(images.size(), 2u);
}
#endif

}  // namespace
