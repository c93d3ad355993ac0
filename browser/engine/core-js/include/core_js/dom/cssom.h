#pragma once
// The CSS object model of page scripts and the layout-driven members: computed
// style objects, style sheet objects, the CSS namespace and media queries, the
// media and canvas members, geometry and scrolling, intersection and resize
// observers, and performance timing.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/dom/core.h"
#include "core_js/interp/exec.h"
#include "core_js/host/page_state.h"
#include "core_js/media/media_source.h"

namespace core_css::cascade {
struct ComputedStyle;
}

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Computed style objects

// The cascade of the whole document over collect_doc_styles, shared by the
// computed-style, border and offset-parent reads. Cached per thread by
// (document, generation, external style text): the document part of the style
// text follows from the first two, so the result is the same as a fresh cascade.
std::shared_ptr<const ComputedStyles> page_styles(const core_dom::Document& doc);
// The element's computed style in `styles`, or null.
const core_css::cascade::ComputedStyle* style_of(const ComputedStyles& styles, core_dom::NodeId node);
// The display an element has without style rules ("inline", "block",
// "table-cell"...), "block" for a node that is no element.
std::string_view default_display(const core_dom::Document& doc, core_dom::NodeId node);
// A pixel length as the geometry members read it: "thin" 1, "medium" 3,
// "thick" 5, else a number with an optional trailing "px"; 0 otherwise.
double px_length(std::string_view value);
// A decimal number between white space ("1.5", "-2", "3e2"); nothing else.
std::optional<double> css_decimal(std::string_view text);
// The snapshot object getComputedStyle returns.
Value computed_style_object(const core_dom::Document& doc, core_dom::NodeId node);
NativeResult get_computed_style(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Style sheet objects

Value make_sheet(const DocHandle& doc, core_dom::NodeId node);
// The owner element of a style sheet object.
std::optional<std::pair<DocHandle, core_dom::NodeId>> sheet_node(const Value& sheet);
// The rule texts of a style element: the stored list once a sheet change was
// made, else its text cut into top-level rules.
std::vector<std::string> rules_of(const DocHandle& doc, core_dom::NodeId node);
// Cuts a style text into its top-level rules and statements.
std::vector<std::string> split_rules(std::string_view text);
void store_rules(const DocHandle& doc, core_dom::NodeId node, const std::vector<std::string>& rules);

// ---------------------------------------------------------------------------
// CSS namespace and media queries

// CSSOM 2.1 "serialize an identifier".
std::string css_escape(std::string_view text);
// The global CSS object: "supports" and "escape".
Value make_css_namespace();
NativeResult match_media(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Geometry and scrolling

// The layout refresh: runs the layout hook once when layout is stale.
void refresh_layout();
// Queues every live ResizeObserver with observed targets, then installs the map.
void set_layout_rects(LayoutRects rects);
// Runs the layout hook once when the rectangles are stale, then answers from them.
std::optional<LayoutRect> layout_rect_of(core_dom::NodeId node);
// The rectangle object of a page rectangle, shifted by the page scroll.
Value rect_object(float x, float y, float width, float height);
std::vector<core_dom::NodeId> elements_from_point(const core_dom::Document& doc, core_dom::NodeId root, double x,
                                                  double y);
std::pair<float, float> scroll_args(std::span<const Value> args);

// ---------------------------------------------------------------------------
// Intersection and resize observers

NativeResult intersection_observer_ctor(const Value& self, std::span<const Value> args);
NativeResult resize_observer_ctor(const Value& self, std::span<const Value> args);
// The shared array in the observer's slot, created when missing.
Value observer_array(const Value& observer, std::string_view slot);
Value observer_entry(std::string_view kind, const Value& target);
Value resize_box_size(const Value& rect);
// The re-queueing of live resize observers when new rectangles are installed:
// the targets whose size in `incoming` differs from the size last delivered.
void queue_resize_observers(const LayoutRects& incoming);
// One turn of the drain's observer step: delivers the first queued observer.
void deliver_observer(Vm& vm, std::span<const Op> ops);
// A new drain starts: the resize depth limit is lifted. At its end the
// console line is written when resize entries were left undelivered.
void begin_observer_drain();
void end_observer_drain();
// Page-load reset of the observers' size records.
void reset_observers();

// ---------------------------------------------------------------------------
// Performance timing

NativeResult performance_now(const Value& self, std::span<const Value> args);
NativeResult performance_to_json(const Value& self, std::span<const Value> args);
NativeResult timing_to_json(const Value& self, std::span<const Value> args);
NativeResult performance_observer_ctor(const Value& self, std::span<const Value> args);
NativeResult element_animate(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Media elements (hidden state in the node's expandos, events on MEDIA_EVENTS)

// The duration in seconds of an element whose src is a MediaSource URL; 0 otherwise.
double media_duration(const core_dom::Document& doc, core_dom::NodeId node);
// The buffered (start, end) ranges in seconds from the MediaSource registry.
std::vector<std::pair<double, double>> media_buffered(const core_dom::Document& doc, core_dom::NodeId node);
// The video frame size from the MediaSource registry; (0, 0) when unknown.
std::pair<double, double> media_video_size(const core_dom::Document& doc, core_dom::NodeId node);
// The currentTime setter: non-finite targets are ignored, the time is clamped
// to [0, duration], and "seeking", "seeked", "timeupdate" are queued.
void media_seek(const core_dom::Document& doc, core_dom::NodeId node, double seconds);
// Stores a number expando (`__mt_volume`, `__mt_playbackRate`, `__mt_muted`).
void media_set_num(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name, double value);
// play (false) and pause (true): a change queues "play" and "timeupdate", or "pause".
void media_set_paused(std::uint64_t doc_id, core_dom::NodeId node, bool paused);
// Starts the fetch of an image source resolved against the document URL.
void start_image_load(const DocHandle& doc, core_dom::NodeId node, std::string_view src);
// The `Image` and `Audio` constructors (plain objects, not DOM nodes).
NativeResult image_ctor(const Value& self, std::span<const Value> args);
NativeResult audio_ctor(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Member rows

std::span<const DomMemberRow> cssom_property_rows();  // media, canvas, geometry and scroll members, sheet
std::span<const DomMemberRow> cssom_method_rows();    // geometry, media, canvas, animate, matchMedia
std::span<const DomMemberRow> media_method_rows();    // play, pause, load, canPlayType, addTextTrack

}  // namespace core_js::vm
