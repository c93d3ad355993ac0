#include "core_net/load_context.h"

#include <utility>

namespace core_net {

namespace {
thread_local std::shared_ptr<LoadContext> CURRENT;
}  // namespace

std::shared_ptr<LoadContext> new_load(const LoadContext* parent) {
  auto load = std::make_shared<LoadContext>();
  if (parent) {
    load->recording = parent->recording;
    load->replay = parent->replay;
  }
  return load;
}

std::shared_ptr<LoadContext> current_load() { return CURRENT; }

LoadScope::LoadScope(std::shared_ptr<LoadContext> load) : previous_(std::exchange(CURRENT, std::move(load))) {}

LoadScope::~LoadScope() { CURRENT = std::move(previous_); }

namespace capture {

void start_recording(LoadContext& load) { load.recording = std::make_shared<LoadContext::Recording>(); }

CaptureMap take_recording(LoadContext& load) {
  if (!load.recording) return {};
  CaptureMap map;
  {
    std::lock_guard lock(load.recording->mutex);
    map = std::move(load.recording->map);
  }
  load.recording.reset();
  return map;
}

void set_replay(LoadContext& load, CaptureMap map) {
  load.replay = std::make_shared<const CaptureMap>(std::move(map));
}

void clear_replay(LoadContext& load) { load.replay.reset(); }

}  // namespace capture

}  // namespace core_net
