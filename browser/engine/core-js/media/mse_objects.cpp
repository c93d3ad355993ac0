// The script objects of Media Source Extensions: `MediaSource`, SourceBuffer
// and TimeRanges, their natives, the object URLs, attachment through `src` and
// the hook the event loop runs before each MSE event.
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/builtins/bytes.h"
#include "core_js/host/event_queues.h"
#include "core_js/media/media_source.h"

namespace core_js::mse {

namespace {

using vm::BorrowedPairs;

// Feeds the numbers of object URLs given to things other than a MediaSource. It is kept per
// thread, and reset_for_new_document puts it back to 0.
thread_local std::uint64_t OPAQUE_URL_ID = 0;

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Lets the natives be called with a `this` or argument of whatever type: a non-object gives
// nullopt, so callers handle it through the same path as a missing property.
std::optional<Value> own(const Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  return vm::obj_get(v, key);
}

// ToNumber of an own property; a missing one reads as undefined (NaN).
double own_number(const Value& v, std::string_view key) {
  auto p = own(v, key);
  return p ? p->to_number() : std::nan("");
}

// A missing property counts as false, so an object without `updating` passes the busy checks.
bool own_truthy(const Value& v, std::string_view key) {
  auto p = own(v, key);
  return p && p->truthy();
}

// Natives report failure by returning this; nothing is thrown in C++, so the caller has to return
// the result for the script to see the error.
NativeResult throw_error(std::string_view kind, std::string_view message) {
  return std::unexpected(vm::error_of(kind, message));
}

// Only appends to the pending list. The listeners run later, when the event loop takes the entry,
// so script that is still running after the native call sees its effects before the events.
void queue(const Value& target, std::string_view type) {
  vm::host_event_queues().MSE_PENDING.push_back(vm::TargetEvent{target, std::string(type)});
}

// The order matters: prepare_fire clears `updating` only at "updateend", so listeners of the first
// two events still find the buffer busy.
void queue_update(const Value& target) {
  queue(target, "updatestart");
  queue(target, "update");
  queue(target, "updateend");
}

// ToNumber converted to an unsigned index: truncation, NaN and negatives 0,
// saturating above.
std::size_t to_index(double n) {
  // Written as a negated comparison so that NaN, which compares false with everything, also lands
  // on 0.
  if (!(n > 0)) return 0;
  // As a double this literal is 2^64, the first value that no longer fits; converting it or
  // anything larger to an integer would be undefined behaviour.
  if (n >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(n);
}

// Finds the native state behind a SourceBuffer object through the two indexes stored on it. Both
// are checked because script can change them and the registry can be cleared under a live object.
// The pointer aims into the registry and must not be kept once that is cleared.
SbRecord* record_of(const Value& self) {
  auto ix = sb_index_of(self);
  if (!ix || ix->first >= registry().size()) return nullptr;
  auto& buffers = registry()[ix->first].buffers;
  return ix->second < buffers.size() ? &buffers[ix->second] : nullptr;
}

// The lists are ordinary script properties, so one that was replaced by a non-array is skipped.
void push_if_array(const Value& self, std::string_view key, const Value& item) {
  auto list = own(self, key);
  if (list && list->is_array()) list->array_data().borrow_mut()->push_back(item);
}

// ---------------------------------------------------------------------------
// TimeRanges

NativeResult range_bound(const Value& self, std::span<const Value> args, std::size_t which) {
  // The list holds start and end alternately, and `which` picks 0 for start or 1 for end. For
  // ranges 0–5 and 7–9 the list is 0, 5, 7, 9, and end(1) reads slot 2 * 1 + 1 = 3, giving 9. An
  // index past the last range yields undefined, not an error.
  auto ranges = own(self, "__ranges");
  if (!ranges || !ranges->is_array()) return Value::undefined();
  const std::size_t i = to_index(arg(args, 0).to_number());
  const auto list = ranges->array_data().borrow();
  // Keeps 2 * i + which from wrapping. With a 64-bit size, an index of 2^63 would otherwise double
  // to 0 and return the first range's bound.
  if (i > (std::numeric_limits<std::size_t>::max() - which) / 2) return Value::undefined();
  const std::size_t at = 2 * i + which;
  return at < list->size() ? (*list)[at] : Value::undefined();
}

NativeResult range_start(const Value& self, std::span<const Value> args) { return range_bound(self, args, 0); }
NativeResult range_end(const Value& self, std::span<const Value> args) { return range_bound(self, args, 1); }

// ---------------------------------------------------------------------------
// Listeners

NativeResult add_listener(const Value& self, std::span<const Value> args) {
  // Listeners live on the object itself, in one array per event type, so "updateend" is kept under
  // `__listeners_updateend`. MediaSource and SourceBuffer share this native.
  const std::string key = "__listeners_" + arg(args, 0).display_string();
  const Value listener = arg(args, 1);
  auto list = own(self, key);
  // Duplicates are kept: a function added twice has two entries, and remove_listener drops both at
  // once.
  if (list && list->is_array()) list->array_data().borrow_mut()->push_back(listener);
  else set_prop(self, key, Value::array({listener}));
  return Value::undefined();
}

// Primitives never match, not even equal ones, so removing with a missing or primitive listener
// leaves the list as it was. Other kinds are compared with strict equality.
bool same_reference(const Value& a, const Value& b) {
  using value_access::ValueKind;
  switch (a.kind()) {
    case ValueKind::Number:
    case ValueKind::BigInt:
    case ValueKind::Symbol:
    case ValueKind::Str:
    case ValueKind::Bool:
    case ValueKind::Null:
    case ValueKind::Undefined:
      return false;
    default:
      return a.strict_equals(b);
  }
}

NativeResult remove_listener(const Value& self, std::span<const Value> args) {
  auto list = own(self, "__listeners_" + arg(args, 0).display_string());
  const Value listener = arg(args, 1);
  if (list && list->is_array())
    std::erase_if(*list->array_data().borrow_mut(), [&](const Value& entry) { return same_reference(entry, listener); });
  return Value::undefined();
}

// ---------------------------------------------------------------------------
// SourceBuffer

NativeResult append_buffer(const Value& self, std::span<const Value> args) {
  // The checks come before the first write, so a refused append leaves the stored bytes, the
  // settings and `updating` unchanged and queues no events.
  if (own_truthy(self, "updating")) return throw_error("InvalidStateError", "appendBuffer while updating");
  auto data = bytes::bytes_of(arg(args, 0));
  if (!data) return throw_error("TypeError", "appendBuffer: not a buffer");
  SbRecord* record = record_of(self);
  if (!record) return throw_error("InvalidStateError", "not a SourceBuffer");
  // Compares against the room left instead of adding the sizes, which could overflow. The min
  // keeps the subtraction from wrapping when the record already holds more than the limit: the
  // room is then 0, and only an empty append gets through.
  if (data->size() > SOURCE_BUFFER_LIMIT - std::min(record->bytes.size(), SOURCE_BUFFER_LIMIT))
    return throw_error("QuotaExceededError", "appendBuffer: SourceBuffer is full");
  // The property is in seconds while the record takes a thousandth of that as its unit, so 2.5
  // becomes 2500. The window bounds below are handed over unscaled.
  const double offset = own_number(self, "timestampOffset") * 1000;
  const double window_start = own_number(self, "appendWindowStart");
  const double window_end = own_number(self, "appendWindowEnd");
  // The settings are copied before ingest, which receives nothing but the bytes. Script may change
  // the properties between appends, so they are read anew here.
  record->timestamp_offset = offset;
  record->append_window_start = window_start;
  // A missing or non-numeric end means no upper bound.
  record->append_window_end = std::isnan(window_end) ? std::numeric_limits<double>::infinity() : window_end;
  record->ingest(*data);
  // The bytes are already ingested at this point, yet the buffer stays busy until prepare_fire
  // handles the queued "updateend". A second appendBuffer or remove before then fails with
  // InvalidStateError, unless abort clears the flag.
  set_prop(self, "updating", Value::boolean(true));
  queue_update(self);
  return Value::undefined();
}

NativeResult remove(const Value& self, std::span<const Value> args) {
  if (own_truthy(self, "updating")) return throw_error("InvalidStateError", "remove while updating");
  const double s = arg(args, 0).to_number();
  const double e = arg(args, 1).to_number();
  // The negated form also rejects NaN in either argument. The end may be infinite, so remove(0,
  // Infinity) is valid, while an empty range such as remove(3, 3) is not.
  if (!(std::isfinite(s) && s >= 0 && e > s)) return throw_error("TypeError", "remove: invalid range");
  // Without a record there is nothing to cut, but the update events are still queued; appendBuffer
  // throws in the same case.
  if (SbRecord* record = record_of(self)) record->remove_range(s, e);
  set_prop(self, "updating", Value::boolean(true));
  queue_update(self);
  return Value::undefined();
}

// Appends and removals do their work inside the call, so there is no running operation to stop.
// Stored data is kept, and update events already queued stay in the queue.
NativeResult abort(const Value& self, std::span<const Value>) {
  set_prop(self, "updating", Value::boolean(false));
  return Value::undefined();
}

NativeResult change_type(const Value& self, std::span<const Value> args) {
  const std::string type = arg(args, 0).display_string();
  // Checked before the record is touched, so an unsupported type leaves the previous one in force.
  if (!type_supported(type)) return throw_error("NotSupportedError", "changeType: unsupported type " + quoted_type(type));
  if (SbRecord* record = record_of(self)) record->mime = type;
  return Value::undefined();
}

// The script object carries only the two indexes that record_of needs; the media bytes stay in the
// registry. `buffered` is a snapshot, replaced by prepare_fire and not updated in between.
Value make_source_buffer(std::size_t id, std::size_t index) {
  return vm::make_object(BorrowedPairs{{"__mse_id", Value::number(static_cast<double>(id))},
                                       {"__sb_ix", Value::number(static_cast<double>(index))},
                                       {"updating", Value::boolean(false)},
                                       {"mode", Value::string("segments")},
                                       {"timestampOffset", Value::number(0)},
                                       {"appendWindowStart", Value::number(0)},
                                       {"appendWindowEnd", Value::number(std::numeric_limits<double>::infinity())},
                                       {"buffered", make_time_ranges({})},
                                       {"appendBuffer", Value::native(&append_buffer)},
                                       {"abort", Value::native(&abort)},
                                       {"changeType", Value::native(&change_type)},
                                       {"remove", Value::native(&remove)},
                                       {"addEventListener", Value::native(&add_listener)},
                                       {"removeEventListener", Value::native(&remove_listener)}});
}

// ---------------------------------------------------------------------------
// MediaSource

std::string ready_state_text(const Value& self) {
  // A missing state reads as the text "undefined", which differs from "open", so the methods gated
  // on that state refuse.
  auto state = own(self, "readyState");
  return state ? state->display_string() : std::string("undefined");
}

NativeResult add_source_buffer(const Value& self, std::span<const Value> args) {
  const std::string type = arg(args, 0).display_string();
  // The order of the checks decides which error script sees: an unsupported type on a closed
  // source reports NotSupportedError, not InvalidStateError.
  if (type.empty()) return throw_error("TypeError", "addSourceBuffer: empty type");
  if (!type_supported(type))
    return throw_error("NotSupportedError", "addSourceBuffer: unsupported type " + quoted_type(type));
  if (ready_state_text(self) != "open") return throw_error("InvalidStateError", "addSourceBuffer: MediaSource is not open");
  auto id = mse_id_of(self);
  if (!id) return throw_error("InvalidStateError", "not a MediaSource");
  std::size_t index = 0;
  // The id can lie past the registry when the object outlived a reset. No record is made then and
  // the index stays 0.
  if (*id < registry().size()) {
    auto& buffers = registry()[*id].buffers;
    // Taken before the push, so it is the position the new record is about to get. Records have to
    // keep their positions, since the script objects refer to them by number.
    index = buffers.size();
    SbRecord record;
    record.mime = type;
    buffers.push_back(std::move(record));
  }
  const Value buffer = make_source_buffer(*id, index);
  push_if_array(self, "sourceBuffers", buffer);
  push_if_array(self, "activeSourceBuffers", buffer);
  return buffer;
}

NativeResult end_of_stream(const Value& self, std::span<const Value>) {
  if (ready_state_text(self) != "open") return throw_error("InvalidStateError", "endOfStream: MediaSource is not open");
  // The state changes at once, so a second endOfStream in the same script fails even though
  // "sourceended" has not fired yet.
  set_prop(self, "readyState", Value::string("ended"));
  if (auto id = mse_id_of(self)) {
    const double end = end_of_stream_duration(*id);
    // A computed end of 0 or less leaves `duration` as it was, which is NaN on a source where
    // script has not set it.
    if (end > 0) set_prop(self, "duration", Value::number(end));
  }
  queue(self, "sourceended");
  return Value::undefined();
}

NativeResult media_source_ctor(const Value&, std::span<const Value>) {
  // The id is the position the record gets from the push_back below, so nothing may register
  // another source between the two.
  const std::size_t id = registry().size();
  const Value object = vm::make_object(BorrowedPairs{{"__mse_id", Value::number(static_cast<double>(id))},
                                                     {"readyState", Value::string("closed")},
                                                     {"duration", Value::number(std::nan(""))},
                                                     {"sourceBuffers", Value::array({})},
                                                     {"activeSourceBuffers", Value::array({})},
                                                     {"addSourceBuffer", Value::native(&add_source_buffer)},
                                                     {"endOfStream", Value::native(&end_of_stream)},
                                                     {"addEventListener", Value::native(&add_listener)},
                                                     {"removeEventListener", Value::native(&remove_listener)}});
  // The record keeps the object so that notify_media_src_set can get from a URL back to the object
  // whose state and listeners it needs.
  registry().push_back(MsRecord{{}, {}, object});
  return object;
}

// Uses the same test as addSourceBuffer, so a type accepted here is not refused there as
// unsupported.
NativeResult is_type_supported(const Value&, std::span<const Value> args) {
  return Value::boolean(type_supported(arg(args, 0).display_string()));
}

NativeResult revoke_object_url(const Value&, std::span<const Value>) { return Value::undefined(); }

// ---------------------------------------------------------------------------
// Types

bool vp_codec(std::string_view c) {
  return c == "vp8" || c == "vp9" || (c.size() >= 4 && (c.starts_with("vp09") || c.starts_with("vp08")));
}

// Empty pieces are kept, so "a,,b" gives three, and there is always at least one, which lets
// type_supported read pieces[0] unchecked. The pieces are views into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(sep, at)) != std::string_view::npos; at = hit + 1) out.push_back(s.substr(at, hit - at));
  out.push_back(s.substr(at));
  return out;
}

}  // namespace

bool type_supported(std::string_view type) {
  // Held in a named string because the pieces and codecs below are views into it. Lower-casing
  // makes the whole comparison case-insensitive.
  const std::string text = core_base::to_ascii_lower(core_base::trim_white_space(type));
  const auto pieces = split(text, ';');
  const std::string_view container = core_base::trim_white_space(pieces[0]);
  std::vector<std::string_view> codecs;
  bool has_codecs = false;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view p = core_base::trim_white_space(pieces[i]);
    // Parameters other than codecs are ignored; 7 is the length of "codecs=".
    if (p.size() < 7 || !p.starts_with("codecs=")) continue;
    has_codecs = true;
    std::string_view value = p.substr(7);
    while (!value.empty() && (value.front() == '\'' || value.front() == '"')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\'' || value.back() == '"')) value.remove_suffix(1);
    // An empty codecs value still adds one empty entry, which matches no codec, so the type is
    // refused. The value "vp9, opus" gives two entries, trimmed of the space.
    for (std::string_view item : split(value, ',')) codecs.push_back(core_base::trim_white_space(item));
  }
  if (container == "video/mp4") {
    // MP4 has to name its codecs, and only the VP8 and VP9 names pass; Opus is accepted in WebM
    // alone.
    if (!has_codecs) return false;
    return std::all_of(codecs.begin(), codecs.end(), vp_codec);
  }
  // all_of is true for an empty list, so a bare "video/webm" counts as supported.
  if (container == "video/webm" || container == "audio/webm")
    return std::all_of(codecs.begin(), codecs.end(), [](std::string_view c) { return vp_codec(c) || c == "opus"; });
  return false;
}

std::string quoted_type(std::string_view type) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  // Read as unsigned so that bytes from 0x80 up are not negative and taken for control characters;
  // they are copied as they are, which keeps UTF-8 text intact.
  for (unsigned char c : type) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += HEX[c >> 4];
          out += HEX[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// SourceBuffer objects carry `__mse_id` too, so a result does not prove that the object is a
// MediaSource; sb_index_of also asks for `__sb_ix`.
std::optional<std::size_t> mse_id_of(const Value& v) {
  auto id = own(v, "__mse_id");
  if (!id || !id->is_number()) return std::nullopt;
  return to_index(id->as_number());
}

std::optional<std::pair<std::size_t, std::size_t>> sb_index_of(const Value& v) {
  auto id = mse_id_of(v);
  auto ix = own(v, "__sb_ix");
  if (!id || !ix || !ix->is_number()) return std::nullopt;
  return std::pair{*id, to_index(ix->as_number())};
}

// Lays the ranges out flat, in the order range_bound computes its slots from. The result is a copy
// and does not follow later changes to the buffer.
Value make_time_ranges(const Ranges& ranges) {
  std::vector<Value> flat;
  flat.reserve(ranges.size() * 2);
  for (const auto& [start, end] : ranges) {
    flat.push_back(Value::number(start));
    flat.push_back(Value::number(end));
  }
  return vm::make_object(BorrowedPairs{{"length", Value::number(static_cast<double>(ranges.size()))},
                                       {"__ranges", Value::array(std::move(flat))},
                                       {"start", Value::native(&range_start)},
                                       {"end", Value::native(&range_end)}});
}

void set_prop(const Value& target, std::string_view key, Value value) {
  if (!target.is_object()) return;
  auto list = target.props().borrow_mut();
  vm::obj_set(*list, key, std::move(value));
}

Value media_source_global() {
  return vm::make_object(BorrowedPairs{{"__construct__", Value::native(&media_source_ctor)},
                                       {"isTypeSupported", Value::native(&is_type_supported)}});
}

// A MediaSource gets its registry position in the URL, and the text is saved in its record for
// notify_media_src_set to match; asking again gives the same URL. Other values get a fresh number
// and nothing is stored for them.
NativeResult create_object_url(const Value&, std::span<const Value> args) {
  const Value object = arg(args, 0);
  if (auto id = mse_id_of(object)) {
    std::string url = std::string(MEDIA_SOURCE_URL_PREFIX) + std::to_string(*id);
    if (*id < registry().size()) registry()[*id].object_url = url;
    return Value::string(std::move(url));
  }
  return Value::string(std::string(OPAQUE_URL_PREFIX) + std::to_string(OPAQUE_URL_ID++));
}

void install(vm::Globals& globals) {
  globals.insert_or_assign("MediaSource", media_source_global());
  auto url = globals.find("URL");
  // The URL functions are added to an existing `URL` object, so that global has to be in place
  // before this runs; otherwise only MediaSource is installed.
  if (url == globals.end() || !url->second.is_object()) return;
  auto list = url->second.props().borrow_mut();
  vm::obj_set(*list, std::string_view("createObjectURL"), Value::native(&create_object_url));
  vm::obj_set(*list, std::string_view("revokeObjectURL"), Value::native(&revoke_object_url));
}

void notify_media_src_set(std::string_view text) {
  if (text.size() < 16 || !text.starts_with(MEDIA_SOURCE_URL_PREFIX)) return;
  for (const MsRecord& r : registry()) {
    // The whole text must match a saved URL, so a source becomes open this way only after
    // createObjectURL was called on it.
    if (r.object_url != text) continue;
    set_prop(r.object, "readyState", Value::string("open"));
    // Queued, not fired, so a "sourceopen" listener added right after `src` is set in the same
    // script is still in time.
    queue(r.object, "sourceopen");
    return;
  }
}

void prepare_fire(const Value& target, std::string_view type) {
  if (type != "updateend") return;
  // Cleared before the listeners run, so an "updateend" handler can call appendBuffer for the next
  // segment straight away.
  set_prop(target, "updating", Value::boolean(false));
  if (!sb_index_of(target)) return;
  const SbRecord* record = record_of(target);
  // Refreshed at the same moment, so the handler sees the ranges left by the append or removal. A
  // buffer without a record shows none.
  set_prop(target, "buffered", make_time_ranges(record ? record->ranges_secs() : Ranges{}));
}

// These are cleared together: ids are registry positions and start from 0 again, and pending
// events would otherwise reach objects of the previous document.
void reset_for_new_document() {
  registry().clear();
  OPAQUE_URL_ID = 0;
  vm::host_event_queues().MSE_PENDING.clear();
}

}  // namespace core_js::mse
