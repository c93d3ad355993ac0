#pragma once
// Shared helpers of the oracle tests: the generated corpus and simple file reading.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path corpus(const std::string& sub) { return std::filesystem::path(ORACLE_CORPUS) / sub; }

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Files of a corpus folder whose names end with `suffix`, sorted.
inline std::vector<std::filesystem::path> files(const std::string& sub, const std::string& suffix) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(corpus(sub))) {
    const std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() && name.ends_with(suffix)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Pixels of a binary PPM (P6) or PAM (P7) file as RGBA: width, height, bytes.
struct Netpbm {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

inline Netpbm read_netpbm(const std::filesystem::path& path) {
  const Bytes b = read_file(path);
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && (std::isspace(b[pos]) || b[pos] == '#')) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    std::string t;
    while (pos < b.size() && !std::isspace(b[pos])) t.push_back(static_cast<char>(b[pos++]));
    return t;
  };
  Netpbm out;
  const std::string magic = token();
  unsigned depth = 3;
  if (magic == "P6") {
    out.width = std::stoul(token());
    out.height = std::stoul(token());
    token();  // maxval
  } else {
    for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
      if (t == "WIDTH") out.width = std::stoul(token());
      if (t == "HEIGHT") out.height = std::stoul(token());
      if (t == "DEPTH") depth = std::stoul(token());
    }
  }
  ++pos;  // the single white-space byte before the samples
  const std::size_t pixels = std::size_t{out.width} * out.height;
  out.rgba.reserve(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (unsigned c = 0; c < 3; ++c) out.rgba.push_back(b[pos + i * depth + c]);
    out.rgba.push_back(depth == 4 ? b[pos + i * depth + 3] : 255);
  }
  return out;
}

}  // namespace oracle
