// Iframe pictures and media files of the page resource stage, served on
// loopback by the python3 resource server and nginx-light; the WebM clips are
// made with ffmpeg at test time.
#include <gtest/gtest.h>

#include "core_video/playback.h"
#include "engine_shot/media.h"
#include "load_fixtures.h"
#include "media_test_support.h"

namespace {

using namespace page_load_test;

// Pages written into the fixture's site folder go through the resource stage, and the tests read
// the page that comes back: its pictures, keyed by element node index, its video timelines, its
// audio and its remaining frame budget. elements() gives the nodes in document order, which ties
// each picture to its tag. The iframe tests also use the server's request counts to see what was
// loaded. The last media test needs no server and hands a clip's bytes straight to
// decode_mse_media.
class Frames : public SiteTest {};

// The skipped 10 wide frame is the second of five, so it still uses up one of the four places: if
// it did not count, the fifth frame would get a picture. The first frame gives no size and gets
// 300x150, "120px" is read as 120, and the fourth takes its size from its style.
TEST_F(Frames, FirstFourIframesCountAndEachIsSizedByTheRule) {
  ASSERT_TRUE(server.running());
  put("leaf.html", "<body style='background:rgb(200,0,0)'>leaf");
  put("page.html",
      "<iframe src=leaf.html></iframe>"
      "<iframe srcdoc='<p>small' width=10></iframe>"
      "<iframe srcdoc='<p>attr' width=120px height=40></iframe>"
      "<iframe srcdoc='<p>css' style='width:200px;height:30px'></iframe>"
      "<iframe srcdoc='<p>fifth'></iframe>");
  auto page = stage(file("page.html"));
  const auto frames = elements(*page.document.borrow(), "iframe");
  ASSERT_EQ(frames.size(), 5u);
  // A frame without a picture reads as 0x0, so skipped frames compare like the others instead of
  // throwing from at().
  const auto size_of = [&](std::size_t i) -> std::pair<std::uint32_t, std::uint32_t> {
    const auto found = page.images.find(frames[i].index);
    if (found == page.images.end()) return {0, 0};
    return {found->second.width, found->second.height};
  };
  EXPECT_EQ(size_of(0), (std::pair<std::uint32_t, std::uint32_t>{300, 150}));
  EXPECT_EQ(size_of(1), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));  // 10 wide: skipped
  EXPECT_EQ(size_of(2), (std::pair<std::uint32_t, std::uint32_t>{120, 40}));
  EXPECT_EQ(size_of(3), (std::pair<std::uint32_t, std::uint32_t>{200, 30}));
  EXPECT_EQ(size_of(4), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));  // the fifth
  // The URL frame was drawn by the live render of the leaf page.
  EXPECT_EQ(pixel(page.images.at(frames[0].index), 150, 75), (Rgba{200, 0, 0, 255}));
  // The depth is back at zero after the stage, so the nested render of the leaf page left no level
  // open.
  EXPECT_EQ(engine_shot::subframe_depth(), 0u);
}

TEST_F(Frames, AnInnerIframeGetsNoPictureAndAFailedFrameIsSkipped) {
  ASSERT_TRUE(server.running());
  put("leaf.html", "<body style='background:rgb(200,0,0)'>leaf");
  put("mid.html", "<body style='margin:0'><iframe src=leaf.html style='border:0;width:100px;height:50px'></iframe>");
  // A port just reported as free should have no listener, which makes the second frame's load
  // fail.
  const std::string closed = "http://127.0.0.1:" + std::to_string(core_net_test::free_port()) + "/";
  put("page.html", "<iframe src=mid.html width=200 height=100></iframe><iframe src='" + closed + "'></iframe>");
  auto page = stage(file("page.html"));
  const auto frames = elements(*page.document.borrow(), "iframe");
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_TRUE(page.images.contains(frames[0].index));
  EXPECT_FALSE(page.images.contains(frames[1].index));
  const auto& picture = page.images.at(frames[0].index);
  // The leaf page is the only source of this red, so no red pixel anywhere in the outer frame's
  // picture means the inner frame was not drawn. The counts below add that its page was not even
  // requested, while the middle page was fetched once.
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) ASSERT_NE(pixel(picture, x, y), (Rgba{200, 0, 0, 255}));
  }
  EXPECT_EQ(server.stats().count("requests /files/leaf.html"), 0u);
  EXPECT_EQ(server.stats().at("requests /files/mid.html"), 1);
}

// The first frame is 300 high with only a 20 px blue block, so the rest must take the green below
// the block. The second holds a 500 px block in a 100 px frame, so its picture ends at row 99,
// still inside the blue.
TEST_F(Frames, ShortFramesFillWithTheirBottomLeftPixelAndTallOnesAreCut) {
  ASSERT_TRUE(server.running());
  put("page.html",
      "<iframe width=100 height=300 srcdoc=\"<body style='margin:0;background:rgb(0,160,0)'>"
      "<div style='height:20px;background:rgb(0,0,255)'></div>\"></iframe>"
      "<iframe width=100 height=100 srcdoc=\"<body style='margin:0'>"
      "<div style='height:500px;background:rgb(0,0,255)'></div>\"></iframe>");
  auto page = stage(file("page.html"));
  const auto frames = elements(*page.document.borrow(), "iframe");
  const auto& short_one = page.images.at(frames[0].index);
  EXPECT_EQ(short_one.height, 300u);
  EXPECT_EQ(pixel(short_one, 5, 5), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(short_one, 5, 40), (Rgba{0, 160, 0, 255}));
  // The last column and row show that the fill reaches the far corner, not just the rows right
  // under the content.
  EXPECT_EQ(pixel(short_one, 99, 299), (Rgba{0, 160, 0, 255}));
  const auto& tall_one = page.images.at(frames[1].index);
  EXPECT_EQ(tall_one.height, 100u);
  EXPECT_EQ(pixel(tall_one, 50, 99), (Rgba{0, 0, 255, 255}));
}

class Media : public SiteTest {
 protected:
  // Puts a generated clip into the served folder under the given name. The return type is void
  // because the ASSERT macros need it; a failed one marks the test as failed but leaves only this
  // helper.
  void copy_clip(const char* clip, const std::string& name) {
    const std::string path = media_test::clip(clip);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << clip;
    std::filesystem::copy_file(path, dir / ("site/" + name), std::filesystem::copy_options::overwrite_existing);
  }
  // Reads the copy in the site folder, so an expected decode starts from the same bytes that the
  // servers hand out.
  engine_shot::Bytes bytes(const std::string& name) { return media_test::read_file(dir / ("site/" + name)); }
};

TEST_F(Media, TwoVideosWithAudioKeepTheAudioOfTheFirstReceived) {
  ASSERT_TRUE(server.running());
  copy_clip("vp8_opus.webm", "mono.webm");
  copy_clip("vp9_opus.webm", "stereo.webm");
  // nginx serves the site folder at its root, so its URLs have no /files/ part, unlike those of
  // file().
  Nginx nginx(dir, dir / "site");
  ASSERT_TRUE(nginx.running());
  // The mono file comes first in the document but arrives second.
  put("page.html", "<video src=/slow/700/mono.webm></video><video src='" + nginx.base() + "/stereo.webm'></video>");
  auto page = stage(file("page.html"));
  const auto videos = elements(*page.document.borrow(), "video");
  ASSERT_EQ(page.videos.size(), 2u);
  // Timelines are listed in order of arrival, not of the document: the second element comes first
  // here. The two channels below belong to the stereo clip for the same reason.
  EXPECT_EQ(page.videos[0].first, videos[1].index);
  EXPECT_EQ(page.videos[1].first, videos[0].index);
  EXPECT_EQ(page.audio_channels, 2u);
  // The expected samples come from decoding the clip directly up to the same time limit, with the
  // chunks joined end to end.
  std::vector<std::int16_t> want;
  for (const auto& chunk : core_video::decode_audio_up_to(bytes("stereo.webm"), engine_shot::MEDIA_TIME_LIMIT_MS)) {
    want.insert(want.end(), chunk.samples.begin(), chunk.samples.end());
  }
  // Guards the comparison below, which two empty lists would also pass.
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(page.audio_samples, want);
  for (const auto& video : videos) {
    ASSERT_TRUE(page.images.contains(video.index));
    EXPECT_EQ(page.images.at(video.index).width, 64u);
  }
  // Both files took from one budget of decoded frames.
  EXPECT_EQ(page.frame_budget_left, engine_shot::MEDIA_FRAME_BUDGET - engine_shot::frame_bytes(page.videos[0].second) -
                                        engine_shot::frame_bytes(page.videos[1].second));
  // Without this, timelines of zero bytes would satisfy the budget sum above.
  EXPECT_GT(engine_shot::frame_bytes(page.videos[0].second), 0u);
}

// A video element whose file has sound only yields samples but no timeline, and with no frames
// decoded the budget stays whole.
TEST_F(Media, AudioWithoutVideoStillGivesTheAudio) {
  ASSERT_TRUE(server.running());
  copy_clip("opus_only.webm", "a.webm");
  put("page.html", "<video src=a.webm></video>");
  auto page = stage(file("page.html"));
  EXPECT_TRUE(page.videos.empty());
  EXPECT_FALSE(page.audio_samples.empty());
  EXPECT_EQ(page.audio_channels, 2u);
  EXPECT_EQ(page.frame_budget_left, engine_shot::MEDIA_FRAME_BUDGET);
}

TEST_F(Media, MediaSourceMediaTakeWhatTheFilesLeft) {
  copy_clip("vp9_opus.webm", "v.webm");
  const std::vector<engine_shot::MseMedia> media{{bytes("v.webm"), std::nullopt, 7}};
  engine_shot::ImageMap images;
  const auto full = engine_shot::decode_mse_media(media, images, engine_shot::MEDIA_FRAME_BUDGET);
  ASSERT_EQ(full.timelines.size(), 1u);
  EXPECT_EQ(full.budget_left, engine_shot::MEDIA_FRAME_BUDGET - engine_shot::frame_bytes(full.timelines[0].second));
  // A fresh map, so that pictures from the first decode cannot be mistaken for results of the
  // second.
  engine_shot::ImageMap none;
  // With a budget of 0 there is neither a timeline nor a picture, yet the audio is still decoded:
  // only frames are charged to the budget.
  const auto spent = engine_shot::decode_mse_media(media, none, 0);
  EXPECT_TRUE(spent.timelines.empty());
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(spent.budget_left, 0u);
  EXPECT_FALSE(spent.audio.empty());
}

}  // namespace
