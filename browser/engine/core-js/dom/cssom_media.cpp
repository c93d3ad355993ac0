// The media state the media members read (duration, buffered ranges, frame
// size) and the TimeRanges objects they hand out.
#include <cmath>

#include "core_js/dom/cssom.h"
#include "core_js/host/event_queues.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm {

double media_duration(const core_dom::Document& doc, core_dom::NodeId node) {
  auto d = dom_expando(doc.doc_id(), node, "__mt_duration");
  if (!d) return 0;
  const double n = d->to_number();
  return std::isfinite(n) ? n : 0;
}

std::vector<std::pair<double, double>> media_buffered(const core_dom::Document&, core_dom::NodeId) { return {}; }

std::pair<double, double> media_video_size(const core_dom::Document&, core_dom::NodeId) { return {0, 0}; }

}  // namespace core_js::vm

namespace core_js::mse {

namespace {

using vm::NativeResult;
using vm::Value;

// The bound of range i of a TimeRanges `this` (start when `end` is false).
NativeResult range_bound(const Value& self, std::span<const Value> args, bool end) {
  const Value ranges = vm::get_member(self, "__ranges__");
  const double i = args.empty() ? std::nan("") : args[0].to_number();
  if (!ranges.is_array() || !(i >= 0)) return Value::number(0);
  const auto list = ranges.array_data().borrow();
  const auto at = static_cast<std::size_t>(std::trunc(i));
  if (std::trunc(i) >= static_cast<double>(list->size())) return Value::number(0);
  const Value& pair = (*list)[at];
  if (!pair.is_array()) return Value::number(0);
  const auto bounds = pair.array_data().borrow();
  return bounds->size() > 1 ? (*bounds)[end ? 1 : 0] : Value::number(0);
}

NativeResult range_start(const Value& self, std::span<const Value> args) { return range_bound(self, args, false); }
NativeResult range_end(const Value& self, std::span<const Value> args) { return range_bound(self, args, true); }

}  // namespace

Value make_time_ranges(const std::vector<std::pair<double, double>>& ranges) {
  std::vector<Value> list;
  for (auto [start, end] : ranges) list.push_back(Value::array({Value::number(start), Value::number(end)}));
  const double length = static_cast<double>(list.size());
  return vm::make_object(vm::BorrowedPairs{{"length", Value::number(length)},
                                           {"start", Value::native(&range_start)},
                                           {"end", Value::native(&range_end)},
                                           {"__ranges__", Value::array(std::move(list))}});
}

}  // namespace core_js::mse
