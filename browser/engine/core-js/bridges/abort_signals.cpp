// Signal abort, the signals that follow others and the time limits of timeout
// signals, shared by fetch, XMLHttpRequest and the DOM bindings.
#include "core_js/bridges/abort_signals.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/host/event_queues.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

namespace {

// One action to run when a signal aborts. The key lets its owner withdraw it, and the network flag
// marks a request in flight, which can hold back a timeout signal's timer.
struct AbortStep {
  std::uint64_t key = 0;
  Value signal;
  std::function<void(const Value&)> run;
  bool network = false;
};

// A link from a source to a signal that aborts with it. follow_signal stores links from root
// sources, so one pass over the list finds the followers without walking a chain.
struct Dependent {
  Value source;
  Value follower;
};

// A timeout signal not yet aborted: its real-time deadline, and whether its
// timer fired while requests under it were still in flight.
struct TimeLimit {
  Value signal;
  LoopClock::TimePoint deadline;
  bool deferred = false;
};

// The keys start at 1, so 0 can stand for no step.
struct AbortTables {
  std::vector<AbortStep> steps;
  std::vector<Dependent> dependents;
  std::vector<TimeLimit> limits;
  std::uint64_t next_key = 1;
};

// Each thread has its own tables, so a signal must be registered, aborted and forgotten on the
// same thread.
AbortTables& tables() {
  thread_local AbortTables TABLES;
  return TABLES;
}

// A clock set in loop_clock() takes the place of the steady clock, and deadlines and time left
// must both be read through here to agree.
LoopClock::TimePoint now() {
  auto& clock = loop_clock();
  return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

// Returns a copy, so callers can go on looping while abort steps add new links.
std::vector<Value> followers_of(const Value& signal) {
  std::vector<Value> out;
  for (const Dependent& d : tables().dependents)
    if (d.source == signal) out.push_back(d.follower);
  return out;
}

// Empty for a signal that follows nothing, which follow_signal takes to mean that the signal is
// itself a root.
std::vector<Value> sources_of(const Value& signal) {
  std::vector<Value> out;
  for (const Dependent& d : tables().dependents)
    if (d.follower == signal) out.push_back(d.source);
  return out;
}

// The pointer goes into the limits vector, so adding a limit or aborting a timeout signal can
// invalidate it.
TimeLimit* limit_of(const Value& signal) {
  for (TimeLimit& l : tables().limits)
    if (l.signal == signal) return &l;
  return nullptr;
}

// Requests in flight under the signal or any signal that follows it.
bool network_in_flight(const Value& signal) {
  const std::vector<Value> followers = followers_of(signal);
  return std::any_of(tables().steps.begin(), tables().steps.end(), [&](const AbortStep& s) {
    return s.network && (s.signal == signal || std::find(followers.begin(), followers.end(), s.signal) != followers.end());
  });
}

// The abort steps of one signal: the DOM hook, the steps registered for it
// (taken out first, so a step that starts another request is not run), then
// its "abort" event.
void run_abort_steps(const Value& signal, const Value& reason) {
  if (const SignalAbortHook hook = signal_abort_hook()) hook(signal);
  std::vector<AbortStep> taken;
  // With the steps already off the list, a step or its caller that later forgets its own key
  // removes nothing.
  std::erase_if(tables().steps, [&](AbortStep& s) {
    if (!(s.signal == signal)) return false;
    taken.push_back(std::move(s));
    return true;
  });
  for (AbortStep& s : taken) s.run(reason);
  // The event is only queued here; take_abort_events collects it later, after the steps have run.
  host_event_queues().MSE_PENDING.push_back(TargetEvent{signal, "abort"});
}

// Dropping the limit makes a timer that fires later a no-op, because signal_timeout_fired finds no
// limit for the signal.
void mark_aborted(const Value& signal, const Value& reason) {
  promise_set(signal, "aborted", Value::boolean(true));
  promise_set(signal, "reason", reason);
  std::erase_if(tables().limits, [&](const TimeLimit& l) { return l.signal == signal; });
}

Value timeout_error() { return dom_exception("TimeoutError", "signal timed out"); }

// The arguments are laid out as for setTimeout: callback, delay, then the signal, which comes back
// as the callback's first argument. Without a hook no timer is queued.
void queue_timer(const Value& signal, double ms) {
  const TimerQueueHook hook = timer_queue_hook();
  if (!hook) return;
  const Value args[] = {Value::native(&signal_timeout_fired), Value::number(ms), signal};
  (void)hook(std::span<const Value>(args));
}

// After a request under a deferred timeout signal ends: once none is left in
// flight, the signal's timer runs again for the rest of its time.
void rearm_deferred() {
  // The hook behind queue_timer is called while this list is being walked, so it must not add or
  // remove limits.
  for (TimeLimit& l : tables().limits) {
    if (!l.deferred || network_in_flight(l.signal)) continue;
    // Cleared first, so that the new timer can be deferred again if another request is in flight
    // when it fires.
    l.deferred = false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(l.deadline - now()).count();
    // With a limit of 5000 ms and the last request ending after 3200 ms, the timer is queued for
    // 1800 ms. A deadline already past gives 0.
    queue_timer(l.signal, static_cast<double>(std::max<std::int64_t>(left, 0)));
  }
}

}  // namespace

// A name outside the table gives 0, while "AbortError" gives 20.
double dom_exception_code(std::string_view name) {
  static constexpr std::pair<std::string_view, double> CODES[] = {
      {"IndexSizeError", 1},         {"HierarchyRequestError", 3},     {"WrongDocumentError", 4},
      {"InvalidCharacterError", 5},  {"NoModificationAllowedError", 7}, {"NotFoundError", 8},
      {"NotSupportedError", 9},      {"InUseAttributeError", 10},      {"InvalidStateError", 11},
      {"SyntaxError", 12},           {"InvalidModificationError", 13}, {"NamespaceError", 14},
      {"InvalidAccessError", 15},    {"TypeMismatchError", 17},        {"SecurityError", 18},
      {"NetworkError", 19},          {"AbortError", 20},               {"URLMismatchError", 21},
      {"QuotaExceededError", 22},    {"TimeoutError", 23},             {"InvalidNodeTypeError", 24},
      {"DataCloneError", 25}};
  for (const auto& [n, c] : CODES)
    if (n == name) return c;
  return 0;
}

Value dom_exception(std::string_view name, std::string_view message) {
  const Value message_value = Value::string(message);
  Value error = make_error(name, std::span<const Value>(&message_value, 1));
  promise_set(error, "name", Value::string(name));
  promise_set(error, "code", Value::number(dom_exception_code(name)));
  promise_set(error, "__class__", Value::string("DOMException"));
  return error;
}

bool signal_is_aborted(const Value& signal) {
  return signal.is_object() && get_member(signal, "aborted") == Value::boolean(true);
}

// The step is only stored, even if the signal has aborted already, so callers check
// signal_is_aborted first, as js_fetch does. They keep the key and forget it when the request
// ends.
std::uint64_t on_signal_abort(const Value& signal, std::function<void(const Value&)> step, bool network) {
  AbortTables& t = tables();
  const std::uint64_t key = t.next_key++;
  t.steps.push_back(AbortStep{key, signal, std::move(step), network});
  return key;
}

void forget_abort_step(std::uint64_t key) {
  const auto removed = std::erase_if(tables().steps, [&](const AbortStep& s) { return s.key == key; });
  // Only a real removal can have ended a request, so forgetting a key that an abort has already
  // used up queues no timer.
  if (removed > 0) rearm_deferred();
}

// Works in two passes: the signal and its followers are all marked before any step runs, so a step
// that looks at a follower finds it aborted. If B and C follow A and C has aborted already, A and
// B are marked, then A's steps run before B's, and C keeps its own reason.
void abort_signal(const Value& signal, Value reason) {
  if (!signal.is_object() || signal_is_aborted(signal)) return;
  // Only undefined gets the default error; a null reason is passed on as given.
  if (reason.is_undefined()) reason = dom_exception("AbortError", "signal is aborted without reason");
  mark_aborted(signal, reason);
  std::vector<Value> followers;
  for (const Value& f : followers_of(signal)) {
    if (signal_is_aborted(f)) continue;
    mark_aborted(f, reason);
    followers.push_back(f);
  }
  run_abort_steps(signal, reason);
  for (const Value& f : followers) run_abort_steps(f, reason);
}

// Links the follower to the roots. If B follows A and C then follows B, the stored links are A to
// B and A to C. Sources given to B afterwards do not reach C, so B must be linked first.
void follow_signal(const Value& source, const Value& follower) {
  std::vector<Value> sources = sources_of(source);
  if (sources.empty()) sources.push_back(source);
  auto& deps = tables().dependents;
  for (const Value& s : sources) {
    const bool known = std::any_of(deps.begin(), deps.end(), [&](const Dependent& d) {
      return d.source == s && d.follower == follower;
    });
    if (!known) deps.push_back(Dependent{s, follower});
  }
}

void start_signal_timeout(const Value& signal, double ms) {
  const auto span = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, 1e15)));
  // The limit is stored before the timer is queued, because a timer that finds no limit does
  // nothing.
  tables().limits.push_back(TimeLimit{signal, now() + span, false});
  queue_timer(signal, ms);
}

// A signal that follows others takes the earliest deadline among them and its own: sources with
// 5000 ms and 800 ms left give 800. No value means that no time limit applies.
std::optional<std::chrono::milliseconds> signal_time_left(const Value& signal) {
  std::optional<LoopClock::TimePoint> earliest;
  std::vector<Value> candidates = sources_of(signal);
  candidates.push_back(signal);
  for (const Value& s : candidates)
    if (const TimeLimit* l = limit_of(s); l && (!earliest || l->deadline < *earliest)) earliest = l->deadline;
  if (!earliest) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - now());
  // A deadline that is due or past still gives 1 ms, so the request always gets a positive
  // time-out.
  return std::max(left, std::chrono::milliseconds(1));
}

// Aborts the timeout signal whose deadline comes first, not the one passed in, which is then
// reached as its follower. False means no limit is left, and the caller handles the failure as an
// ordinary one.
bool signal_request_timed_out(const Value& signal) {
  std::vector<Value> candidates = sources_of(signal);
  candidates.push_back(signal);
  const TimeLimit* first = nullptr;
  for (const Value& s : candidates)
    if (const TimeLimit* l = limit_of(s); l && (!first || l->deadline < first->deadline)) first = l;
  if (!first) return false;
  // Copied out because abort_signal erases the limit that the pointer refers to.
  const Value timed_out = first->signal;
  abort_signal(timed_out, timeout_error());
  return true;
}

NativeResult signal_timeout_fired(const Value&, std::span<const Value> args) {
  if (args.empty() || !args[0].is_object()) return Value();
  const Value signal = args[0];
  TimeLimit* limit = limit_of(signal);
  // No limit means that the signal has aborted already or the tables were reset.
  if (!limit) return Value();
  // Requests under the signal carry the rest of the time themselves: the
  // signal aborts when one of them times out, or its timer runs again once
  // they have all ended.
  if (network_in_flight(signal) && now() < limit->deadline) {
    limit->deferred = true;
    return Value();
  }
  abort_signal(signal, timeout_error());
  return Value();
}

// Takes only the abort events of marked signals out of the shared queue and returns their targets
// in queue order; the other entries stay for their own consumers.
NativeResult take_abort_events(const Value&, std::span<const Value>) {
  std::vector<Value> signals;
  std::erase_if(host_event_queues().MSE_PENDING, [&](const TargetEvent& e) {
    if (e.name != "abort" || !get_member(e.target, "__abort_signal__").is_true()) return false;
    signals.push_back(e.target);
    return true;
  });
  return Value::array(std::move(signals));
}

// Listeners live on the target itself, in an array under a key made from the event type, such as
// "__listeners_abort". Adding the same listener twice keeps one entry, and a value that is not
// callable is ignored.
NativeResult target_add_listener(const Value& self, std::span<const Value> args) {
  const Value listener = args.size() > 1 ? args[1] : Value();
  if (!self.is_object() || !is_callable(listener)) return Value();
  const std::string key = "__listeners_" + (args.empty() ? Value() : args[0]).display_string();
  const Value list = get_member(self, key);
  if (!list.is_array()) {
    promise_set(self, key, Value::array({listener}));
    return Value();
  }
  auto items = list.array_data().borrow_mut();
  if (std::find(items->begin(), items->end(), listener) == items->end()) items->push_back(listener);
  return Value();
}

NativeResult target_remove_listener(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  const Value list = get_member(self, "__listeners_" + (args.empty() ? Value() : args[0]).display_string());
  if (!list.is_array()) return Value();
  const Value listener = args.size() > 1 ? args[1] : Value();
  auto items = list.array_data().borrow_mut();
  if (auto it = std::find(items->begin(), items->end(), listener); it != items->end()) items->erase(it);
  return Value();
}

// Handed out by reference so that the owner can install the hook. It is one per process, unlike
// the tables, which are per thread.
SignalAbortHook& signal_abort_hook() {
  static SignalAbortHook HOOK = nullptr;
  return HOOK;
}

TimerQueueHook& timer_queue_hook() {
  static TimerQueueHook HOOK = nullptr;
  return HOOK;
}

// Waiting steps are dropped without being run. Keys start again at 1, so a key from before the
// reset must not be used afterwards, as it could name a new step.
void reset_abort_signals() { tables() = AbortTables{}; }

}  // namespace core_js::vm
