// The stage works inside one load of the network stack: a recording of the
// caller's load holds every request of the page, of its parallel workers and
// of its iframes' nested loads; a replay of the caller's load answers them all
// with the server gone; and element hiding runs last.
#include <gtest/gtest.h>

#include <optional>

#include "core_net/load_context.h"
#include "engine_shot/switches.h"
#include "engine_shot/system_fonts.h"
#include "load_fixtures.h"

namespace {

using namespace page_load_test;

// Sites are written under site/, the directory the tests start ResourceServer on. The temporary
// folder belongs to the fixture, so it outlives a server declared in a test body.
class LoadScope : public ::testing::Test {
 protected:
  void put(const std::string& name, std::string_view text) { write_file(dir / ("site/" + name), text); }
  TempDir dir;
};

// The same URL is rendered twice with the same width and fonts: first with the server up and the
// load recording, then from that recording alone. Equal pixel hashes show that no resource was
// lost on the way.
TEST_F(LoadScope, RecordingOfTheCallersLoadHoldsEveryRequestAndReplays) {
  put("s.css", "@import url(i.css); body{margin:0}");
  put("i.css", "p{color:rgb(0,0,200)}");
  put("frame.html", "<link rel=stylesheet href=s.css><body style='background:rgb(0,150,0)'>");
  ASSERT_TRUE(core_net_test::run("convert -size 9x4 xc:orange PNG24:" + (dir / "site/o.png")));
  put("page.html", "<link rel=stylesheet href=s.css><img src=o.png><iframe src=frame.html></iframe><p>text");
  std::string url;
  std::uint64_t recorded_hash = 0;
  core_net::capture::CaptureMap recording;
  {
    // The server sits in an optional inside this block so that it is destroyed at the closing
    // brace. The second render below then cannot fall back to the network.
    std::optional<ResourceServer> server(std::in_place, dir / "site");
    ASSERT_TRUE(server->running());
    url = server->base() + "/files/page.html";
    auto load = core_net::new_load();
    // Recording has to be on before the render starts, and the scope makes this load the current
    // one, which the render picks up without being handed it.
    core_net::capture::start_recording(*load);
    const core_net::LoadScope scope(load);
    auto rendered = engine_shot::render_live_with_links(url, 400, {engine_shot::test_font(), engine_shot::mono_font()});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    recorded_hash = engine_shot::fnv1a_64(rendered->first.pixels);
    recording = core_net::capture::take_recording(*load);
  }
  const std::string base = url.substr(0, url.rfind('/') + 1);
  // i.css is reached only through the @import in s.css, and frame.html only through the iframe, so
  // these two names cover the indirect requests.
  for (const char* name : {"page.html", "s.css", "i.css", "o.png", "frame.html"}) {
    EXPECT_TRUE(recording.contains(core_net::capture::key("GET", base + name))) << name;
  }
  // The server is gone: the replay of the caller's load answers everything.
  auto replaying = core_net::new_load();
  core_net::capture::set_replay(*replaying, recording);
  const core_net::LoadScope scope(replaying);
  auto replayed = engine_shot::render_live_with_links(url, 400, {engine_shot::test_font(), engine_shot::mono_font()});
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_EQ(engine_shot::fnv1a_64(replayed->first.pixels), recorded_hash);
}

// The load `other` records but is never made current by a LoadScope, so a fetch made on this same
// thread must leave its recording empty.
TEST_F(LoadScope, AnotherThreadsRecordingSeesNothingOfThisLoad) {
  ResourceServer server(dir / "site");
  ASSERT_TRUE(server.running());
  put("page.html", "<p>x");
  auto other = core_net::new_load();
  core_net::capture::start_recording(*other);
  auto page = engine_shot::fetch_page_resources(server.base() + "/files/page.html", 300);
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(core_net::capture::take_recording(*other).empty());
}

// The red banner fills rows 0 to 39 and the blue block follows it. Once the banner is hidden the
// blue block moves up, so the pixel at (5, 5) is blue; with the banner still laid out it would be
// red.
TEST_F(LoadScope, ElementHidingRunsLast) {
  ResourceServer server(dir / "site");
  ASSERT_TRUE(server.running());
  put("page.html",
      "<body style='margin:0'><div class=ad-banner style='height:40px;background:rgb(200,0,0)'></div>"
      "<div style='height:40px;background:rgb(0,0,200)'></div>");
  auto rendered = engine_shot::render_live_with_links(server.base() + "/files/page.html", 100,
                                                      {engine_shot::test_font(), engine_shot::mono_font()});
  ASSERT_TRUE(rendered.has_value());
  if (engine_shot::switch_set("TOLVAR_NO_SHIELDS")) GTEST_SKIP() << "content blocking is switched off";
  EXPECT_EQ(pixel(rendered->first, 5, 5), (Rgba{0, 0, 200, 255}));
}

}  // namespace
