// Capsule commands: the seal chain's reading table, its rows, the strict
// base64 decoder, saving through a temporary file, replay refusals, and
// captures of a loopback page chained, saved and replayed through the
// dispatcher.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "../../../../engine/core-net/tests/loopback/loopback_servers.h"
#include "browser_lib/engine/capsule_cmds.h"
#include "browser_lib/platform/data_dir.h"
#include "core_paint/png.h"
#include "engine_shot/capsule.h"
#include "ipc_fixture.h"

namespace {

namespace cc = browser_lib::capsule_cmds;
namespace fs = std::filesystem;
using ipc_test::call;
using ipc_test::error_of;

// A receipt id is 64 hex digits, that is 32 bytes. This one repeats a single byte, while ID_B has
// differing bytes and so reveals a wrong order.
const std::string ID_A(64, 'a');
const std::string ID_B = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds the text by hand, so the expected rows do not depend on the code that writes them. The
// key order matches what chain_line produces.
std::string row(std::uint64_t seq, const std::string& id, std::uint64_t at = 100) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"receipt_id":")" + id + R"(","sealed_at":)" + std::to_string(at) + "}";
}

// Binary mode keeps line ends and stray bytes as they are; a file that cannot be opened reads as
// empty.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream flushes and closes at the end of the statement, so the file is complete for
// the next call.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The last readable row decides the next link: its seq plus one, and its id as the previous hash.
// Lines that do not parse are skipped, but a readable row with a bad id restarts the chain at 0
// with a zero hash; the search does not go back to an earlier row.
TEST(SealChain, NextLinkTable) {
  struct Case {
    std::string text;
    std::uint64_t seq;
    bool zero_prev;
  };
  const std::string upper(64, 'A');
  // Rows 4 and 5 give 6; with row 5 cut short, row 4 decides and gives 5. A repeated key, a
  // missing sealed_at, 5.0 or -5 make a row unreadable. Extra keys, another key order, CRLF ends,
  // a missing final newline and the three-element array form are accepted.
  const Case cases[] = {
      {"", 0, true},
      {row(0, ID_A) + "\n", 1, false},
      {row(4, ID_A) + "\n" + row(5, ID_B) + "\n", 6, false},
      {row(4, ID_A) + "\n" + R"({"seq":5,"receipt_id":"ab)", 5, false},  // cut short
      {row(4, ID_A) + "\nnot json\n\n", 5, false},
      {row(4, ID_A) + "\n" + row(5, std::string(63, 'a')) + "\n", 0, true},  // last row decides
      {row(4, ID_A) + "\n" + row(5, std::string(62, 'a') + "zz") + "\n", 0, true},
      {row(2, upper), 3, false},
      {R"({"extra":[1],"sealed_at":1,"receipt_id":")" + ID_A + R"(","seq":8})", 9, false},
      {row(4, ID_A) + "\n" + R"({"seq":5,"seq":6,"receipt_id":")" + ID_A + R"(","sealed_at":1})", 5, false},
      {row(4, ID_A) + "\n" + R"({"seq":5,"receipt_id":")" + ID_A + R"("})", 5, false},
      {"[5,\"" + ID_A + "\",9]\n", 6, false},
      {"[5,\"" + ID_A + "\"]\n", 0, true},
      {row(4, ID_A) + "\r\n" + row(7, ID_A) + "\r\n", 8, false},
      {row(4, ID_A) + "\n" + R"({"seq":5.0,"receipt_id":")" + ID_A + R"(","sealed_at":1})", 5, false},
      {row(4, ID_A) + "\n" + R"({"seq":-5,"receipt_id":")" + ID_A + R"(","sealed_at":1})", 5, false},
      {row(4, ID_A) + "\n" + row(9, ID_A) + " x", 5, false},  // text after the value
      // A damaged byte spoils only its own line.
      {row(4, ID_A) + "\n" + row(9, ID_A) + "\xff\n", 5, false},
      {"\xff\xfe garbage\n" + row(4, ID_A) + "\n", 5, false},
  };
  for (const auto& c : cases) {
    const auto link = cc::next_link(c.text);
    EXPECT_EQ(link.seq, c.seq) << c.text;
    const bool zero = link.prev == std::array<std::uint8_t, 32>{};
    EXPECT_EQ(zero, c.zero_prev) << c.text;
  }
  // ID_B starts with 01 and ends with ef, so the first and last bytes show that the digit pairs
  // are decoded in order.
  const auto link = cc::next_link(row(0, ID_B));
  EXPECT_EQ(link.prev[0], 0x01);
  EXPECT_EQ(link.prev[31], 0xef);
  // Upper-case digits decode to the same values as lower-case ones.
  EXPECT_EQ(cc::next_link(row(0, std::string(64, 'F'))).prev[5], 0xff);
}

TEST(SealChain, RowText) {
  // The written row ends in a newline, so the next append starts on a line of its own.
  EXPECT_EQ(cc::chain_line({3, ID_A, 1700000000}), row(3, ID_A, 1700000000) + "\n");
  EXPECT_EQ(cc::parse_chain_row(row(3, ID_A))->sealed_at, 100u);
  // This is the largest 64-bit value and must survive exactly. The id "x" is accepted here:
  // parsing asks for a string, and next_link judges its form.
  EXPECT_EQ(cc::parse_chain_row(R"({"seq":18446744073709551615,"receipt_id":"x","sealed_at":0})")->seq,
            18446744073709551615ull);
  // One above the maximum makes the row unreadable; it must not wrap to 0 or be rounded.
  EXPECT_FALSE(cc::parse_chain_row(R"({"seq":18446744073709551616,"receipt_id":"x","sealed_at":0})"));
  EXPECT_FALSE(cc::parse_chain_row(R"({"seq":1,"receipt_id":7,"sealed_at":0})"));
}

TEST(CapsuleBase64, OnlyStrictStandardBase64) {
  // Empty input is a success with no bytes, not an error.
  EXPECT_EQ(cc::decode_base64_strict("").value().size(), 0u);
  EXPECT_EQ(cc::decode_base64_strict("TWFu").value(), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
  EXPECT_EQ(cc::decode_base64_strict("TWE=").value(), (std::vector<std::uint8_t>{'M', 'a'}));
  EXPECT_EQ(cc::decode_base64_strict("TQ==").value(), (std::vector<std::uint8_t>{'M'}));
  // The two symbols are 62 and 63. As bits, 111110 111111 111110 111111 regroup into fb ff bf.
  EXPECT_EQ(cc::decode_base64_strict("+/+/").value(), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
  // Missing or surplus padding, blanks, line ends, the URL alphabet and data after padding are
  // refused. So are unused bits that are not zero: Q is 010000 and leaves four zero bits after one
  // byte, whereas R is 010001 and makes "TR==" a second spelling of the same byte.
  for (const char* bad : {"TWE", "TQ", "TQ=", "TWFu\n", "TW Fu", "TQ==TWFu", "TR==", "TWF=", "-_-_", "TWFu====",
                          "=TWF", "T=Fu", "TQ=A"})
    EXPECT_FALSE(cc::decode_base64_strict(bad)) << bad;
}

class CapsuleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/tolvar-capsule-cmds-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CapsuleFiles, SaveReplacesWholeOrNothing) {
  const fs::path target = dir_ / "page.capsule";
  // The old text is longer than the new, so an overwrite without truncation would leave a visible
  // tail after "Man".
  write_text(target, "old content that is longer");
  ::chmod(target.c_str(), 0640);
  EXPECT_EQ(call("capsule_save", nlohmann::json{{"path", target}, {"capsuleB64", "TWFu"}}.dump())["ok"], nullptr);
  EXPECT_EQ(read_text(target), "Man");
  // The replacement takes over the old file's mode, here 0640, instead of a default for new files.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // A payload that does not decode must leave the saved file as it was, which the read after the
  // loop confirms.
  for (const char* bad : {"TWFu\n", "TWE", "-_-_"}) {
    EXPECT_EQ(error_of(call("capsule_save", nlohmann::json{{"path", target}, {"capsuleB64", bad}}.dump())),
              "capsule payload was not valid base64");
  }
  EXPECT_EQ(read_text(target), "Man");
  // A missing parent folder is reported and not created.
  EXPECT_EQ(error_of(call("capsule_save", nlohmann::json{{"path", dir_ / "no" / "x.capsule"}, {"capsuleB64", "TQ=="}}.dump())),
            "could not write capsule: No such file or directory");
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(error_of(call("capsule_save", nlohmann::json{{"path", dir_ / "folder"}, {"capsuleB64", "TQ=="}}.dump())),
            "could not write capsule: Is a directory");
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // The two entries are page.capsule and folder; a temporary file left by one of the failed saves
  // would make a third.
  EXPECT_EQ(entries, 2u);
}

TEST_F(CapsuleFiles, ReplayRefusals) {
  EXPECT_EQ(error_of(call("capsule_replay_file", nlohmann::json{{"path", dir_ / "missing"}}.dump())),
            "could not read capsule: No such file or directory");
  write_text(dir_ / "text", "hello, not a capsule at all");
  EXPECT_EQ(error_of(call("capsule_replay_file", nlohmann::json{{"path", dir_ / "text"}}.dump())),
            "not a Tolvar capsule");
  // This file is a well-formed capsule, so it gets past the format check and is refused for its
  // stored width: 20000 is over 16384.
  engine_shot::capsule::Capsule wide;
  wide.page_url = "http://127.0.0.1:9/";
  wide.viewport_width = 20000;
  auto bytes = engine_shot::capsule::write_capsule(wide).value();
  write_text(dir_ / "wide", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(error_of(call("capsule_replay_file", nlohmann::json{{"path", dir_ / "wide"}}.dump())),
            "capsule width too large (at most 16384)");
}

TEST_F(CapsuleFiles, ReplayWithoutReceipt) {
  engine_shot::capsule::Capsule plain;
  plain.page_url = "http://127.0.0.1:9/page.html";
  plain.viewport_width = 64;
  // A recorded response is keyed by its method, a space and the full URL. The key has to agree
  // with page_url for the replay to find the page.
  auto& response = plain.responses["GET http://127.0.0.1:9/page.html"];
  response.status = 200;
  response.headers = {{"content-type", "text/html"}};
  const std::string html = "<p>recorded</p>";
  response.body.assign(html.begin(), html.end());
  auto bytes = engine_shot::capsule::write_capsule(plain).value();
  write_text(dir_ / "plain", std::string(bytes.begin(), bytes.end()));
  auto got = call("capsule_replay_file", nlohmann::json{{"path", dir_ / "plain"}}.dump());
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  const auto& r = got["ok"];
  // The names are compared as a list, so the order of the reply's fields is checked along with
  // their presence.
  EXPECT_EQ(ipc_test::keys_of(r), (std::vector<std::string>{"verified", "receiptOk", "receiptId", "entryUrl", "width",
                                                            "height", "pngBase64", "resourceCount", "sealedAt", "seq"}));
  EXPECT_EQ(r["verified"], false);  // the stored pixel hash is 0
  // Null means that there was no receipt to check, which is different from false for one that
  // failed.
  EXPECT_EQ(r["receiptOk"], nullptr);
  EXPECT_EQ(r["receiptId"], "");
  EXPECT_EQ(r["sealedAt"], 0);
  // Without a receipt this 0 is a filler. The first capture in a chain also has seq 0, so the
  // empty receiptId is what tells the two apart.
  EXPECT_EQ(r["seq"], 0);
  EXPECT_EQ(r["entryUrl"], "http://127.0.0.1:9/page.html");
  EXPECT_EQ(r["resourceCount"], 1);
  EXPECT_EQ(r["width"], 64);
}

// A page with a style sheet and an image on a loopback server, and the
// application data directory in a temporary folder.
class CapsuleCapture : public CapsuleFiles {
 protected:
  void SetUp() override {
    // The base set-up creates the temporary folder under which everything below is placed.
    CapsuleFiles::SetUp();
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    write_text(site / "index.html",
               "<!doctype html><html><head><link rel=stylesheet href=style.css></head><body>"
               "<h1>Sealed page</h1><p class=note>Recorded text.</p><img src=pic.png width=40 height=40></body></html>");
    write_text(site / "style.css", "h1 { color: rgb(10, 90, 160); } .note { background: rgb(250, 230, 120); }\n");
    std::vector<std::uint8_t> pixels;
    // Sixteen RGBA pixels fill the 4 x 4 image; the blue value runs from 0 to 150 in steps of 10.
    for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {200, 30, std::uint8_t(i * 10), 255});
    auto png = core_paint::png::encode_rgba(4, 4, pixels).value();
    write_text(site / "pic.png", std::string(png.begin(), png.end()));
    server_ = std::make_unique<core_net_test::Process>(
        std::vector<std::string>{"/usr/bin/python3", CAPSULE_SERVER, site.string()});
    // The first line the server prints is used as its port, so no fixed port has to be free.
    url_ = "http://127.0.0.1:" + server_->first_line() + "/files/index.html";
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    // Must follow the change of XDG_DATA_HOME, from which the default path is derived; earlier it
    // would point into the user's real data folder.
    chain_ = cc::chain_path().value();
  }
  void TearDown() override {
    // The server stops before the folder it serves is deleted, and the base clean-up that deletes
    // it comes last.
    server_.reset();
    if (old_xdg_) {
      ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    CapsuleFiles::TearDown();
  }
  // Gives a null value when the capture fails, which callers detect with is_object().
  nlohmann::ordered_json capture(std::uint32_t width = 320) {
    auto got = call("capsule_capture", nlohmann::json{{"url", url_}, {"width", width}}.dump());
    // The reply carries whole base64 payloads, so the failure message is cut to 300 characters.
    EXPECT_TRUE(got.contains("ok")) << got.dump().substr(0, 300);
    return got.contains("ok") ? got["ok"] : nlohmann::ordered_json();
  }

  std::unique_ptr<core_net_test::Process> server_;
  std::string url_;
  // Empty means that the variable was not set, in which case TearDown removes it instead of
  // setting it to an empty string.
  std::optional<std::string> old_xdg_;
  fs::path chain_;
};

TEST_F(CapsuleCapture, TwoCapturesChainAndReplayTheSame) {
  EXPECT_EQ(chain_, dir_ / "xdg" / "com.tolvar.browser" / "seal-chain.jsonl");
  auto first = capture();
  auto second = capture();
  ASSERT_TRUE(first.is_object() && second.is_object());
  EXPECT_EQ(ipc_test::keys_of(first),
            (std::vector<std::string>{"receiptId", "receiptText", "capsuleB64", "pngBase64", "width", "height", "entryUrl",
                                      "resourceCount", "byteLen", "sealedAt", "seq"}));
  EXPECT_EQ(first["seq"], 0);
  EXPECT_EQ(second["seq"], 1);
  EXPECT_EQ(first["entryUrl"], url_);
  // The page, its style sheet and its image.
  EXPECT_EQ(first["resourceCount"], 3);
  EXPECT_EQ(first["width"], 320);
  const std::string first_id = first["receiptId"];
  // The first receipt has no predecessor and names 64 zeros; the second names the first one's id.
  // That link, and not just the rising seq, is what forms the chain. The newline in the pattern
  // makes sure nothing follows the id.
  EXPECT_NE(first["receiptText"].get<std::string>().find("prev " + std::string(64, '0') + "\n"), std::string::npos);
  EXPECT_NE(second["receiptText"].get<std::string>().find("prev " + first_id + "\n"), std::string::npos);
  // The chain: two rows, each the reply's values.
  std::ifstream lines(chain_);
  std::string line;
  std::vector<nlohmann::json> rows;
  while (std::getline(lines, line)) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["receipt_id"], first_id);
  EXPECT_EQ(rows[1]["seq"], 1);
  EXPECT_EQ(rows[1]["sealed_at"], second["sealedAt"]);

  const fs::path saved = dir_ / "second.capsule";
  ASSERT_EQ(call("capsule_save", nlohmann::json{{"path", saved}, {"capsuleB64", second["capsuleB64"]}}.dump())["ok"],
            nullptr);
  // byteLen counts the decoded capsule and not its longer base64 text.
  EXPECT_EQ(fs::file_size(saved), second["byteLen"].get<std::uint64_t>());
  server_.reset();  // replay is offline
  auto replay = call("capsule_replay_file", nlohmann::json{{"path", saved}}.dump());
  ASSERT_TRUE(replay.contains("ok")) << replay.dump().substr(0, 300);
  const auto& r = replay["ok"];
  EXPECT_EQ(r["verified"], true);
  EXPECT_EQ(r["receiptOk"], true);
  // Equal pngBase64 values mean that the replay drew the page to the same image bytes as the
  // capture.
  for (const char* key : {"receiptId", "sealedAt", "seq", "width", "height", "entryUrl", "resourceCount", "pngBase64"})
    EXPECT_EQ(r[key], second[key]) << key;
}

TEST_F(CapsuleCapture, TheChainGoesUnderTheDataFolderTheProcessWasGivenOwnerOnly) {
  const fs::path given = dir_ / "given";
  browser_lib::platform::set_app_data_dir(given);
  // Taken while the override is in force; afterwards chain_path gives the default again.
  const auto path = cc::chain_path();
  ASSERT_TRUE(capture().is_object());
  browser_lib::platform::set_app_data_dir(std::nullopt);
  // The given folder is used directly, without the com.tolvar.browser level that the default path
  // has.
  EXPECT_EQ(path, given / "seal-chain.jsonl");
  EXPECT_EQ(cc::chain_path(), chain_);  // the default again
  // Nothing was written at the default place while the override was set.
  EXPECT_FALSE(fs::exists(dir_ / "xdg"));
  struct stat folder{}, chain{};
  ASSERT_EQ(::stat(given.c_str(), &folder), 0);
  ASSERT_EQ(::stat(path->c_str(), &chain), 0);
  // The capture created both folder and chain, so these modes are its own doing: 0700 and 0600
  // shut out group and others.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(chain.st_mode & 0777, 0600u);
}

TEST_F(CapsuleCapture, WidthsAndChainFailures) {
  // A width of 0 is raised to 1, while one that is too large is refused and not lowered.
  EXPECT_EQ(capture(0)["width"], 1);
  EXPECT_EQ(error_of(call("capsule_capture", nlohmann::json{{"url", url_}, {"width", 16385}}.dump())),
            "width too large (at most 16384)");
  // The url "x" is no usable address, but the arguments are checked before a fetch, so the error
  // is about the width. 800.0 is refused for being a floating point number, though its value is
  // whole.
  EXPECT_EQ(error_of(call("capsule_capture", R"({"url":"x","width":800.0})")),
            "invalid args `width` for command `capsule_capture`: invalid type: floating point `800.0`, expected u32");
  EXPECT_EQ(error_of(call("capsule_capture", R"({"url":"x","width":-1})")),
            "invalid args `width` for command `capsule_capture`: invalid value: integer `-1`, expected u32");
  // No application data directory: no chain, seq 0, nothing written.
  auto unchained = cc::capture_sealed(url_, 100, std::nullopt);
  ASSERT_TRUE(unchained) << unchained.error();
  EXPECT_EQ(unchained->seq, 0u);
  // A chain that cannot be appended to: the capture is discarded.
  fs::remove(chain_);
  // A folder at the chain's path makes opening it for writing fail. The command then returns the
  // error, unlike the case without a chain path, which succeeds unchained.
  fs::create_directories(chain_);
  EXPECT_EQ(error_of(call("capsule_capture", nlohmann::json{{"url", url_}, {"width", 100}}.dump())),
            "seal chain: Is a directory");
}

TEST_F(CapsuleCapture, TheLockedChainSerialisesCaptures) {
  // Another process holds the chain and appends seq 7: the capture waits and continues it.
  fs::create_directories(chain_.parent_path());
  // flock belongs to the open file description, so this descriptor blocks another open of the same
  // file even within one process. That lets the test play the other process itself.
  const int fd = ::open(chain_.c_str(), O_RDWR | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto pending = std::async(std::launch::async, [&] { return cc::capture_sealed(url_, 100, chain_); });
  // The capture must still be waiting after 300 ms, since the lock is held here.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const std::string line = cc::chain_line({7, ID_B, 5});
  // The row goes in before the close that releases the lock. In the other order the capture could
  // read an empty chain and take seq 0 instead of 7 + 1 = 8.
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
  auto got = pending.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->seq, 8u);
  // Captures from several threads at once each get their own seq.
  std::vector<std::future<std::expected<cc::CaptureResult, std::string>>> many;
  for (int i = 0; i < 3; ++i)
    many.push_back(std::async(std::launch::async, [&] { return cc::capture_sealed(url_, 100, chain_); }));
  std::vector<std::uint64_t> seqs;
  // value() throws if a capture failed, so an error cannot pass as a number.
  for (auto& f : many) seqs.push_back(f.get().value().seq);
  // The threads may finish in any order, so the numbers are sorted first. After 8 they must be 9,
  // 10 and 11 with no gap or repeat, which requires reading the last row and appending the new one
  // under the same lock.
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{9, 10, 11}));
}

}  // namespace
