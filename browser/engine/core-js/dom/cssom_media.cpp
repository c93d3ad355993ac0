// Media elements: the duration, buffered ranges and frame size they read from
// the MediaSource registry, seeking, play and pause with their queued events,
// the method members, image loading, and the `Image` and `Audio` constructors.
#include <algorithm>
#include <cmath>

#include "core_base/text.h"
#include "core_js/bridges/fetch_host.h"
#include "core_js/bridges/net.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/event_queues.h"
#include "core_js/media/webvtt.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;

// The element's src when it names a Media Source ("blob:tolvar-mse" ...).
std::optional<std::string> media_source_src(const core_dom::Document& doc, NodeId node) {
  // The other media readers rely on the empty result for a missing src or any other address: they
  // then report zero or no ranges without asking the registry.
  auto src = doc.get_attribute(node, "src");
  if (!src || !src->starts_with("blob:tolvar-mse")) return std::nullopt;
  return std::string(*src);
}

// Only appends to the host queue; no listener runs inside the call. Events are queued in the order
// of the calls, which media_seek and media_set_paused rely on.
void queue_media_event(NodeId node, std::string_view type) {
  host_event_queues().MEDIA_EVENTS.push_back(MediaEvent{node, std::string(type)});
}

// (document id, node) of a DOM node `this`.
std::optional<std::pair<std::uint64_t, NodeId>> node_of(const Value& self) {
  if (self.kind() != ValueKind::Dom) return std::nullopt;
  // The borrow ends with this statement, so callers hold just the id and can go on to change
  // state.
  return std::pair{self.doc().handle().borrow()->doc_id(), self.node_id()};
}

// A missing argument reads as undefined, as it does in script.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

NativeResult do_nothing(const Value&, std::span<const Value>) { return Value::undefined(); }
NativeResult empty_text(const Value&, std::span<const Value>) { return Value::string(""); }

// play() changes the state and answers a promise already fulfilled, so that
// `await video.play()` goes on.
NativeResult media_play(const Value& self, std::span<const Value>) {
  // A receiver that is no DOM node, such as the plain object made by audio_ctor, changes no state
  // and queues nothing, yet still gets its fulfilled promise.
  if (auto n = node_of(self)) media_set_paused(n->first, n->second, false);
  return make_promise(Value::undefined(), 1);
}

NativeResult media_pause(const Value& self, std::span<const Value>) {
  if (auto n = node_of(self)) media_set_paused(n->first, n->second, true);
  return Value::undefined();
}

// Answers "probably" for WebM with a known codec name, or for the bare WebM types, and an empty
// string for the rest. 'video/webm; codecs="vp9"' passes through the codec test and "video/webm"
// through the exact one, while "video/mp4" gives "".
NativeResult can_play_type(const Value&, std::span<const Value> args) {
  // Lower-cased first, because the searches below are case-sensitive.
  const std::string type = args.empty() ? std::string() : core_base::to_ascii_lower(args[0].display_string());
  const bool webm_codec = type.find("webm") != std::string::npos &&
                          (type.find("vp9") != std::string::npos || type.find("vp8") != std::string::npos ||
                           type.find("opus") != std::string::npos || type.find("vorbis") != std::string::npos);
  const bool probably = webm_codec || type == "video/webm" || type == "audio/webm";
  return Value::string(probably ? "probably" : "");
}

// Makes a track from the arguments, keeps it in the element's "__texttracks" list and returns the
// same value to the script.
NativeResult add_text_track(const Value& self, std::span<const Value> args) {
  const webvtt::TrackNames names = webvtt::text_track_names(args);
  const Value track = webvtt::make_text_track(names.kind, names.label, names.language);
  const auto n = node_of(self);
  // A receiver that is no DOM node files its track under the page's document id and node 0.
  const std::uint64_t doc_id = n ? n->first : page_doc_id();
  const NodeId node = n ? n->second : NodeId{0};
  auto list = dom_expando(doc_id, node, "__texttracks");
  // The first track creates the list and later ones are appended to it in place. A stored value
  // that is no array is left alone, and the track is still returned.
  if (!list) {
    set_dom_expando(doc_id, node, "__texttracks", Value::array({track}));
  } else if (list->is_array()) {
    list->array_data().borrow_mut()->push_back(track);
  }
  return track;
}

bool is_media(const DomRead& r) {
  // Null for nodes that are not elements, such as text, which therefore never count as media.
  const auto* el = r.data.kind.element();
  return el != nullptr && (el->tag == "video" || el->tag == "audio");
}

// Makes one plain function for each native, which is what a table row can hold. The empty result
// for other elements keeps names like "play" and "load" from appearing on them.
template <NativeFn FN>
std::optional<Value> media_native(const DomRead& r) {
  if (!is_media(r)) return std::nullopt;
  return Value::native(FN);
}

constexpr DomMemberRow MEDIA_METHODS[] = {
    {"play", media_native<&media_play>},
    {"pause", media_native<&media_pause>},
    {"load", media_native<&do_nothing>},
    {"canPlayType", media_native<&can_play_type>},
    {"addTextTrack", media_native<&add_text_track>},
};

}  // namespace

// Zero means that no duration is known, either because the src names no media source or because
// the registry has none for it. media_seek reads it in that sense.
double media_duration(const core_dom::Document& doc, NodeId node) {
  auto src = media_source_src(doc, node);
  if (!src) return 0;
  return mse::duration_for_url(*src).value_or(0);
}

std::vector<std::pair<double, double>> media_buffered(const core_dom::Document& doc, NodeId node) {
  auto src = media_source_src(doc, node);
  if (!src) return {};
  return mse::ranges_for_url(*src);
}

std::pair<double, double> media_video_size(const core_dom::Document& doc, NodeId node) {
  auto src = media_source_src(doc, node);
  if (!src) return {0, 0};
  return mse::video_size_for_url(*src).value_or(std::pair{0.0, 0.0});
}

// Stores the new position at once and queues the events for later, so a script reading the time
// right after seeking already sees the target.
void media_seek(const core_dom::Document& doc, NodeId node, double seconds) {
  // NaN and infinite targets are dropped before anything is stored or queued.
  if (!std::isfinite(seconds)) return;
  const double d = media_duration(doc, node);
  // With a duration of 10, a seek to 12 lands on 10 and one to -3 on 0. With no known duration
  // only the lower bound applies, so 12 stays 12.
  const double t = d > 0 ? std::min(std::max(seconds, 0.0), d) : std::max(seconds, 0.0);
  set_dom_expando(doc.doc_id(), node, "__mt_currentTime", Value::number(t));
  set_dom_expando(doc.doc_id(), node, "__mt_seeking", Value::boolean(true));
  // Queued in the order in which listeners are to see them: the start of the seek, its end, then
  // the new time.
  queue_media_event(node, "seeking");
  queue_media_event(node, "seeked");
  queue_media_event(node, "timeupdate");
}

// Stores the number as given, without a range check, under the name the caller chooses.
void media_set_num(std::uint64_t doc_id, NodeId node, std::string_view name, double value) {
  set_dom_expando(doc_id, node, name, Value::number(value));
}

// The shared path of play() and pause(). Both the state and the events change only on a real
// transition, so calling play() twice queues one "play".
void media_set_paused(std::uint64_t doc_id, NodeId node, bool paused) {
  auto current = dom_expando(doc_id, node, "__mt_paused");
  // An element with no stored state counts as paused: pause() on a fresh element does nothing,
  // while play() goes through.
  if ((!current || current->truthy()) == paused) return;
  set_dom_expando(doc_id, node, "__mt_paused", Value::boolean(paused));
  if (paused) {
    queue_media_event(node, "pause");
  } else {
    queue_media_event(node, "play");
    queue_media_event(node, "timeupdate");
  }
}

void start_image_load(const DocHandle& doc, NodeId node, std::string_view src) {
  // A blank src returns before "complete" is touched, so the element keeps its earlier state.
  if (core_base::trim_white_space(src).empty()) return;
  const std::uint64_t doc_id = doc.borrow()->doc_id();
  // Set before the fetch starts, so the image counts as unfinished for as long as it waits in the
  // pending list.
  set_dom_expando(doc_id, node, "complete", Value::boolean(false));
  std::string address(src);
  // If the document's address does not parse, the request goes out with the opaque origin "null"
  // and the src text unresolved. With a base, a relative src is made absolute, and one that fails
  // to parse is kept as written.
  std::string origin = "null";
  if (const auto base = core_url::Url::parse(document_url())) {
    origin = base->origin();
    if (const auto url = core_url::Url::parse(src, &*base)) address = url->href();
  }
  const std::uint64_t id = fetch_host::start(address, core_net::RequestInit{"GET", {}, std::nullopt, std::nullopt}, origin,
                                             fetch_host::Mode::NoCors);
  // The fetch id is paired with the element so that the response can be matched to it. The entry
  // has to follow the start call, which supplies the id.
  net_pending().IMG_PENDING.emplace_back(id, Value::dom(doc, node));
}

// Makes a plain object with image-like members, not a DOM node. Its size comes from the two
// optional arguments, and its listener methods do nothing.
NativeResult image_ctor(const Value&, std::span<const Value> args) {
  const auto size = [&](std::size_t i) {
    const double n = arg(args, i).to_number();
    // A missing argument converts to NaN and becomes 0, as does a negative one: a call with just
    // 100 gives width 100 and height 0.
    return std::isnan(n) ? 0.0 : std::max(n, 0.0);
  };
  return make_object(BorrowedPairs{{"tagName", Value::string("IMG")},
                                   {"src", Value::string("")},
                                   {"width", Value::number(size(0))},
                                   {"height", Value::number(size(1))},
                                   {"complete", Value::boolean(false)},
                                   {"naturalWidth", Value::number(0)},
                                   {"naturalHeight", Value::number(0)},
                                   {"addEventListener", Value::native(&do_nothing)},
                                   {"removeEventListener", Value::native(&do_nothing)}});
}

NativeResult audio_ctor(const Value&, std::span<const Value> args) {
  const Value source = arg(args, 0);
  return make_object(BorrowedPairs{{"tagName", Value::string("AUDIO")},
                                   {"src", Value::string(source.is_undefined() ? std::string() : source.display_string())},
                                   {"currentTime", Value::number(0)},
                                   {"duration", Value::number(std::nan(""))},
                                   {"paused", Value::boolean(true)},
                                   {"volume", Value::number(1)},
                                   {"muted", Value::boolean(false)},
                                   {"loop", Value::boolean(false)},
                                   {"autoplay", Value::boolean(false)},
                                   {"readyState", Value::number(0)},
                                   {"play", Value::native(&media_play)},
                                   {"pause", Value::native(&do_nothing)},
                                   {"load", Value::native(&do_nothing)},
                                   {"canPlayType", Value::native(&empty_text)},
                                   {"addEventListener", Value::native(&do_nothing)},
                                   {"removeEventListener", Value::native(&do_nothing)}});
}

// A view of the constant table above, which lives as long as the program, so callers may keep it.
std::span<const DomMemberRow> media_method_rows() { return MEDIA_METHODS; }

}  // namespace core_js::vm
