/*
 * Attaches the recording and replay of responses to a load, and tracks per thread which load is
 * current. LoadScope installs a load and puts the earlier one back; the functions for the current
 * load look it up and use the forms without a load if there is none. A load's mutex guards its two
 * pointers, while a recording's own mutex guards its map and its open flag. The pointer is copied
 * out under the first lock, which is released before the second is taken.
 */
#include "core_net/load_context.h"

#include <utility>

namespace core_net {

namespace {
thread_local std::shared_ptr<LoadContext> CURRENT;

std::shared_ptr<LoadContext::Recording> recording_of(const LoadContext& load) {
  std::lock_guard lock(load.mutex);
  return load.recording;
}

std::shared_ptr<const capture::CaptureMap> replay_of(const LoadContext& load) {
  std::lock_guard lock(load.mutex);
  return load.replay;
}
}  // namespace

std::shared_ptr<LoadContext> new_load(const LoadContext* parent) {
  auto load = std::make_shared<LoadContext>();
  // The child shares the parent's objects, so its responses land in the parent's recording. A
  // later start_recording or set_replay on the parent does not reach it.
  if (parent) {
    load->recording = recording_of(*parent);
    load->replay = replay_of(*parent);
  }
  return load;
}

std::shared_ptr<LoadContext> current_load() { return CURRENT; }

LoadScope::LoadScope(std::shared_ptr<LoadContext> load) : previous_(std::exchange(CURRENT, std::move(load))) {}

// Nested scopes must end in reverse order and on the thread that opened them, or the wrong load is
// restored.
LoadScope::~LoadScope() { CURRENT = std::move(previous_); }

namespace capture {

void start_recording(LoadContext& load) {
  auto fresh = std::make_shared<LoadContext::Recording>();
  std::lock_guard lock(load.mutex);
  // Replaces a recording already in progress; what it had gathered is not merged into the new one.
  load.recording = std::move(fresh);
}

CaptureMap take_recording(LoadContext& load) {
  std::shared_ptr<LoadContext::Recording> recording;
  {
    std::lock_guard lock(load.mutex);
    recording = std::exchange(load.recording, nullptr);
  }
  if (!recording) return {};
  std::lock_guard lock(recording->mutex);
  // Another thread may have fetched this pointer before the exchange, and child loads may still
  // hold it. Closing it makes their later maybe_record calls do nothing instead of writing into a
  // map that was moved away.
  recording->open = false;
  return std::move(recording->map);
}

void set_replay(LoadContext& load, CaptureMap map) {
  // The map is const once shared, so a lookup reads it without a lock, and its own pointer keeps
  // the map alive if the replay is replaced meanwhile.
  auto replay = std::make_shared<const CaptureMap>(std::move(map));
  std::lock_guard lock(load.mutex);
  load.replay = std::move(replay);
}

void clear_replay(LoadContext& load) {
  std::shared_ptr<const CaptureMap> dropped;  // freed after the lock is released
  std::lock_guard lock(load.mutex);
  dropped = std::exchange(load.replay, nullptr);
}

ReplayOutcome replay_lookup(const LoadContext& load, std::string_view method, std::string_view url) {
  const auto replay = replay_of(load);
  if (!replay) return std::monostate{};
  return lookup_in(*replay, method, url);
}

void maybe_record(LoadContext& load, std::string_view method, std::string_view url, std::uint16_t status,
                  const HeaderList& headers, const std::vector<std::uint8_t>& body) {
  const auto recording = recording_of(load);
  if (!recording) return;
  std::lock_guard lock(recording->mutex);
  if (recording->open) record_into(recording->map, method, url, status, headers, body);
}

ReplayOutcome replay_for_current(std::string_view method, std::string_view url) {
  if (const auto load = current_load()) return replay_lookup(*load, method, url);
  return replay_lookup(method, url);
}

void record_for_current(std::string_view method, std::string_view url, std::uint16_t status,
                        const HeaderList& headers, const std::vector<std::uint8_t>& body) {
  if (const auto load = current_load()) {
    maybe_record(*load, method, url, status, headers, body);
  } else {
    maybe_record(method, url, status, headers, body);
  }
}

}  // namespace capture

}  // namespace core_net
