// The session history of the script thread: pushState and replaceState record
// entries and rewrite the document URL; back, forward and go move between them
// and queue the popstate notification as microtasks. Nothing loads or scrolls.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core_js/dom/window.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/promise.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

NativeResult history_length(const Value&, std::span<const Value>) {
  const std::size_t size = page_registries().HISTORY_STACK.size();
  return Value::number(static_cast<double>(size == 0 ? 1 : size));
}

NativeResult history_state(const Value&, std::span<const Value>) {
  const auto& r = page_registries();
  return r.HISTORY_INDEX < r.HISTORY_STACK.size() ? r.HISTORY_STACK[r.HISTORY_INDEX].state : Value::null();
}

bool same_origin(const std::string& a, const std::string& b) {
  const auto x = core_url::Url::parse(a);
  const auto y = core_url::Url::parse(b);
  return x && y && x->protocol() == y->protocol() && x->host_str() == y->host_str();
}

// The entry a pushState or replaceState call records, or the thrown
// "SecurityError" for a URL of another origin.
std::expected<HistoryEntry, Value> entry_of(std::span<const Value> args) {
  HistoryEntry entry{document_url(), args.empty() ? Value() : args[0]};
  if (args.size() >= 3 && !args[2].is_nullish()) {
    std::string url = resolve_against_document(args[2].display_string());
    if (!same_origin(url, entry.url))
      return std::unexpected(dom_exc("SecurityError", "the URL's origin differs from the document's origin"));
    entry.url = std::move(url);
  }
  return entry;
}

NativeResult push_state(const Value&, std::span<const Value> args) {
  auto entry = entry_of(args);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto& r = page_registries();
  if (r.HISTORY_STACK.size() > r.HISTORY_INDEX + 1)
    r.HISTORY_STACK.resize(r.HISTORY_INDEX + 1, HistoryEntry{std::string(), Value()});
  set_document_url(entry->url);
  r.HISTORY_STACK.push_back(std::move(*entry));
  r.HISTORY_INDEX = r.HISTORY_STACK.size() - 1;
  return Value();
}

NativeResult replace_state(const Value&, std::span<const Value> args) {
  auto entry = entry_of(args);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto& r = page_registries();
  set_document_url(entry->url);
  if (r.HISTORY_STACK.empty())
    r.HISTORY_STACK.push_back(std::move(*entry));
  else
    r.HISTORY_STACK[r.HISTORY_INDEX] = std::move(*entry);
  return Value();
}

NativeResult back(const Value&, std::span<const Value>) {
  const std::size_t index = page_registries().HISTORY_INDEX;
  if (index > 0) history_goto(index - 1);
  return Value();
}

NativeResult forward(const Value&, std::span<const Value>) {
  const auto& r = page_registries();
  if (r.HISTORY_INDEX + 1 < r.HISTORY_STACK.size()) history_goto(r.HISTORY_INDEX + 1);
  return Value();
}

// The delta truncated toward zero and saturated to the signed 64-bit range;
// NaN counts as 0.
std::int64_t go_delta(const Value& arg) {
  const double d = arg.to_number();
  if (std::isnan(d)) return 0;
  const double t = std::trunc(d);
  if (t >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

NativeResult go(const Value&, std::span<const Value> args) {
  const auto& r = page_registries();
  const std::int64_t delta = go_delta(args.empty() ? Value() : args[0]);
  const std::size_t length = r.HISTORY_STACK.size();
  const std::size_t index = r.HISTORY_INDEX;
  // A target in 0 .. length - 1, computed without overflow.
  if (delta < 0) {
    const std::uint64_t back_by = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    if (back_by <= index) history_goto(index - back_by);
  } else {
    const auto ahead = static_cast<std::uint64_t>(delta);
    if (index < length && ahead < length - index) history_goto(index + ahead);
  }
  return Value();
}

// DEPARTURE: popstate is a plain notification queued as microtasks to every
// "popstate" record (HTML 7.4.6 fires an event task at the window): no loads here.
// One microtask per "popstate" record of the whole listener table, in table
// order, all sharing one notification object.
void queue_popstate(Value state) {
  const Value notification =
      make_object(BorrowedPairs{{"type", Value::string("popstate")}, {"state", std::move(state)}});
  std::vector<Value> handlers;
  for (const ListenerRecord& record : page_registries().EVENT_LISTENERS)
    if (record.type == "popstate") handlers.push_back(record.listener);
  for (Value& handler : handlers) queue_microtask_job(std::move(handler), notification, make_promise(Value(), 0));
}

}  // namespace

void history_goto(std::size_t target) {
  auto& r = page_registries();
  Value state = Value::null();
  if (target < r.HISTORY_STACK.size()) {
    const std::string url = r.HISTORY_STACK[target].url;
    set_document_url(url);
    r.HISTORY_INDEX = target;
    state = r.HISTORY_STACK[target].state;
  }
  queue_popstate(std::move(state));
}

Value make_history() {
  return make_object(BorrowedPairs{{"scrollRestoration", Value::string("auto")},
                                   {"__get_length", Value::native(&history_length)},
                                   {"__get_state", Value::native(&history_state)},
                                   {"pushState", Value::native(&push_state)},
                                   {"replaceState", Value::native(&replace_state)},
                                   {"back", Value::native(&back)},
                                   {"forward", Value::native(&forward)},
                                   {"go", Value::native(&go)}});
}

}  // namespace core_js::vm
