// Capsule capture and replay of pages served on loopback: replays with the
// server stopped, redirects, tampered recordings, capsules without receipts,
// failed captures, and loads on other threads that a capture or replay must
// not touch.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "capsule_fixtures.h"
#include "core_net/client.h"
#include "core_net/load_context.h"
#include "core_paint/png.h"
#include "engine_shot/capsule.h"
#include "engine_shot/capsule_flow.h"
#include "engine_shot/render.h"
#include "engine_shot/system_fonts.h"
#include "loopback_servers.h"

namespace {

using capsule_test::Bytes;
using core_net_test::Process;
using core_net_test::TempDir;
using engine_shot::ReceiptVerdict;
using engine_shot::capsule::read_capsule;
using engine_shot::capsule::write_capsule;

// Runs whole captures and replays against a python server on loopback and checks the frame, the
// recorded responses and the receipt verdict. Site writes a small page tree and starts the server,
// and the CapsuleFlow fixture gives each test its own Site. Most tests capture while the server
// runs, then stop it and replay from the bytes, so what the replay shows must come from the
// capsule. Between the two, read_or_fail and rewritten let a test change the recording. With
// PAGE_SHOT_TOOL defined, further tests run the same round trip through the command-line tool.
std::vector<std::vector<std::uint8_t>> fonts() { return {engine_shot::test_font(), engine_shot::mono_font()}; }

void write_file(const std::string& path, std::string_view bytes) {
  // std::ofstream does not create missing folders, so the parents must exist first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 4 x 4 PNG, red above, blue below.
std::string small_png() {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 4; ++y) {
    // The upper half is exactly (220, 30, 40), which the first capture test searches for; change
    // both together.
    for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {std::uint8_t(y < 2 ? 220 : 20), 30, std::uint8_t(y < 2 ? 40 : 200), 255});
  }
  const auto png = core_paint::png::encode_rgba(4, 4, pixels);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// A small site: a page with a style sheet, an @import, an image, a script
// that adds to the page and a link.
void write_site(const std::string& root) {
  write_file(root + "/index.html",
             "<!doctype html><html><head><link rel=stylesheet href=style.css></head><body>"
             "<h1 id=title>Capsule page</h1><p class=note>Recorded text.</p>"
             "<img src=pic.png width=40 height=40><a href=other.html>other</a>"
             "<script src=app.js></script></body></html>");
  write_file(root + "/style.css", "@import url(more.css);\nh1 { color: rgb(10, 90, 160); }\n");
  // This background reaches the frame only if the @import in style.css was followed, so the
  // capture test looks for its colour.
  write_file(root + "/more.css", ".note { background: rgb(250, 230, 120); padding: 6px; }\n");
  write_file(root + "/app.js", "var p = document.createElement('p'); p.textContent = 'Added by script';"
                               "document.body.appendChild(p);\n");
  write_file(root + "/pic.png", small_png());
  // The page does not refer to this file, so tests can use a request for it as the mark of some
  // other load.
  write_file(root + "/other.txt", "other text");
  // It has no subresources, so a capture of it should hold exactly one response.
  write_file(root + "/plain.html", "<!doctype html><p>Another page</p>");
}

// capsule_server.py over a folder with the small site.
class Site {
 public:
  Site() { start(); }
  void start() {
    write_site(dir_.path());
    server_ = std::make_unique<Process>(std::vector<std::string>{
        "/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/capsule_server.py", dir_.path()});
    // The server prints its port as its first line. Text that is not a number gives 0, and
    // running() then reports false.
    if (port_ == 0) port_ = static_cast<std::uint16_t>(std::atoi(server_->first_line().c_str()));
  }
  // The port and the folder are kept, so url() still builds the recorded request keys after the
  // server is gone.
  void stop() { server_.reset(); }
  bool running() const { return server_ && server_->running() && port_ != 0; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const TempDir& dir() const { return dir_; }

 private:
  // Declared before server_, so on destruction the server goes first, while the folder it serves
  // still exists.
  TempDir dir_;
  std::unique_ptr<Process> server_;
  std::uint16_t port_ = 0;
};

// Looks for an exact RGB match at each 4-byte pixel and ignores alpha. Exact values are enough
// because the colours searched for are flat areas of the test page.
bool has_pixel(const core_paint::raster::Framebuffer& frame, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
    if (frame.pixels[i] == r && frame.pixels[i + 1] == g && frame.pixels[i + 2] == b) return true;
  }
  return false;
}

engine_shot::capsule::Capsule read_or_fail(const Bytes& bytes) {
  auto capsule = read_capsule(bytes);
  // ASSERT_TRUE needs a function returning void, so this records the failure and returns a blank
  // capsule; the test fails on it but runs on.
  EXPECT_TRUE(capsule.has_value()) << capsule.error();
  return capsule ? std::move(*capsule) : engine_shot::capsule::Capsule{};
}

// Encodes a capsule a test has changed, without sealing it anew: a receipt it carries still speaks
// for the recording as captured.
Bytes rewritten(const engine_shot::capsule::Capsule& capsule) {
  auto bytes = write_capsule(capsule);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::move(*bytes) : Bytes{};
}

class CapsuleFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine without the server shows
    // skipped tests, not failed ones.
    if (!site_.running()) GTEST_SKIP() << "python3 server did not start";
  }
  Site site_;
};

TEST_F(CapsuleFlow, CaptureReplaysWithTheServerStopped) {
  const std::string url = site_.url("/files/index.html");
  // Distinct bytes starting at 0x40, so a previous id that was zeroed or reordered on the way
  // would not compare equal.
  const auto prev = capsule_test::counting_hash(0x40);
  // Taken before the capture; together with a second reading afterwards it brackets the sealing
  // time, which cannot be known exactly.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  auto captured = engine_shot::capture_capsule(url, 420, fonts(), 5, prev);
  ASSERT_TRUE(captured.has_value()) << captured.error();
  const auto& [frame, bytes] = *captured;
  ASSERT_EQ(frame.width, 420u);
  ASSERT_GE(frame.height, engine_shot::RENDER_MIN_HEIGHT);
  // The imported sheet and the image reached the frame.
  EXPECT_TRUE(has_pixel(frame, 250, 230, 120));
  EXPECT_TRUE(has_pixel(frame, 220, 30, 40));

  const auto capsule = read_or_fail(bytes);
  EXPECT_EQ(capsule.page_url, url);
  EXPECT_EQ(capsule.viewport_width, 420u);
  // The stored hash covers the pixels of the returned frame; replays compare their own frame with
  // it.
  EXPECT_EQ(capsule.pixel_hash, engine_shot::fnv1a_64(frame.pixels));
  // Covers the page and each kind of subresource, including the sheet reached only through
  // @import.
  for (const char* name : {"index.html", "style.css", "more.css", "app.js", "pic.png"}) {
    const auto key = "GET " + site_.url(std::string("/files/") + name);
    ASSERT_TRUE(capsule.responses.contains(key)) << key;
    EXPECT_EQ(capsule.responses.at(key).status, 200);
  }
  ASSERT_TRUE(capsule.receipt.has_value());
  const auto& receipt = *capsule.receipt;
  EXPECT_EQ(receipt.version, 2u);
  EXPECT_EQ(receipt.width, 420u);
  EXPECT_EQ(receipt.height, frame.height);
  EXPECT_EQ(receipt.seq, 5u);
  EXPECT_EQ(receipt.prev, prev);
  EXPECT_GE(receipt.sealed_at, before);
  EXPECT_LE(receipt.sealed_at, static_cast<std::uint64_t>(std::time(nullptr)));
  EXPECT_EQ(receipt.raster, engine_shot::receipt::raster_role_hash(420, frame.height, frame.pixels));
  // Building the receipt again from the decoded responses and the frame must give an equal one,
  // which shows that it speaks for what the file holds. Only the sealing time is taken from the
  // receipt itself.
  const auto rebuilt =
      engine_shot::receipt::receipt_from_parts({.page_url = url,
                                                .width = 420,
                                                .height = frame.height,
                                                .content = engine_shot::receipt::content_hash(capsule.responses),
                                                .pixels = frame.pixels,
                                                .sealed_at = receipt.sealed_at,
                                                .seq = 5,
                                                .prev = prev});
  EXPECT_EQ(rebuilt, receipt);

  // From here on a request that reached the network would fail, so a matching frame must come from
  // the recording.
  site_.stop();
  const auto replayed = engine_shot::replay_capsule(bytes, fonts());
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_TRUE(replayed->pixels_match);
  EXPECT_EQ(replayed->receipt, ReceiptVerdict::Match);
  EXPECT_EQ(replayed->frame.pixels, frame.pixels);
  EXPECT_EQ(replayed->frame.height, frame.height);
}

TEST_F(CapsuleFlow, RedirectIsKeptAsGivenAndReplayed) {
  // Not in serialised form, so the URL as given differs from every request key.
  const std::string given = "HTTP://127.0.0.1:" + site_.url("/redirect/index.html").substr(17);
  auto captured = engine_shot::capture_capsule(given, 300, fonts(), 1, {});
  ASSERT_TRUE(captured.has_value()) << captured.error();
  const auto capsule = read_or_fail(captured->second);
  EXPECT_EQ(capsule.page_url, given);
  const auto redirect = capsule.responses.find("GET " + site_.url("/redirect/index.html"));
  // Fatal, because the next check dereferences the iterator.
  ASSERT_NE(redirect, capsule.responses.end());
  EXPECT_EQ(redirect->second.status, 302);
  // The target is recorded under its own key, so the replay can follow the redirect from one entry
  // to the other.
  EXPECT_TRUE(capsule.responses.contains("GET " + site_.url("/files/index.html")));

  site_.stop();
  const auto replayed = engine_shot::replay_capsule(captured->second, fonts());
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_TRUE(replayed->pixels_match);
  EXPECT_EQ(replayed->receipt, ReceiptVerdict::Match);
}

TEST_F(CapsuleFlow, TamperedRecordingsNeverMatch) {
  auto captured = engine_shot::capture_capsule(site_.url("/files/index.html"), 360, fonts(), 1, {});
  ASSERT_TRUE(captured.has_value()) << captured.error();
  const Bytes& sealed = captured->second;
  // Stopped once for the whole test: each replay below must be fed by its altered capsule.
  site_.stop();
  const auto css_key = "GET " + site_.url("/files/style.css");
  const auto script_key = "GET " + site_.url("/files/app.js");

  // One way to alter a recording. pixels_change tells whether the frame should differ too; the
  // keys are passed as arguments because a plain function pointer cannot hold a lambda with
  // captures.
  struct Tamper {
    const char* name;
    bool pixels_change;
    void (*change)(engine_shot::capsule::Capsule&, const std::string& css, const std::string& script);
  };
  const std::vector<Tamper> tampers = {
      {"restyled sheet", true, [](auto& c, const auto& css, const auto&) {
         // The new sheet also lacks the @import, so the note loses its background as well as the
         // heading its colour.
         c.responses.at(css).body = capsule_test::bytes_of("h1 { color: rgb(200, 0, 0); }\n");
       }},
      // The same pixels come out, but the recording no longer is the sealed one.
      {"header added", false, [](auto& c, const auto& css, const auto&) {
         c.responses.at(css).headers.emplace_back("X-Tampered", "1");
       }},
      {"status changed", false, [](auto& c, const auto&, const auto& script) { c.responses.at(script).status = 203; }},
      {"response added", false, [](auto& c, const auto&, const auto&) {
         // The page does not ask for this URL, so the frame stays the same; the receipt must
         // notice the extra entry even so.
         c.responses["GET http://127.0.0.1:1/unused"] = capsule_test::response(200, {}, "x");
       }},
  };
  for (const auto& tamper : tampers) {
    // Decoded afresh from the sealed bytes each round, so one change does not carry over into the
    // next.
    auto capsule = read_or_fail(sealed);
    tamper.change(capsule, css_key, script_key);
    const auto replayed = engine_shot::replay_capsule(rewritten(capsule), fonts());
    ASSERT_TRUE(replayed.has_value()) << tamper.name << ": " << replayed.error();
    // The two results are separate: the receipt fails for each change, while the pixels fail only
    // where the page looks different.
    EXPECT_EQ(replayed->receipt, ReceiptVerdict::Mismatch) << tamper.name;
    EXPECT_EQ(replayed->pixels_match, !tamper.pixels_change) << tamper.name;
  }

  // A byte of a recorded body changed in the file itself.
  Bytes flipped = sealed;
  const std::size_t at = capsule_test::find(flipped, "rgb(10, 90, 160)");
  ASSERT_NE(at, std::string_view::npos);
  // Offset 4 is the first digit after the opening bracket, so 10 becomes 90 and the heading
  // rgb(90, 90, 160). The length is unchanged, so the file still decodes and the change shows up
  // as a mismatch, not as a read error.
  flipped[at + 4] = '9';
  const auto replayed = engine_shot::replay_capsule(flipped, fonts());
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_EQ(replayed->receipt, ReceiptVerdict::Mismatch);
  EXPECT_FALSE(replayed->pixels_match);

  // A changed receipt does not read at all.
  Bytes resealed = sealed;
  // The index goes back 156 bytes from the end of the file and 12 forward from there; the xor
  // flips one bit, so the byte is sure to differ.
  resealed[resealed.size() - 156 + 12] ^= 1;  // its sealing time
  const auto refused = engine_shot::replay_capsule(resealed, fonts());
  // Unlike a changed recording, which replays with a Mismatch verdict, a receipt that contradicts
  // itself makes the replay return an error and no frame.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "capsule: sealed receipt does not bind its fields");
}

TEST_F(CapsuleFlow, WithoutReceiptThereIsNoVerdict) {
  auto captured = engine_shot::capture_capsule(site_.url("/files/index.html"), 360, fonts(), 1, {});
  ASSERT_TRUE(captured.has_value()) << captured.error();
  site_.stop();
  auto capsule = read_or_fail(captured->second);
  // The stored pixel hash stays, so the pixels can still be judged; the missing receipt must give
  // None and not Mismatch.
  capsule.receipt.reset();
  const auto replayed = engine_shot::replay_capsule(rewritten(capsule), fonts());
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_TRUE(replayed->pixels_match);
  EXPECT_EQ(replayed->receipt, ReceiptVerdict::None);

  // A version-1 file of the same recording replays the same way.
  Bytes version1 = rewritten(capsule);
  // The older form is made from the same file by dropping its last byte and writing 1 at offset 9.
  // This works only because the receipt was removed beforehand.
  version1.pop_back();
  version1[9] = 1;
  const auto old = engine_shot::replay_capsule(version1, fonts());
  ASSERT_TRUE(old.has_value()) << old.error();
  EXPECT_TRUE(old->pixels_match);
  EXPECT_EQ(old->receipt, ReceiptVerdict::None);
}

TEST_F(CapsuleFlow, FailedCaptureLeavesRecordingOff) {
  // The process-wide recording belongs to someone else and must go on untouched.
  core_net::capture::start_recording();
  // The empty font list makes the capture fail although the URL is good.
  const auto failed = engine_shot::capture_capsule(site_.url("/files/index.html"), 300, {}, 1, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no parsable fonts");
  // A failed capture must take its load context off this thread, or later fetches here would still
  // belong to it.
  EXPECT_EQ(core_net::current_load(), nullptr);
  // This fetch proves that the process-wide recording is still on: it has to turn up in the map
  // taken below.
  const auto plain = core_net::fetch(*core_url::Url::parse(site_.url("/files/other.txt")));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const auto process_wide = core_net::capture::take_recording();
  // Exactly one entry, so the failed capture added none of its own requests.
  EXPECT_EQ(process_wide.size(), 1u);
  EXPECT_TRUE(process_wide.contains("GET " + site_.url("/files/other.txt")));

  // The next capture holds its own load's responses and nothing of the failed one's.
  auto next = engine_shot::capture_capsule(site_.url("/files/plain.html"), 300, fonts(), 2, {});
  ASSERT_TRUE(next.has_value()) << next.error();
  const auto capsule = read_or_fail(next->second);
  ASSERT_EQ(capsule.responses.size(), 1u);
  EXPECT_TRUE(capsule.responses.contains("GET " + site_.url("/files/plain.html")));
  // The capture that succeeded put nothing in the process-wide recording either.
  EXPECT_TRUE(core_net::capture::take_recording().empty());
}

TEST_F(CapsuleFlow, FailuresAreErrorTexts) {
  // Port 1 on loopback is expected to have no listener, so the connection fails without leaving
  // the machine.
  const auto unreachable = engine_shot::capture_capsule("http://127.0.0.1:1/", 300, fonts(), 1, {});
  ASSERT_FALSE(unreachable.has_value());
  const auto direct = engine_shot::render_live_with_links("http://127.0.0.1:1/", 300, fonts());
  ASSERT_FALSE(direct.has_value());
  // A capture passes on the same error text that a plain live render gives for the same page.
  EXPECT_EQ(unreachable.error(), direct.error());

  EXPECT_EQ(engine_shot::replay_capsule(capsule_test::bytes_of("hello"), fonts()).error(), "capsule truncated");
  // A recording without the page: the replay's request finds nothing and fails.
  engine_shot::capsule::Capsule empty;
  empty.page_url = site_.url("/files/index.html");
  empty.viewport_width = 300;
  // The server is still running here, so this failure also shows that a replay does not fall back
  // to the network when a response is missing.
  const auto missing = engine_shot::replay_capsule(rewritten(empty), fonts());
  ASSERT_FALSE(missing.has_value());
  // Searched for as a part of the text, so other words may surround the miss.
  EXPECT_NE(missing.error().find("capsule miss: GET " + site_.url("/files/index.html")), std::string::npos)
      << missing.error();
}

TEST_F(CapsuleFlow, OtherThreadsAreNeitherRecordedNorAnswered) {
  const auto other = *core_url::Url::parse(site_.url("/files/other.txt"));
  std::atomic<bool> done = false;
  std::atomic<int> fetched = 0;
  std::atomic<int> failed = 0;
  // Fetches until told to stop and sorts each answer by its body. An answer from a recording, or a
  // refused request, would count as failed.
  auto busy = [&] {
    while (!done) {
      const auto r = core_net::fetch(other);
      (r && r->body_text() == "other text" ? fetched : failed) += 1;
    }
  };

  std::thread neighbour(busy);
  auto captured = engine_shot::capture_capsule(site_.url("/files/index.html"), 300, fonts(), 1, {});
  done = true;
  // Joined before the assertions: an early return with the thread still joinable would end the
  // process through std::terminate.
  neighbour.join();
  ASSERT_TRUE(captured.has_value()) << captured.error();
  const auto capsule = read_or_fail(captured->second);
  EXPECT_FALSE(capsule.responses.contains("GET " + other.href()));
  // Without at least one finished fetch, the absence checked above would prove nothing.
  EXPECT_GT(fetched.load(), 0);

  // During a replay the neighbour still reaches the network, not the capsule.
  done = false;
  // Reset after the join, so no thread is counting at this point. The failed counter is not reset,
  // so the final check on it covers the capture as well as the replay.
  fetched = 0;
  std::thread reader(busy);
  const auto replayed = engine_shot::replay_capsule(captured->second, fonts());
  done = true;
  reader.join();
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  EXPECT_EQ(replayed->receipt, ReceiptVerdict::Match);
  EXPECT_GT(fetched.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

#ifdef PAGE_SHOT_TOOL
std::string run_tool(const std::string& args, int& status) {
  std::string out;
  // Standard error is joined to standard output, so tests can compare the tool's messages as well
  // as its results.
  FILE* p = popen((std::string(PAGE_SHOT_TOOL) + " " + args + " 2>&1").c_str(), "r");
  // When popen fails, status keeps the caller's value, which is why callers start it at -1.
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // This is the raw wait status: 0 means a normal exit with code 0, and other codes need
  // WEXITSTATUS.
  status = pclose(p);
  return out;
}

TEST_F(CapsuleFlow, PageShotCapturesAndReplays) {
  const std::string file = site_.dir() / "site.cap";
  int status = -1;
  // Embedded fonts are asked for in both the capture and the replay; different fonts would change
  // the pixels.
  const std::string captured =
      run_tool("capture --embedded-fonts " + site_.url("/files/index.html") + " 400 " + file, status);
  ASSERT_EQ(status, 0) << captured;
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto capsule = read_or_fail(bytes);
  ASSERT_TRUE(capsule.receipt.has_value());
  // Given no sequence or previous id, the tool seals with sequence 1 and an all-zero previous id.
  EXPECT_EQ(capsule.receipt->seq, 1u);
  EXPECT_EQ(capsule.receipt->prev, engine_shot::receipt::Hash{});
  EXPECT_EQ(capsule.viewport_width, 400u);

  site_.stop();
  // The whole output is compared, stderr included, so an extra line from the tool fails the test.
  EXPECT_EQ(run_tool("replay --embedded-fonts " + file, status), "pixels match\nreceipt match\n");
  EXPECT_EQ(status, 0);

  auto stripped = capsule;
  stripped.receipt.reset();
  const std::string none = site_.dir() / "none.cap";
  const Bytes stripped_bytes = rewritten(stripped);
  std::ofstream(none, std::ios::binary)
      .write(reinterpret_cast<const char*>(stripped_bytes.data()), static_cast<std::streamsize>(stripped_bytes.size()));
  // The tool must print a verdict line even without a receipt, and the pixels still have to match.
  EXPECT_EQ(run_tool("replay --embedded-fonts " + none, status), "pixels match\nreceipt none\n");

  const std::string junk = site_.dir() / "junk.cap";
  std::ofstream(junk) << "not a capsule file at all";
  // Refused as a file, so the missing font option makes no difference here.
  EXPECT_EQ(run_tool("replay " + junk, status), "page-shot: not a Tolvar capsule\n");
  EXPECT_NE(status, 0);
}
// `page-shot capsule` prints what the independent python reader prints, for a
// captured page and for files the reader refuses.
TEST_F(CapsuleFlow, PageShotShowsWhatThePythonReaderShows) {
  const std::string file = site_.dir() / "shown.cap";
  int status = -1;
  const std::string captured =
      run_tool("capture --embedded-fonts " + site_.url("/files/index.html") + " 320 " + file, status);
  ASSERT_EQ(status, 0) << captured;
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = site_.dir() / "cut.cap";
  // The first 40 bytes of a good capsule, a file that begins properly and then breaks off.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
  const std::string junk = site_.dir() / "junk.cap";
  std::ofstream(junk) << "not a capsule file at all";

  const std::string python = "/usr/bin/python3 " + std::string(TOLVAR_TEST_DIR) + "/capsule_reference.py show ";
  // A whole capsule, a cut one and a foreign file, so the two programs must agree on refusals as
  // well as on contents.
  for (const std::string& path : {file, cut, junk}) {
    SCOPED_TRACE(path);
    int python_status = -1;
    std::string shown;
    // Only the reader's standard output is gathered here, while run_tool also takes stderr, so the
    // tool may print nothing beyond what the reader prints.
    FILE* p = popen((python + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) shown.append(buf, n);
    python_status = pclose(p);
    EXPECT_EQ(run_tool("capsule " + path, status), shown);
    // Both are raw wait statuses, so equality covers the exit code and the way the process ended.
    EXPECT_EQ(status, python_status);
  }
  // Fixed texts from here on, so that an error shared by both programs would still be noticed.
  // Unlike replay, this command prints the refusal without the page-shot prefix.
  EXPECT_EQ(run_tool("capsule " + junk, status), "not a Tolvar capsule\n");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string shown = run_tool("capsule " + file, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shown.starts_with(site_.url("/files/index.html") + "\n320\n")) << shown;
  // Only the width is spelled out, since the height depends on how the page is laid out.
  EXPECT_NE(shown.find("\ntolvar-receipt/2\nsize 320x"), std::string::npos) << shown;
}
#endif

}  // namespace
