#pragma once
// One page load's own network state. A load carries it down every request it
// makes (its fetch workers, media threads, @import, fonts, scripts, modules and
// nested iframe loads): the capture it records into, the replay map that
// answers it, and the content blocker's page. Two loads on two threads never
// see each other's recordings, replays or blocker page.
//
// The calling thread's current load is set by a LoadScope; a thread that works
// for a load (a fetch worker, a media thread) opens a LoadScope with the load it
// was handed. With no current load, the process-wide capture, replay and
// blocker state apply as before.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core_net/capture.h"
#include "core_net/shields.h"

namespace core_net {

struct LoadContext {
  // The recording shared with every nested load; absent when not recording.
  struct Recording {
    std::mutex mutex;
    capture::CaptureMap map;
    bool open = true;  // false once taken: late answers (a media thread's) are dropped
  };
  std::shared_ptr<Recording> recording;
  // The recorded responses that answer this load; absent when not replaying.
  std::shared_ptr<const capture::CaptureMap> replay;
  // The content blocker's page of this load (its own, not a parent's): read and
  // written only by the core_net::shields functions, under the blocker's lock.
  shields::PageState shields_page;
  // Set before the load makes its first request: the content blocker lets all
  // of its requests through (the filter-list refresh's own downloads), whatever
  // the process-wide switch says; the environment's always-refused hosts stay
  // refused.
  bool shields_exempt = false;
  // Guards `recording` and `replay` themselves (which map is in force), so that
  // a thread still fetching for the load may read them while its owner starts
  // or ends a recording or a replay.
  mutable std::mutex mutex;
};

// A new load. With a parent, it records into the parent's recording and is
// answered by the parent's replay map (an iframe's load inside its page's).
std::shared_ptr<LoadContext> new_load(const LoadContext* parent = nullptr);

// The calling thread's current load, or null.
std::shared_ptr<LoadContext> current_load();

// Makes `load` the calling thread's current load until destroyed; the previous
// one comes back afterwards. Scopes nest.
class LoadScope {
 public:
  explicit LoadScope(std::shared_ptr<LoadContext> load);
  ~LoadScope();
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  std::shared_ptr<LoadContext> previous_;
};

namespace capture {
// The per-load forms of recording and replay.
void start_recording(LoadContext& load);
CaptureMap take_recording(LoadContext& load);
void set_replay(LoadContext& load, CaptureMap map);
void clear_replay(LoadContext& load);

// The load's replay answer: none when the load replays nothing, else the
// recorded response or the miss message.
ReplayOutcome replay_lookup(const LoadContext& load, std::string_view method, std::string_view url);
// Keeps a response in the load's recording, when it records (the first
// response under a key stays).
void maybe_record(LoadContext& load, std::string_view method, std::string_view url, std::uint16_t status,
                  const HeaderList& headers, const std::vector<std::uint8_t>& body);

// What the request paths use: the calling thread's current load when there is
// one, else the process-wide state.
ReplayOutcome replay_for_current(std::string_view method, std::string_view url);
void record_for_current(std::string_view method, std::string_view url, std::uint16_t status,
                        const HeaderList& headers, const std::vector<std::uint8_t>& body);
}  // namespace capture

}  // namespace core_net
