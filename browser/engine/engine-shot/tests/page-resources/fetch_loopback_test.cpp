// The fetch layer against resource_server.py on 127.0.0.1: retries, host
// limits, duplicates, deadlines, the media window and decoded fetches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core_paint/png.h"
#include "core_html/parser.h"
#include "engine_shot/fetch.h"
#include "core_js/host/console.h"
#include "core_js/host/page_state.h"
#include "engine_shot/styles.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;
using engine_shot::FetchContext;
using std::chrono::milliseconds;

// Encodes a picture of one uniform colour. The width is widened before multiplying so that the
// byte count is not computed in 32 bits.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
  auto png = core_paint::png::encode_rgba(w, h, rgba);
  return std::string(png->begin(), png->end());
}

// Files are written before the server starts, and tests may add more while it runs. Requests are
// judged from two sides: the server's counters tell what was asked for, and the recording clock
// tells which waits were taken.
class FetchLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "root/a.txt", "alpha");
    write_file(dir / "root/img.png", png_bytes(3, 2));
    write_file(dir / "root/pic.svg", "<svg width=\"20px\" height=\"10\"><rect width=\"20\" height=\"10\"/></svg>");
    server = std::make_unique<ResourceServer>(dir / "root");
    ASSERT_TRUE(server->running());
  }
  // The cookie jar and cache are new for each call, so no answer from an earlier call can stand in
  // for a request that a test wants to count.
  std::optional<engine_shot::Bytes> retrying(const std::string& path, engine_shot::Deadline deadline) {
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    return engine_shot::fetch_resource_retrying(url(server->base() + path), jar, cache, deadline, ctx);
  }
  // Declared before the server, so the served folder is removed only after the server object has
  // gone.
  TempDir dir;
  std::unique_ptr<ResourceServer> server;
  RecordingClock clock;
  // ctx keeps a pointer to `clock`, so `clock` has to be declared first and live at least as long.
  FetchContext ctx = [this] {
    FetchContext c;
    c.clock = &clock;
    return c;
  }();
};

// One request and three retries make four. The waits double from 150 ms and add up to 1050 ms, far
// inside the 60 s deadline, so it is the number of attempts that ends the loop.
TEST_F(FetchLoopback, AlwaysTooManyRequestsIsAskedExactlyFourTimes) {
  EXPECT_FALSE(retrying("/always429/x", ctx.after(milliseconds(60000))));
  EXPECT_EQ(server->stats()["requests /always429/x"], 4);
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{150, 300, 600}));
}

TEST_F(FetchLoopback, RetryAfterDecidesTheWait) {
  struct Case {
    std::string after;
    std::vector<long> sleeps;
  };
  // The header value is in seconds and the wait is capped at 2000 ms, so "120" gives 2000 while
  // "+1" gives 1000. A date, a negative number, a number too large to read and a bare "-" give the
  // ordinary first wait of 150 ms.
  const Case cases[] = {{"120", {2000}}, {"0", {0}}, {"+1", {1000}}, {"2", {2000}},
                        {"Wed, 21 Oct 2015 07:28:00 GMT", {150}}, {"-1", {150}}, {"99999999999999999999", {150}},
                        {"-", {150}}};
  for (const auto& c : cases) {
    // A new clock for each case keeps the waits of earlier cases out of the comparison.
    RecordingClock fresh;
    ctx.clock = &fresh;
    const auto body = retrying("/retry/503/" + c.after + "/1/a.txt", ctx.after(milliseconds(60000)));
    ASSERT_TRUE(body) << c.after;
    EXPECT_EQ(as_text(*body), "alpha");
    EXPECT_EQ(fresh.sleeps(), c.sleeps) << c.after;
  }
}

// Even capped to 2000 ms the wait would end after the deadline, which is 1000 ms away. The fetch
// gives up at once, without sleeping and without a second request.
TEST_F(FetchLoopback, RetryWaitPastTheDeadlineIsNotTaken) {
  EXPECT_FALSE(retrying("/retry/503/120/1/a.txt", ctx.after(milliseconds(1000))));
  EXPECT_EQ(server->stats()["requests /retry/503/120/1/a.txt"], 1);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(FetchLoopback, SecondAnswerAfterA429IsTheBody) {
  const auto body = retrying("/retry/429/-/2/a.txt", ctx.after(milliseconds(60000)));
  ASSERT_TRUE(body);
  EXPECT_EQ(as_text(*body), "alpha");
  // Two waits mean two refused attempts, so the body came with the third request.
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{150, 300}));
}

// 404 and 500 are final after one request, unlike the 429 and 503 answers in the tests above.
TEST_F(FetchLoopback, OtherErrorStatusesAreNotRetried) {
  EXPECT_FALSE(retrying("/status/404", ctx.after(milliseconds(60000))));
  EXPECT_FALSE(retrying("/status/500", ctx.after(milliseconds(60000))));
  const auto stats = server->stats();
  EXPECT_EQ(stats.at("requests /status/404"), 1);
  EXPECT_EQ(stats.at("requests /status/500"), 1);
}

TEST_F(FetchLoopback, TenImagesOnOneHostNeverMoreThanThreeAtOnce) {
  engine_shot::RequestList list;
  // The differing queries keep the ten hrefs distinct, so they are not merged into one fetch. The
  // server counts them under the path without its query.
  for (int i = 0; i < 10; ++i) list.emplace_back(i, url(server->base() + "/slow/40/img.png?n=" + std::to_string(i)));
  const auto results = engine_shot::fetch_resources_parallel(std::move(list), ctx.after(milliseconds(45000)), ctx);
  EXPECT_EQ(results.size(), 10u);
  const auto stats = server->stats();
  EXPECT_EQ(stats.at("requests /slow/40/img.png"), 10);
  EXPECT_LE(stats.at("max_in_flight 127.0.0.1"), 3);
  // The lower bound shows that requests do overlap. It stays below the limit of three because full
  // overlap depends on timing.
  EXPECT_GE(stats.at("max_in_flight 127.0.0.1"), 2);
}

// The workers take the list from its end: of twenty slow resources on one
// host, the first three asked for are among the last eight listed (the eight
// workers' first jobs), never among the first twelve.
TEST_F(FetchLoopback, JobsAreTakenLastInFirstOut) {
  engine_shot::RequestList list;
  for (int i = 0; i < 20; ++i) {
    write_file(dir / ("root/f" + std::to_string(i) + ".png"), "x");
    // The file names differ, not only the queries, so that the server's arrival number can be
    // looked up for each resource.
    list.emplace_back(i, url(server->base() + "/slow/600/f" + std::to_string(i) + ".png"));
  }
  const auto results = engine_shot::fetch_resources_parallel(std::move(list), ctx.after(milliseconds(45000)), ctx);
  EXPECT_EQ(results.size(), 20u);
  const auto stats = server->stats();
  std::vector<int> first_three;
  for (int i = 0; i < 20; ++i) {
    // Arrival numbers start at 1, so the values 1 to 3 mark the first three requests the server
    // saw.
    const int place = stats.at("arrival /slow/600/f" + std::to_string(i) + ".png");
    if (place <= 3) first_three.push_back(i);
  }
  ASSERT_EQ(first_three.size(), 3u);
  // With twenty jobs and eight workers, the jobs taken first are 19 down to 12. Which three of
  // them reach the server first is left to thread timing, so only the lower bound is checked.
  for (int i : first_three) EXPECT_GE(i, 12) << "resource " << i << " was among the first three asked for";
}

TEST_F(FetchLoopback, OneHrefUnderTwoIndicesIsFetchedOnce) {
  engine_shot::RequestList list;
  for (std::uint64_t i = 0; i < 12; ++i) {
    // Indices 4 and 9 share one href and the other ten are distinct, giving eleven hrefs for
    // twelve entries.
    const std::string path = (i == 4 || i == 9) ? "/files/a.txt" : "/files/img.png?n=" + std::to_string(i);
    list.emplace_back(i, url(server->base() + path));
  }
  auto results = engine_shot::fetch_resources_parallel(std::move(list), ctx.after(milliseconds(45000)), ctx);
  EXPECT_EQ(server->stats().at("requests /files/a.txt"), 1);
  std::map<std::uint64_t, std::string> by_index;
  for (auto& [i, b] : results) by_index[i] = as_text(b);
  // The result still has an entry for each index: the one body is handed to both indices that
  // asked for it.
  EXPECT_EQ(by_index.size(), 12u);
  EXPECT_EQ(by_index[4], "alpha");
  EXPECT_EQ(by_index[9], "alpha");
}

TEST_F(FetchLoopback, EmptyListAndPassedDeadlineFetchNothing) {
  EXPECT_TRUE(engine_shot::fetch_resources_parallel({}, ctx.after(milliseconds(1000)), ctx).empty());
  engine_shot::RequestList list{{0, url(server->base() + "/files/a.txt")}};
  // The deadline lies 1 ms in the past, so the job must be dropped before any connection is made.
  EXPECT_TRUE(engine_shot::fetch_resources_parallel(std::move(list), ctx.now() - milliseconds(1), ctx).empty());
  // A path that was never asked for has no counter, so count() is used where at() would throw.
  EXPECT_EQ(server->stats().count("requests /files/a.txt"), 0u);
}

// A clock that stands still until the test moves it.
class HeldClock final : public engine_shot::FetchClock {
 public:
  engine_shot::Deadline now() const override { return start_ + std::chrono::milliseconds(elapsed_.load()); }
  // Returns at once and moves the clock forward instead, so a wait costs no real time but still
  // counts towards deadlines.
  void sleep_for(std::chrono::milliseconds wait) const override { elapsed_ += wait.count(); }
  // Whatever length is asked for becomes 1 ms of real time, so a real wait based on it ends
  // quickly and the held clock can be looked at again.
  std::chrono::nanoseconds real(std::chrono::nanoseconds) const override { return std::chrono::milliseconds(1); }
  void advance(std::chrono::milliseconds by) { elapsed_ += by.count(); }

 private:
  engine_shot::Deadline start_ = std::chrono::steady_clock::now();
  // Atomic because the test thread moves the clock while fetch threads read it, and mutable
  // because sleep_for is const.
  mutable std::atomic<long> elapsed_{0};
};

// Four slow resources of one host: three are fetched at once, the fourth
// waits for the host; when the deadline passes meanwhile, it is dropped
// without ever being asked for.
TEST_F(FetchLoopback, AJobWaitingForItsHostIsDroppedAtTheDeadline) {
  HeldClock held;
  FetchContext c;
  c.clock = &held;
  engine_shot::RequestList list;
  for (int i = 0; i < 4; ++i) list.emplace_back(i, url(server->base() + "/slow/1500/img.png?n=" + std::to_string(i)));
  // The fetch blocks until its jobs are done or dropped, so it runs on its own thread while the
  // test watches the server and moves the clock.
  std::thread fetch([&] { (void)engine_shot::fetch_resources_parallel(std::move(list), c.after(milliseconds(10000)), c); });
  // Before the first request arrives there is no counter yet, which is read as zero.
  const auto asked = [this] {
    const auto stats = server->stats();
    const auto found = stats.find("requests /slow/1500/img.png");
    return found == stats.end() ? 0 : found->second;
  };
  // Polls in real time for up to 30 s. The 1500 ms answers leave room to see three requests arrive
  // before one of them finishes and frees a place for the fourth.
  for (int i = 0; i < 3000 && asked() < 3; ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(asked(), 3);
  // The deadline was set 10 s ahead, so a step of 20 s passes it while the fourth job is still
  // waiting.
  held.advance(milliseconds(20000));
  fetch.join();
  EXPECT_EQ(asked(), 3) << "the job that waited for its host was dropped";
  EXPECT_EQ(server->stats().at("max_in_flight 127.0.0.1"), 3);
}

// Two of the three resources fail, and the survivor keeps its own index 1, so callers must go by
// the index and not by the position in the result.
TEST_F(FetchLoopback, FailedResourcesAreMissingFromTheResult) {
  engine_shot::RequestList list{{0, url(server->base() + "/status/404")},
                                {1, url(server->base() + "/files/a.txt")},
                                {2, url(server->base() + "/files/none.txt")}};
  const auto results = engine_shot::fetch_resources_parallel(std::move(list), ctx.after(milliseconds(45000)), ctx);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, 1u);
}

TEST_F(FetchLoopback, MediaWindowKeepsWhatArrivedInSixSeconds) {
  // Static because media threads may still use the clock after this test has returned, when a
  // local or fixture clock would be gone.
  static const FastClock fast(20);  // six seconds pass in 300 ms; outlives the detached threads
  ctx.clock = &fast;
  // This answer takes 3000 ms of real time against a window of 300 ms, so it is certain to be
  // late.
  engine_shot::RequestList list{{7, url(server->base() + "/slow/3000/a.txt")},
                                {3, url(server->base() + "/files/a.txt")}};
  const auto started = std::chrono::steady_clock::now();
  const auto results = engine_shot::fetch_videos_bounded(std::move(list), ctx);
  // The bound lies below the 3000 ms of the slow answer, so the call cannot have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2500));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, 3u);
  EXPECT_TRUE(engine_shot::fetch_videos_bounded({}, ctx).empty());
}

TEST_F(FetchLoopback, MediaThreadsFetchAtMostEightAtATime) {
  static const FastClock fast(4);  // a 1.5 s window; outlives the detached threads
  ctx.clock = &fast;
  engine_shot::RequestList list;
  for (int i = 0; i < 14; ++i) list.emplace_back(i, url(server->base() + "/slow/60/a.txt?m=" + std::to_string(i)));
  const auto results = engine_shot::fetch_videos_bounded(std::move(list), ctx);
  // At eight at a time, fourteen answers of 60 ms need two rounds, about 120 ms, so they fit well
  // inside the 1.5 s window.
  EXPECT_EQ(results.size(), 14u);
  EXPECT_LE(server->stats().at("max_in_flight 127.0.0.1"), 8);
}

TEST_F(FetchLoopback, DecodedFetchSharesPixelsAndRastersSvg) {
  // Indices 1 and 2 name the same href and must end up with the same pixels. The text file under
  // index 4 arrives but does not decode, so four requests give three images.
  engine_shot::RequestList list{{1, url(server->base() + "/files/img.png")},
                                {2, url(server->base() + "/files/img.png")},
                                {3, url(server->base() + "/files/pic.svg")},
                                {4, url(server->base() + "/files/a.txt")}};
  const auto images = engine_shot::fetch_decoded_by_url(std::move(list), ctx.after(milliseconds(20000)), ctx);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images.at(1).width, 3u);
  EXPECT_EQ(images.at(1).pixels, images.at(2).pixels);
  // The SVG's raster size comes from its own width and height attributes, and "20px" reads as 20.
  EXPECT_EQ(images.at(3).width, 20u);
  EXPECT_EQ(images.at(3).height, 10u);
  EXPECT_FALSE(images.contains(4));
}

TEST_F(FetchLoopback, DecodeBombsFailAloneAndTheOtherImagesLoad) {
  using namespace std::string_literals;
  // 33 bytes declaring a 16000 x 16000 GIF image, and a PNG header of the same size.
  write_file(dir / "root/bomb.gif",
             "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF"
             "\x2C\0\0\0\0\x80\x3E\x80\x3E\0\x02\x01\x04\0"s);
  // The s suffix builds the string with its full length. As a plain C string it would end at the
  // first zero byte. Decoded to RGBA, 16000 x 16000 pixels would take 1,024,000,000 bytes.
  write_file(dir / "root/bomb.png",
             "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x3E\x80\0\0\x3E\x80\x08\x06\0\0\0\0\0\0\0"
             "\0\0\0\0IEND\0\0\0\0"s);
  engine_shot::RequestList list{{1, url(server->base() + "/files/bomb.gif")},
                                {2, url(server->base() + "/files/img.png")},
                                {3, url(server->base() + "/files/bomb.png")}};
  const auto images = engine_shot::fetch_decoded_by_url(std::move(list), ctx.after(milliseconds(20000)), ctx);
  // Both oversized pictures are missing from the result, and the small one listed between them is
  // still there.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images.at(2).width, 3u);
}

TEST_F(FetchLoopback, HttpPagesReadNoLocalFiles) {
  const std::string file_url = "file://" + (dir / "root/a.txt");
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto page = url(server->base() + "/page.html");
  // The base decides about local files: an http page is refused the file, while a file: page or no
  // base at all may read it. The file exists, so the refusal is not a missing file.
  const auto from_web = FetchContext::for_base(&page);
  EXPECT_FALSE(engine_shot::fetch_resource_ref(url(file_url), jar, cache, from_web));
  const auto file_page = url("file://" + (dir / "root/page.html"));
  EXPECT_TRUE(engine_shot::fetch_resource_ref(url(file_url), jar, cache, FetchContext::for_base(&file_page)));
  EXPECT_TRUE(engine_shot::fetch_resource_ref(url(file_url), jar, cache, FetchContext::for_base(nullptr)));
  // The referrer is the page's origin alone, without /page.html.
  EXPECT_EQ(from_web.referrer, server->base());
}

TEST_F(FetchLoopback, NetworkSwitchOffFetchesNothing) {
  ctx.network = engine_shot::Network::Off;
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  EXPECT_FALSE(engine_shot::fetch_resource_ref(url(server->base() + "/files/a.txt"), jar, cache, ctx));
  // A data: URL carries its own body, so it is still answered with the network off.
  EXPECT_TRUE(engine_shot::fetch_resource_ref(url("data:,x"), jar, cache, ctx));
  ctx.network = engine_shot::Network::On;
  EXPECT_EQ(server->stats().count("requests /files/a.txt"), 0u);
}

TEST_F(FetchLoopback, TimingLinesShowOutcomeAndNinetyCharacters) {
  const std::string long_path = "/status/404?" + std::string(200, 'q');
  // The href is well over 200 characters long, so the line has to be cut, and the 404 makes it a
  // failure line.
  engine_shot::RequestList list{{0, url(server->base() + long_path)}};
  setenv("TOLVAR_TIMING", "", 1);
  testing::internal::CaptureStderr();
  (void)engine_shot::fetch_resources_parallel(std::move(list), ctx.after(milliseconds(45000)), ctx);
  const std::string err = testing::internal::GetCapturedStderr();
  // Unset before the checks, so that later tests in this process do not print timing lines.
  unsetenv("TOLVAR_TIMING");
  const std::string href = (server->base() + long_path).substr(0, 90);
  EXPECT_TRUE(err.starts_with("[timing]   res ")) << err;
  // Matching the end of the output, newline included, shows that nothing follows the 90th
  // character.
  EXPECT_TRUE(err.ends_with("ms FAIL " + href + "\n")) << err;
}

TEST_F(FetchLoopback, LiveSheetsAreFetchedOnceEvenWhenTheyFailed) {
  auto doc = core_base::Shared<core_dom::Document>::make(
      core_html::parse("<link rel=stylesheet href=/status/404><link rel=stylesheet href=/files/a.txt>"));
  const auto base = url(server->base() + "/page.html");
  // These three carry the state from one call to the next: hrefs already handled, the joined CSS
  // and its spans. The same objects must be passed again for the second call to recognise old
  // links.
  std::vector<std::string> known;
  std::string external;
  std::vector<engine_shot::SheetSpan> spans;
  const auto first = engine_shot::fetch_new_stylesheets(doc, base, known, external, spans, ctx);
  ASSERT_EQ(first.size(), 2u);
  // A failed sheet is still reported, with loaded unset, and its href goes into `known`; that is
  // what keeps the second call from asking for it again.
  EXPECT_FALSE(first[0].loaded);
  EXPECT_TRUE(first[1].loaded);
  EXPECT_EQ(doc.borrow()->get_attribute(first[1].link, "href"), "/files/a.txt");
  EXPECT_TRUE(engine_shot::fetch_new_stylesheets(doc, base, known, external, spans, ctx).empty());
  // Only the sheet that loaded adds text, followed by a newline.
  EXPECT_EQ(external, "alpha\n");
  EXPECT_EQ(known, (std::vector<std::string>{server->base() + "/status/404", server->base() + "/files/a.txt"}));
  const auto stats = server->stats();
  EXPECT_EQ(stats.at("requests /status/404"), 1);
  EXPECT_EQ(stats.at("requests /files/a.txt"), 1);
}

// The sheets of links a page's script adds fire "load" or "error" at their
// elements (listeners and handler properties alike); a listener that links
// one more sheet has it loaded in the next round.
TEST_F(FetchLoopback, LinkedSheetsFireLoadOrErrorAndLoadWhatTheirListenersLink) {
  write_file(dir / "root/b.txt", "beta");
  // The document URL is set through a free function and not on the session, so it is put back to
  // about:blank at the end of the test.
  core_js::vm::set_document_url(server->base() + "/page.html");
  const std::string script =
      "function link(href) { var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = href;"
      "  document.head.appendChild(l); return l; }"
      "var a = link('/files/a.txt');"
      "a.addEventListener('load', function (e) {"
      "  console.log('a', e.type, e.target === a);"
      "  link('/files/b.txt').onload = function (e) { console.log('b', e.type); }; });"
      "a.addEventListener('error', function () { console.log('a error'); });"
      "link('/status/404').addEventListener('error', function (e) { console.log('404', e.type); });";
  // Running the script adds the first two links and their listeners. No sheet is fetched until
  // load_linked_stylesheets is called.
  core_js::vm::Session session = core_js::vm::Session::load_scripts(
      core_js::vm::DocHandle::make(core_html::parse("<head></head><body></body>")), {{std::nullopt, script}});
  // Emptied here so that the snapshot below holds only what the sheet events log.
  core_js::vm::clear_console();
  const auto base = url(server->base() + "/page.html");
  std::vector<std::string> known;
  std::string external;
  std::vector<engine_shot::SheetSpan> spans;
  engine_shot::load_linked_stylesheets(session, base, known, external, spans, ctx);
  std::vector<std::string> lines;
  for (const auto& line : core_js::vm::console_snapshot()) lines.push_back(line.text);
  // The first round fires for a.txt and then for the 404 link, in document order. b.txt is linked
  // by the first of these listeners, but its event comes only in the second round, after the 404
  // line. "a error" must not appear.
  EXPECT_EQ(lines, (std::vector<std::string>{"a load true", "404 error", "b load"}));
  EXPECT_EQ(external, "alpha\nbeta\n");
  core_js::vm::set_document_url("about:blank");
}

}  // namespace
