#pragma once
// Helpers shared by the network developer tools (net-fetch, ws-echo): error
// exit, whole-file reading and the "LENGTH SHA256" line of a response body.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "core_security/sha2.h"

namespace net_tool {

// Prints the message on standard error (after flushing standard output); the
// exit status 1.
inline int fail(const std::string& message) {
  std::cout.flush();
  std::cerr << message << "\n";
  return 1;
}

inline std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "LENGTH SHA256" with the digest in lower-case hexadecimal.
inline std::string length_and_sha256(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out = std::to_string(bytes.size()) + " ";
  for (std::uint8_t b : core_security::sha2::sha256(bytes)) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

}  // namespace net_tool
