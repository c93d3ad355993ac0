#pragma once
// A per-thread log of the requests the network stack performs, for the
// developer tools; each thread's log records only once that thread switched
// recording on. At most 600 entries, the oldest dropped first.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace core_net::netlog {

inline constexpr std::size_t MAX_ENTRIES = 600;

struct Entry {
  std::uint64_t id = 0;
  std::string method;
  std::string url;
  std::uint16_t status = 0;
  std::uint64_t bytes = 0;
  std::string content_type;
  double ms = 0;
  bool cached = false;
  std::optional<std::string> error;
};

struct Pending {
  std::string method;
  std::string url;
  std::chrono::steady_clock::time_point started;

  // A pending entry while this thread records, else nothing.
  static std::optional<Pending> start(std::string_view method, std::string_view url);
  void ok(std::uint16_t status, std::uint64_t bytes, std::string_view content_type) &&;
  void failed(std::string_view message) &&;
};

void set_recording(bool on);
void clear();
void cache_hit(std::string_view method, std::string_view url, std::uint64_t bytes, std::string_view content_type);
std::vector<Entry> entries();

struct Summary {
  std::size_t count = 0;
  std::uint64_t bytes = 0;
  double ms = 0;
  std::size_t cached = 0;
};
Summary summary();
std::uint64_t dropped();

}  // namespace core_net::netlog
