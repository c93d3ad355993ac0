/*
 * Keeps a bounded log of finished requests for each thread while recording is on. Pending::start
 * notes the request and its start time, and ok or failed turns that into an entry; cache_hit adds
 * one directly. All three go through append, which numbers the entries. The state is thread-local,
 * so it needs no lock, but each thread has to switch recording on for itself.
 */
#include "core_net/netlog.h"

#include <deque>

namespace core_net::netlog {

namespace {

struct LogState {
  std::deque<Entry> entries;
  std::uint64_t dropped = 0;
  std::uint64_t next_id = 0;
  bool recording = false;
};

thread_local LogState LOG;

void append(Entry entry) {
  // Tested again here, because recording may have been switched off since Pending::start.
  if (!LOG.recording) return;
  entry.id = LOG.next_id++;
  // A full log loses its oldest entry. Ids keep counting, so the remaining entries keep their
  // numbers.
  if (LOG.entries.size() >= MAX_ENTRIES) {
    LOG.entries.pop_front();
    ++LOG.dropped;
  }
  LOG.entries.push_back(std::move(entry));
}

double elapsed_ms(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

std::optional<Pending> Pending::start(std::string_view method, std::string_view url) {
  if (!LOG.recording) return std::nullopt;
  return Pending{std::string(method), std::string(url), std::chrono::steady_clock::now()};
}

void Pending::ok(std::uint16_t status, std::uint64_t bytes, std::string_view content_type) && {
  append(Entry{0, std::move(method), std::move(url), status, bytes, std::string(content_type), elapsed_ms(started),
               false, std::nullopt});
}

void Pending::failed(std::string_view message) && {
  append(Entry{0, std::move(method), std::move(url), 0, 0, "", elapsed_ms(started), false, std::string(message)});
}

void set_recording(bool on) {
  // Switching on or off both start over: entries, dropped count and ids are reset.
  LOG = LogState{};
  LOG.recording = on;
}

void clear() {
  // Unlike set_recording, this leaves the recording flag and the next id alone.
  LOG.entries.clear();
  LOG.dropped = 0;
}

void cache_hit(std::string_view method, std::string_view url, std::uint64_t bytes, std::string_view content_type) {
  append(Entry{0, std::string(method), std::string(url), 200, bytes, std::string(content_type), 0, true, std::nullopt});
}

std::vector<Entry> entries() { return {LOG.entries.begin(), LOG.entries.end()}; }

Summary summary() {
  Summary s;
  for (const Entry& e : LOG.entries) {
    ++s.count;
    s.bytes += e.bytes;
    s.ms += e.ms;
    s.cached += e.cached ? 1 : 0;
  }
  return s;
}

std::uint64_t dropped() { return LOG.dropped; }

}  // namespace core_net::netlog
