/*
 * Keeps one process-wide HSTS store behind a reader-writer lock. Lookups in upgrade share the
 * lock, while note_response takes it alone to write; both pass the store the current time in whole
 * seconds.
 */
#include "core_net/hsts.h"

#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "core_security/hsts.h"

namespace core_net::hsts {

namespace {

struct Store {
  std::shared_mutex lock;
  core_security::hsts::HstsStore store;
};

Store& store() {
  // Allocated once and never freed, so threads still running at process exit cannot touch a
  // destroyed store.
  static Store* s = new Store;
  return *s;
}

std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0 instead of wrapping to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

std::optional<core_url::Url> upgrade(const core_url::Url& url) {
  Store& s = store();
  std::shared_lock lock(s.lock);
  return s.store.maybe_upgrade(url, now_seconds());
}

void note_response(std::string_view host, const Response& response, bool secure) {
  // The header counts only when it arrived over a secure connection, hence the literal true passed
  // to note below.
  if (!secure) return;
  const auto header = response.header("strict-transport-security");
  if (!header) return;
  Store& s = store();
  std::unique_lock lock(s.lock);
  s.store.note(host, *header, true, now_seconds());
}

}  // namespace core_net::hsts
