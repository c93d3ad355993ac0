// IntersectionObserver and ResizeObserver: observer objects with their
// "__observed" and "__pending" slots, OBSERVER_QUEUE and RO_LIVE, the entries
// built at delivery from the layout rectangles, and the drain's observer step.
//
// Resize observers settle: a target is reported only when its size differs
// from the size last delivered for it (always after observe), and one drain
// delivers later rounds only for targets deeper than the shallowest target of
// the round before (Resize Observer 3.4.2 "gather active observations at
// depth"); what that leaves undelivered is reported by one console line.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/console.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/thread_tables.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;

// Values that are not DOM nodes all map to id 0, so every lookup by id in this code treats them as
// one and the same target.
NodeId target_id(const Value& v) { return v.kind() == value_access::ValueKind::Dom ? v.node_id() : NodeId{0}; }

// Heap identity of observers; every non-object shares one.
bool same_observer(const Value& a, const Value& b) {
  if (!a.is_object() || !b.is_object()) return a.is_object() == b.is_object();
  return a.strict_equals(b);
}

// Keeps the first position of an observer already in the list, so queueing it again neither
// duplicates it nor moves it back.
void push_unique(std::vector<Value>& list, const Value& observer) {
  for (const Value& v : list)
    if (same_observer(v, observer)) return;
  list.push_back(observer);
}

void remove_observer(std::vector<Value>& list, const Value& observer) {
  std::erase_if(list, [&](const Value& v) { return same_observer(v, observer); });
}

bool has_target(const std::vector<Value>& list, NodeId id) {
  return std::any_of(list.begin(), list.end(), [&](const Value& v) { return target_id(v) == id; });
}

std::string kind_of(const Value& observer) { return get_member(observer, "__kind").display_string(); }

// The size last delivered for each (resize observer, target).
struct DeliveredSize {
  Value observer;
  NodeId node;
  float width;
  float height;
};

std::vector<DeliveredSize>& delivered_sizes() {
  thread_local std::vector<DeliveredSize> SIZES;
  return SIZES;
}

// With a node, drops the one size stored for that pair; with nullopt, drops every size of the
// observer. A pair without a stored size counts as changed in size_differs, so forgetting is what
// forces the next report.
void forget_size(const Value& observer, std::optional<NodeId> node) {
  std::erase_if(delivered_sizes(), [&](const DeliveredSize& d) {
    return same_observer(d.observer, observer) && (!node || d.node == *node);
  });
}

// The state of the drain that is running (nested drains share the outermost).
struct DrainState {
  // Counts begin calls not yet matched by an end. Zero means no drain is running, and then no
  // delivery is noted.
  int nesting = 0;
  // (observer, target, rounds delivered in this drain).
  struct Delivery {
    Value observer;
    NodeId node;
    std::size_t rounds;
  };
  std::vector<Delivery> deliveries;
  // The shallowest depth delivered in each round (index 0 is round 1).
  std::vector<std::size_t> shallowest;
  // Set when the depth rule or the round bound holds back a changed target; end_observer_drain
  // turns it into the console line.
  bool skipped = false;
};

DrainState& drain_state() {
  thread_local DrainState STATE;
  return STATE;
}

// A round bound besides the depth rule, so that no drain runs long even on a
// very deep tree.
constexpr std::size_t MAX_RESIZE_ROUNDS = 32;

// Counts the ancestors of a node: a root has depth 0, its child 1. Values that are not nodes and
// nodes the document no longer contains also give 0, so they can never pass the "deeper than" test
// for a second round.
std::size_t tree_depth(const Value& target) {
  if (target.kind() != value_access::ValueKind::Dom) return 0;
  auto doc = target.doc().handle().borrow();
  if (!doc->contains(target.node_id())) return 0;
  std::size_t depth = 0;
  std::optional<NodeId> at = doc->node(target.node_id()).parent;
  // The bound by document size ends the walk even if the parent links were to form a cycle.
  while (at && depth <= doc->size()) {
    ++depth;
    at = doc->node(*at).parent;
  }
  return depth;
}

// Whether a resize entry for (observer, target) may go out in this drain, and
// the round it belongs to.
std::optional<std::size_t> resize_round(const Value& observer, const Value& target) {
  DrainState& s = drain_state();
  std::size_t rounds = 0;
  for (const auto& d : s.deliveries)
    if (same_observer(d.observer, observer) && d.node == target_id(target)) rounds = d.rounds;
  // A pair not yet delivered in this drain always belongs to round 0, whatever its depth.
  if (rounds == 0) return 0;
  if (rounds >= MAX_RESIZE_ROUNDS || rounds > s.shallowest.size()) return std::nullopt;
  // Example: round 0 delivered targets at depths 3 and 5, so shallowest[0] is 3. If both change
  // again, the one at depth 3 is refused and the one at depth 5 goes out in round 1. That sets
  // shallowest[1] to 5, so a third change of the same target is refused too. The required depth
  // grows with each round, which is what makes the drain end.
  if (tree_depth(target) <= s.shallowest[rounds - 1]) return std::nullopt;
  return rounds;
}

// Stores round + 1 because the field counts rounds delivered, while the round itself is a
// zero-based index into shallowest. Call it only after resize_round has accepted the pair and with
// the round that it returned.
void note_resize_delivery(const Value& observer, const Value& target, std::size_t round) {
  DrainState& s = drain_state();
  if (s.nesting == 0) return;
  bool found = false;
  for (auto& d : s.deliveries)
    if (same_observer(d.observer, observer) && d.node == target_id(target)) d.rounds = round + 1, found = true;
  if (!found) s.deliveries.push_back({observer, target_id(target), round + 1});
  // New slots start at the largest value so that the first min takes the depth of the target:
  // delivering depth 3 in round 0 turns an empty list into [max] and then [3].
  if (s.shallowest.size() <= round) s.shallowest.resize(round + 1, std::numeric_limits<std::size_t>::max());
  s.shallowest[round] = std::min(s.shallowest[round], tree_depth(target));
}

// The rectangle size of a target for the size comparison.
std::pair<float, float> target_size(const Value& target) {
  // The layout must be refreshed before the rectangles are read, otherwise the comparison would
  // use sizes from before the latest changes.
  refresh_layout();
  const auto& rects = page_registries().LAYOUT_RECTS;
  auto it = rects.find(target_id(target));
  // A target without a rectangle measures 0 by 0, so losing its box is reported as a change of
  // size.
  if (it == rects.end()) return {0, 0};
  return {it->second.width, it->second.height};
}

// True when the size differs from the last one delivered (or none was).
bool size_differs(const Value& observer, const Value& target, std::pair<float, float> size) {
  for (const DeliveredSize& d : delivered_sizes())
    if (same_observer(d.observer, observer) && d.node == target_id(target))
      return d.width != size.first || d.height != size.second;
  return true;
}

// Updates the stored size in place, keeping at most one record for each pair; size_differs relies
// on this, as it stops at the first match.
void record_size(const Value& observer, const Value& target, std::pair<float, float> size) {
  for (DeliveredSize& d : delivered_sizes()) {
    if (!same_observer(d.observer, observer) || d.node != target_id(target)) continue;
    d.width = size.first;
    d.height = size.second;
    return;
  }
  delivered_sizes().push_back({observer, target_id(target), size.first, size.second});
}

// Swaps the pending list out and leaves an empty one in the slot. Callers then walk their own
// copy, and targets observed meanwhile collect in the slot for a later delivery.
std::vector<Value> take_pending(const Value& observer) {
  std::vector<Value> out;
  const Value pending = observer_array(observer, "__pending");
  out.swap(*pending.array_data().borrow_mut());
  return out;
}

// ---------------------------------------------------------------------------
// Natives

NativeResult observer_observe(const Value& self, std::span<const Value> args) {
  const Value target = args.empty() ? Value() : args[0];
  const NodeId id = target_id(target);
  for (std::string_view slot : {"__observed", "__pending"}) {
    const Value list = observer_array(self, slot);
    auto items = list.array_data().borrow_mut();
    // The two lists are checked separately: a target that is already observed but no longer
    // pending is made pending again, so observing it once more gives another entry.
    if (!has_target(*items, id)) items->push_back(target);
  }
  auto& r = page_registries();
  if (kind_of(self) == "ro") {
    push_unique(r.RO_LIVE, self);
    // Without a stored size, even an unchanged target passes the size test, which gives the report
    // that follows each observe.
    forget_size(self, id);
  }
  push_unique(r.OBSERVER_QUEUE, self);
  return Value();
}

// Leaves the observer in OBSERVER_QUEUE and RO_LIVE even when its last target goes. This does no
// harm, since delivery stops at an empty entry list and queue_resize_observers skips observers
// without targets.
NativeResult observer_unobserve(const Value& self, std::span<const Value> args) {
  const NodeId id = target_id(args.empty() ? Value() : args[0]);
  for (std::string_view slot : {"__observed", "__pending"}) {
    const Value list = observer_array(self, slot);
    std::erase_if(*list.array_data().borrow_mut(), [&](const Value& v) { return target_id(v) == id; });
  }
  forget_size(self, id);
  return Value();
}

NativeResult observer_disconnect(const Value& self, std::span<const Value>) {
  for (std::string_view slot : {"__observed", "__pending"}) observer_array(self, slot).array_data().borrow_mut()->clear();
  auto& r = page_registries();
  remove_observer(r.OBSERVER_QUEUE, self);
  remove_observer(r.RO_LIVE, self);
  forget_size(self, std::nullopt);
  return Value();
}

// Hands out the pending entries at once, without the callback. Resize targets go through the same
// size test as in the drain but not the depth rule, and their sizes are recorded, so the drain
// won't report the same size again.
NativeResult observer_take_records(const Value& self, std::span<const Value>) {
  const std::string kind = kind_of(self);
  std::vector<Value> entries;
  for (const Value& target : take_pending(self)) {
    if (kind == "ro") {
      const auto size = target_size(target);
      if (!size_differs(self, target, size)) continue;
      record_size(self, target, size);
    }
    entries.push_back(observer_entry(kind, target));
  }
  return Value::array(std::move(entries));
}

// "10" -> "10px"; "5%" and "5px" stay.
std::string margin_piece(std::string_view piece) {
  if (piece.ends_with("%") || piece.ends_with("px")) return std::string(piece);
  return std::string(piece) + "px";
}

// Expands one to four margins in the CSS order top, right, bottom, left. Example: "10 5%" splits
// into two pieces, the first for top and bottom and the second for right and left, giving "10px 5%
// 10px 5%". With no pieces all four are "0px", and pieces after the fourth are ignored.
std::string root_margin(const Value& options) {
  const Value raw = get_member(options, "rootMargin");
  const std::string text = raw.is_undefined() ? std::string("0px") : raw.display_string();
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  auto space = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    // The pieces are views into text, so text has to outlive them and must not change until the
    // result is built.
    if (i > start) pieces.emplace_back(text.data() + start, i - start);
  }
  std::string_view top = "0px", right = "0px", bottom = "0px", left = "0px";
  switch (pieces.size()) {
    case 0: break;
    case 1: top = right = bottom = left = pieces[0]; break;
    case 2: top = bottom = pieces[0], right = left = pieces[1]; break;
    case 3: top = pieces[0], right = left = pieces[1], bottom = pieces[2]; break;
    default: top = pieces[0], right = pieces[1], bottom = pieces[2], left = pieces[3]; break;
  }
  return margin_piece(top) + " " + margin_piece(right) + " " + margin_piece(bottom) + " " + margin_piece(left);
}

// Accepts a single number or an array and returns a sorted list that is never empty. Example:
// [0.5, NaN, 0] becomes [0, 0.5], and a list with no finite number becomes [0].
Value thresholds(const Value& options) {
  const Value raw = get_member(options, "threshold");
  std::vector<double> values;
  if (raw.is_undefined()) {
    values = {0};
  } else if (raw.is_array()) {
    for (const Value& v : *raw.array_data().borrow()) values.push_back(v.to_number());
    if (values.empty()) return Value::array({Value::number(0)});
  } else {
    values.push_back(raw.to_number());
  }
  // Must come before the sort, because NaN has no consistent order and would break the comparison
  // that sorting relies on.
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) values = {0};
  std::stable_sort(values.begin(), values.end());
  std::vector<Value> out;
  for (double v : values) out.push_back(Value::number(v));
  return Value::array(std::move(out));
}

BorrowedPairs observer_methods() {
  return {{"observe", Value::native(&observer_observe)},
          {"unobserve", Value::native(&observer_unobserve)},
          {"disconnect", Value::native(&observer_disconnect)},
          {"takeRecords", Value::native(&observer_take_records)}};
}

}  // namespace

// The observer is a plain object that carries its callback, kind and methods as properties. The
// "__observed" and "__pending" arrays are not made here; observer_array adds them on first use.
NativeResult intersection_observer_ctor(const Value&, std::span<const Value> args) {
  const Value options = args.size() > 1 ? args[1] : Value();
  const Value root = get_member(options, "root");
  BorrowedPairs props{{"__cb__", args.empty() ? Value() : args[0]},
                      {"__kind", Value::string("io")},
                      {"root", root.is_undefined() ? Value::null() : root},
                      {"rootMargin", Value::string(root_margin(options))},
                      {"thresholds", thresholds(options)}};
  for (auto& m : observer_methods()) props.push_back(std::move(m));
  return make_object(std::move(props));
}

NativeResult resize_observer_ctor(const Value&, std::span<const Value> args) {
  BorrowedPairs props{{"__cb__", args.empty() ? Value() : args[0]}, {"__kind", Value::string("ro")}};
  for (auto& m : observer_methods()) props.push_back(std::move(m));
  return make_object(std::move(props));
}

// Returns the array in the slot, creating and storing one if the slot is missing or holds
// something else. For a self that is not an object the array is not stored anywhere, so changes to
// it are lost.
Value observer_array(const Value& observer, std::string_view slot) {
  if (!observer.is_object()) return Value::array({});
  if (auto v = obj_get(observer, slot); v && v->is_array()) return *v;
  Value fresh = Value::array({});
  obj_set(*observer.props().borrow_mut(), slot, fresh);
  return fresh;
}

// Reads the rectangle at the time of the call, so an entry shows the layout at delivery rather
// than at queueing. Intersection entries involve no geometry test: every target is reported as
// fully intersecting.
Value observer_entry(std::string_view kind, const Value& target) {
  refresh_layout();
  LayoutRect rect;
  const auto& rects = page_registries().LAYOUT_RECTS;
  if (auto it = rects.find(target_id(target)); it != rects.end()) rect = it->second;
  const Value box = rect_object(rect.x, rect.y, rect.width, rect.height);
  if (kind == "ro")
    return make_object(BorrowedPairs{{"target", target},
                                     {"contentRect", box},
                                     {"borderBoxSize", resize_box_size(box)},
                                     {"contentBoxSize", resize_box_size(box)}});
  return make_object(BorrowedPairs{{"target", target},
                                   {"isIntersecting", Value::boolean(true)},
                                   {"intersectionRatio", Value::number(1)},
                                   {"boundingClientRect", box},
                                   {"intersectionRect", box},
                                   {"rootBounds", Value::null()},
                                   {"time", Value::number(0)}});
}

// Gives a one-element array, with the width as inline size and the height as block size, which
// matches horizontal text.
Value resize_box_size(const Value& rect) {
  return Value::array({make_object(
      BorrowedPairs{{"inlineSize", get_member(rect, "width")}, {"blockSize", get_member(rect, "height")}})});
}

// Compares each observed target with the rectangles passed in, not with those in the registry, and
// queues the observers that have something to report. Example: a target last delivered at 100 by
// 50 that is absent from the new table counts as 0 by 0 and becomes pending.
void queue_resize_observers(const LayoutRects& incoming) {
  auto& r = page_registries();
  // A copy, so the walk doesn't depend on RO_LIVE staying unchanged.
  const std::vector<Value> live = r.RO_LIVE;
  for (const Value& observer : live) {
    if (kind_of(observer) != "ro") continue;
    const Value observed = observer_array(observer, "__observed");
    const std::vector<Value> targets = *observed.array_data().borrow();
    if (targets.empty()) continue;
    const Value pending = observer_array(observer, "__pending");
    {
      auto list = pending.array_data().borrow_mut();
      for (const Value& t : targets) {
        const auto it = incoming.find(target_id(t));
        const std::pair<float, float> size =
            it == incoming.end() ? std::pair<float, float>{0, 0} : std::pair{it->second.width, it->second.height};
        if (size_differs(observer, t, size) && !has_target(*list, target_id(t))) list->push_back(t);
      }
      // The list may also hold targets left from earlier, so an observer with older pending
      // targets is queued even if no size differs now.
      if (list->empty()) continue;
    }
    push_unique(r.OBSERVER_QUEUE, observer);
  }
}

// Handles one observer per call: takes it off the queue, turns its pending targets into entries
// and calls its callback once with all of them. The caller has to repeat this to empty the queue.
void deliver_observer(Vm& vm, std::span<const Op> ops) {
  auto& queue = page_registries().OBSERVER_QUEUE;
  if (queue.empty()) return;
  const Value observer = std::move(queue.front());
  // Removed before the callback runs, so that an observe call made inside it can queue the same
  // observer again.
  queue.erase(queue.begin());
  const std::string kind = kind_of(observer);
  std::vector<NodeId> observed;
  for (const Value& t : *observer_array(observer, "__observed").array_data().borrow()) observed.push_back(target_id(t));
  std::vector<Value> entries;
  for (const Value& t : take_pending(observer)) {
    // Only targets still observed at this moment get an entry.
    if (std::find(observed.begin(), observed.end(), target_id(t)) == observed.end()) continue;
    if (kind == "ro") {
      const auto size = target_size(t);
      // The size is measured afresh, so a target that went from 100 to 120 and back to 100 since
      // its last delivery yields nothing.
      if (!size_differs(observer, t, size)) continue;
      const std::optional<std::size_t> round = resize_round(observer, t);
      if (!round) {
        // The target has left the pending list but its new size is not recorded, so it still
        // differs and the next queue_resize_observers call can make it pending again.
        drain_state().skipped = true;
        continue;
      }
      // Recorded before the callback runs, so that a resize made by the callback is compared with
      // the size it was just given.
      record_size(observer, t, size);
      note_resize_delivery(observer, t, *round);
    }
    entries.push_back(observer_entry(kind, t));
  }
  if (entries.empty()) return;
  const Value callback = get_member(observer, "__cb__");
  // Entries for a callback that can't be called are dropped, yet their sizes stay recorded.
  if (!is_plain_callable(callback)) return;
  const Value args[] = {Value::array(std::move(entries)), observer};
  (void)vm.call(ops, callback, observer, args);
}

void begin_observer_drain() {
  DrainState& s = drain_state();
  // Only the outermost begin resets the state; a nested drain must keep the rounds counted so far,
  // or the depth rule would start afresh.
  if (s.nesting++ > 0) return;
  s.deliveries.clear();
  s.shallowest.clear();
  s.skipped = false;
}

void end_observer_drain() {
  DrainState& s = drain_state();
  // An end without a begin is ignored, so the count can't go below zero. With two nested drains
  // the inner end lowers it from 2 to 1 and returns, and the outer one reports and clears.
  if (s.nesting == 0 || --s.nesting > 0) return;
  if (s.skipped) push_console_line(4, "ResizeObserver loop completed with undelivered notifications");
  s.skipped = false;
  s.deliveries.clear();
  s.shallowest.clear();
}

// Touching both constructs these thread-locals now. Thread-locals are destroyed in reverse order
// of construction, so the point of this call decides when the Values they hold are released at
// thread exit.
void ensure_observer_sizes() {
  (void)delivered_sizes();
  (void)drain_state();
}

// Leaves nesting alone, so that a drain still running can match its end calls. The observer lists
// in the page registries are not touched here.
void reset_observers() {
  delivered_sizes().clear();
  DrainState& s = drain_state();
  s.deliveries.clear();
  s.shallowest.clear();
  s.skipped = false;
}

}  // namespace core_js::vm
