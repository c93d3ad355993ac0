/*
 * Records HTTP exchanges into a map and answers later requests from such a map. Recording and
 * replay are two independent optional maps in one process-wide state behind one mutex. lookup_in
 * and record_into take no lock and work on the map they are given.
 */
#include "core_net/capture.h"

#include <mutex>

#include "core_base/text.h"

namespace core_net::capture {

namespace {

struct Guarded {
  std::mutex mutex;
  CaptureState state;
};

// The object is never deleted, so calls made while statics are being destroyed still find a live
// mutex.
Guarded& guarded() {
  static Guarded* g = new Guarded;
  return *g;
}

}  // namespace

std::string key(std::string_view method, std::string_view url) {
  return core_base::to_ascii_upper(method) + " " + std::string(url);
}

void start_recording() {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  g.state.recording = CaptureMap{};
}

CaptureMap take_recording() {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  CaptureMap map = g.state.recording ? std::move(*g.state.recording) : CaptureMap{};
  // A moved-from optional still holds a value, so without the reset maybe_record would go on
  // recording.
  g.state.recording.reset();
  return map;
}

void maybe_record(std::string_view method, std::string_view url, std::uint16_t status, const HeaderList& headers,
                  const std::vector<std::uint8_t>& body) {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  if (!g.state.recording) return;
  record_into(*g.state.recording, method, url, status, headers, body);
}

// An empty map still turns replay on, and each lookup then misses.
void set_replay(CaptureMap map) {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  g.state.replay = std::move(map);
}

void clear_replay() {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  g.state.replay.reset();
}

// Monostate means replay is off, which is distinct from a Miss, where replay is on but holds no
// such exchange.
ReplayOutcome replay_lookup(std::string_view method, std::string_view url) {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  if (!g.state.replay) return std::monostate{};
  return lookup_in(*g.state.replay, method, url);
}

ReplayOutcome lookup_in(const CaptureMap& map, std::string_view method, std::string_view url) {
  if (auto it = map.find(key(method, url)); it != map.end()) return it->second;
  return Miss{"capsule miss: " + std::string(method) + " " + std::string(url)};
}

void record_into(CaptureMap& map, std::string_view method, std::string_view url, std::uint16_t status,
                 const HeaderList& headers, const std::vector<std::uint8_t>& body) {
  const std::string k = key(method, url);
  // The first response for a key wins; a repeated request does not replace it.
  if (map.contains(k)) return;
  map.emplace(k, RecordedResponse{headers, body, status});
}

}  // namespace core_net::capture
