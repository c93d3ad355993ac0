// HPACK round trips with python3-hpack in both directions: its encoder's
// blocks (Huffman strings, incremental indexing, never-indexed fields, size
// updates, non-ASCII UTF-8) through our decoder, and our encoder's blocks
// through its decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core_net/hpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits at a time, so an odd last digit is dropped and empty text gives no bytes.
// std::stoi throws on a pair that does not start with a hex digit.
Bytes from_hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

struct Case {
  Bytes block;
  core_net::hpack::HeaderList fields;
};

// Each line holds the block, then one name:value pair per tab, all in hex. Hex keeps tabs,
// newlines and colons in the data out of the framing, so the first colon is always the separator.
std::vector<Case> read_cases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream parts(line);
    std::string part;
    std::getline(parts, part, '\t');
    Case c{from_hex(part), {}};
    while (std::getline(parts, part, '\t')) {
      const std::size_t colon = part.find(':');
      const Bytes name = from_hex(part.substr(0, colon)), value = from_hex(part.substr(colon + 1));
      c.fields.emplace_back(std::string(name.begin(), name.end()), std::string(value.begin(), value.end()));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(HpackOracle, RoundTripsWithPythonHpackBothWays) {
  const std::string dir = "/tmp/tolvar-hpack-" + std::to_string(::getpid());
  const std::string script = std::string(TOLVAR_TEST_DIR) + "/hpack_oracle.py";
  // The process id in the path keeps test runs at the same time from overwriting each other's
  // files.
  ASSERT_EQ(std::system(("mkdir -p " + dir + " && /usr/bin/python3 " + script + " gen " + dir + "/theirs.txt").c_str()), 0);
  const auto cases = read_cases(dir + "/theirs.txt");
  ASSERT_EQ(cases.size(), 400u);
  // One decoder serves all the blocks, so its dynamic table carries over from one to the next and
  // the cases must stay in file order.
  core_net::hpack::Decoder decoder;
  std::ofstream ours(dir + "/ours.txt");
  for (const Case& c : cases) {
    auto decoded = decoder.decode(c.block);
    ASSERT_TRUE(decoded) << decoded.error() << " in " << to_hex(c.block);
    EXPECT_EQ(*decoded, c.fields);
    // A new encoder for each line, unlike the shared decoder above: no block leans on what an
    // earlier encoder object has indexed.
    ours << to_hex(core_net::hpack::Encoder().encode(c.fields));
    for (const auto& [name, value] : c.fields) {
      ours << "\t" << to_hex(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())) << ":"
           << to_hex(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    }
    ours << "\n";
  }
  // Closing flushes the buffered lines; without it the script could read a cut file.
  ours.close();
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " check " + dir + "/ours.txt").c_str()), 0);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
