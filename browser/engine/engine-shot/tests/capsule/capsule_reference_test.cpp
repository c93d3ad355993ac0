// Capsules and receipts beside capsule_reference.py, a reader and writer of the
// format written apart from this code (python3 struct and hashlib): for a few
// hundred generated capsules both writers give the same bytes, each side reads
// the other's files, and every single-byte change, cut and appended byte gets
// the same verdict from both readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_shot/capsule.h"
#include "engine_shot/receipt.h"
#include "loopback_servers.h"

namespace {

namespace cap = engine_shot::capsule;
namespace rc = engine_shot::receipt;
using RefBytes = std::vector<std::uint8_t>;

const std::string REFERENCE = std::string(TOLVAR_TEST_DIR) + "/capsule_reference.py";

// A file that can't be opened gives an empty result, which the reader then reports as truncated.
RefBytes ref_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return RefBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ref_unhex(const std::string& text) {
  std::string out;
  // "-" stands for an empty value, because reading word by word could never return an empty one.
  if (text == "-") return out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The text must decode to no more bytes than a Hash holds, as the copy has no bound of its own; a
// shorter one leaves the rest zero.
rc::Hash ref_hash(const std::string& text) {
  const std::string raw = ref_unhex(text);
  rc::Hash hash{};
  std::copy(raw.begin(), raw.end(), hash.begin());
  return hash;
}

// The capsule a NAME.desc describes, as a reader sees it (a repeated key keeps
// its last record; a version-1 capsule has no receipt), and its version.
std::pair<cap::Capsule, int> ref_parse_description(const std::string& path) {
  std::ifstream in(path);
  cap::Capsule capsule;
  int version = 2;
  // The record that header lines add to. It is set by a response line, so one must come before the
  // first header line.
  core_net::capture::RecordedResponse* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "version") {
      words >> version;
    } else if (word == "url") {
      std::string h;
      words >> h;
      capsule.page_url = ref_unhex(h);
    } else if (word == "width") {
      words >> capsule.viewport_width;
    } else if (word == "pixel_hash") {
      words >> capsule.pixel_hash;
    } else if (word == "response") {
      std::string key, body;
      unsigned status = 0;
      words >> key >> status >> body;
      // A repeated key returns the existing entry. Its headers must then be cleared, or the later
      // record would also keep those of the earlier one; status and body are simply replaced.
      current = &capsule.responses[ref_unhex(key)];
      current->status = static_cast<std::uint16_t>(status);
      current->headers.clear();
      const std::string raw = ref_unhex(body);
      current->body.assign(raw.begin(), raw.end());
    } else if (word == "header") {
      std::string name, value;
      words >> name >> value;
      current->headers.emplace_back(ref_unhex(name), ref_unhex(value));
    } else if (word == "receipt") {
      std::string first;
      words >> first;
      // Depends on the version line coming before this one. The continue moves on to the next line
      // of the description.
      if (first == "none" || version != 2) continue;
      std::uint32_t receipt_version = static_cast<std::uint32_t>(std::stoul(first));
      std::uint32_t height = 0;
      std::uint64_t sealed_at = 0, seq = 0;
      std::string prev, pixels;
      words >> height >> sealed_at >> seq >> prev >> pixels;
      const std::string pixel_bytes = ref_unhex(pixels);
      const RefBytes px(pixel_bytes.begin(), pixel_bytes.end());
      // Takes the URL, width and responses from the capsule built so far, so the receipt line has
      // to follow all of those lines; a response added later would not be in the content hash.
      rc::RenderReceipt receipt = rc::receipt_from_parts({.page_url = capsule.page_url,
                                                         .width = capsule.viewport_width,
                                                         .height = height,
                                                         .content = rc::content_hash(capsule.responses),
                                                         .pixels = px,
                                                         .sealed_at = sealed_at,
                                                         .seq = seq,
                                                         .prev = ref_hash(prev)});
      receipt.version = receipt_version;  // the version is sealed by the id, never checked
      // Has to come after the version is replaced, since the id covers it and the one already in
      // the receipt was made over the earlier value.
      receipt.id = rc::id_over(receipt);
      capsule.receipt = receipt;
    }
  }
  return {capsule, version};
}

// Uses "ok" for success, the word the mutation lists use for an accepted file.
std::string ref_verdict(const RefBytes& bytes) {
  const auto read = cap::read_capsule(bytes);
  return read ? "ok" : read.error();
}

TEST(CapsuleReference, BothWritersAndReadersAgree) {
  core_net_test::TempDir dir;
  // The 300 matches the loop below, which expects files c0000 to c0299.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + REFERENCE + " generate " + dir.path() + " 74 300 >/dev/null").c_str()),
            0);
  const std::set<std::string> texts = {"capsule truncated",         "not a Tolvar capsule",
                                       "capsule: bad utf8",         "capsule: bad receipt flag",
                                       "capsule: sealed receipt does not bind its fields"};
  int capsules = 0, versions1 = 0, receipts = 0, changes = 0, refused = 0;
  for (int i = 0; i < 300; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "c%04d", i);
    const std::string base = dir / stem;
    SCOPED_TRACE(base);
    const auto [want, version] = ref_parse_description(base + ".desc");
    ++capsules;
    versions1 += version == 1;
    receipts += want.receipt.has_value();

    // The python writer's file reads as its description says.
    const auto read = cap::read_capsule(ref_read_file(base + ".cap"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, want);

    // Both writers give the same bytes; python reads ours (check, below).
    const auto written = cap::write_capsule(want);
    ASSERT_TRUE(written.has_value()) << written.error();
    // Compared with the .v2.cap file, not the .cap one: that may be version 1 or repeat a key, and
    // write_capsule reproduces neither.
    EXPECT_EQ(*written, ref_read_file(base + ".v2.cap"));
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before python checks it.
    std::ofstream(base + ".cpp.cap", std::ios::binary)
        .write(reinterpret_cast<const char*>(written->data()), static_cast<std::streamsize>(written->size()));

    // Every change: the same verdict, and only the format's error texts.
    const RefBytes original = ref_read_file(base + ".cap");
    std::ifstream mutations(base + ".mut");
    for (std::string line; std::getline(mutations, line);) {
      std::istringstream words(line);
      std::size_t position = 0;
      int byte = 0;
      words >> position >> byte;
      std::string expected;
      // Takes the rest of the line, since a verdict such as "not a Tolvar capsule" contains
      // spaces.
      std::getline(words >> std::ws, expected);
      RefBytes changed = original;
      // Two values outside the byte range mark the other kinds of change: -1 cuts the file to
      // position bytes, and 256 appends one byte and ignores the position.
      if (byte == -1) {
        changed.resize(position);
      } else if (byte == 256) {
        changed.push_back(0x5a);
      } else {
        changed[position] = static_cast<std::uint8_t>(byte);
      }
      const std::string got = ref_verdict(changed);
      EXPECT_EQ(got, expected) << "position " << position << " byte " << byte;
      // Agreement alone is not enough: a text that both readers share but the format doesn't
      // define fails here.
      if (got != "ok") EXPECT_TRUE(texts.contains(got)) << got;
      ++changes;
      refused += got != "ok";
    }
  }
  // The sample covers what it should.
  EXPECT_GT(versions1, 20);
  EXPECT_GT(receipts, 150);
  // Keeps the changes from being one-sided: of 9,000, more than 3,000 must be refused and more
  // than 900 accepted. It also fails if no mutation was read at all, since 0 is not greater than
  // 0.
  EXPECT_GT(refused, changes / 3);
  EXPECT_GT(changes - refused, changes / 10);

  // Runs after the loop because it needs the .cpp.cap files written there.
  FILE* check = popen(("/usr/bin/python3 " + REFERENCE + " check " + dir.path()).c_str(), "r");
  ASSERT_NE(check, nullptr);
  std::string out;
  char buf[4096];
  // Reads to the end of the output before pclose, so the script can't block on a full pipe while
  // it is being waited for.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, check)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(check), 0) << out;
  // The exact count also catches a checker that skipped files: the line has to read "300 checked,
  // 0 failed".
  EXPECT_EQ(out, std::to_string(capsules) + " checked, 0 failed\n");
}

}  // namespace
