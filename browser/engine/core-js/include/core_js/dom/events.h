#pragma once
// DOM events as page scripts see them: event objects and their constructors,
// the listener and handler-slot natives of nodes, the inline "on..." attributes
// of a page, abort controllers and signals, the window dialogs and the window
// members a page may use as bare global names.
//
// Listener records, handler slots and signal bindings are kept per document
// (core_dom::Document::doc_id) and emptied when a page session loads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/dom/core.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Event objects (dom/events.cpp)

// The constructor native of "Event" and the other event interface names: the
// display text of argument 0 as type, then the own properties of a plain init
// object (names beginning "__" skipped), values unconverted.
NativeResult event_ctor_native(const Value& self, std::span<const Value> args);
// "CustomEvent": the constructor's event, then "detail" from the init object.
NativeResult custom_event_native(const Value& self, std::span<const Value> args);
// document.createEvent: a legacy event with "initEvent"; the argument is ignored.
NativeResult create_event_native(const Value& self, std::span<const Value> args);
// Links an object the bindings make (an event) to the prototype of interface
// `name` ("MouseEvent"), so that it inherits what script stores there and
// instanceof finds it; nothing when no such prototype is registered.
void link_to_interface(const Value& object, std::string_view name);
// The event of element.click(): bubbling, cancelable, detail 1, with its own
// preventDefault and stopPropagation.
Value make_click_event();

// ---------------------------------------------------------------------------
// Listeners and handler slots (dom/event_listeners.cpp)

// The node members addEventListener, removeEventListener, focus, blur and
// createEvent.
std::span<const DomMemberRow> event_method_rows();

// One inline "on..." attribute found when a page loads.
struct InlineHandler {
  std::string type;
  core_dom::NodeId node;
  std::string source;
};
// The twenty event names whose "on" + name attributes are wired at load.
inline constexpr std::string_view INLINE_EVENT_NAMES[] = {
    "click",    "dblclick",  "change",    "input",     "submit",    "reset",      "keydown",
    "keyup",    "keypress",  "focus",     "blur",      "mousedown", "mouseup",    "mouseover",
    "mouseout", "mouseenter", "mouseleave", "mousemove", "contextmenu", "toggle"};
namespace register_inline_handlers {
// Appends the non-blank inline attributes of the subtree at `node`, in document
// pre-order and within a node in INLINE_EVENT_NAMES order.
void walk(const core_dom::Document& doc, core_dom::NodeId node, std::vector<InlineHandler>& out);
}  // namespace register_inline_handlers

// Load step 1: collects the page's inline handlers and writes "data-tv-oc" (the
// node's number in order of first appearance) on each node that has one.
std::vector<InlineHandler> mark_inline_handlers(const DocHandle& doc);
// Compiles each collected attribute on its own as a function of `event` and
// adds it as a listener of its node; a source that does not compile leaves one
// "SyntaxError: " console line and loses only itself. The nodes are remembered,
// so the lazy compile of the dispatchers never compiles them again.
void register_load_handlers(Vm& vm, const DocHandle& doc, std::span<const InlineHandler> handlers);
// The lazy compile of both dispatchers: "on" + type attributes of the path's
// nodes that have no handler slot and were not wired at load become handler
// slots. Documents other than the page's get none. Errors are dropped, so the
// next dispatch tries again.
void compile_inline_handlers(Vm& vm, const DocHandle& doc, std::span<const core_dom::NodeId> path,
                             std::string_view type);
// The positions in EVENT_LISTENERS of the records of (document, node), in table
// order. The answer is kept in an index that follows appends to the table by
// itself; code that removes or rewrites records calls listeners_changed().
std::span<const std::uint32_t> listener_positions(std::uint64_t doc_id, core_dom::NodeId node);
void listeners_changed();
// Empties the signal bindings and the set of nodes wired at load (page load).
void reset_event_tables();
// The number of signal bindings of the thread (tests).
std::size_t signal_binding_count();

// "reportError": one error-level "Uncaught ..." console line.
NativeResult report_error_native(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Abort controllers and signals (dom/abort.cpp)

// A new signal: aborted false, reason undefined, onabort null, throwIfAborted,
// addEventListener, removeEventListener (and its hidden brand and class).
Value make_abort_signal();
// The globals "AbortController" and "AbortSignal".
Value abort_controller_global();
Value abort_signal_global();
// Called by addEventListener with a live signal option: binds the listener to
// the signal, so that aborting it removes the equal listener records.
void bind_signal_listener(const Value& signal, std::uint64_t doc_id, core_dom::NodeId node, std::string_view type,
                          const Value& handler, bool capture);
// Lets every signal abort remove the listeners bound to the signal (called
// once, before main).
void install_signal_abort_hook();
// Empties SIGNAL_LISTENERS (page load).
void reset_signal_bindings();

// ---------------------------------------------------------------------------
// Window dialogs and bare window globals (dom/dialogs.cpp)

NativeResult alert_native(const Value& self, std::span<const Value> args);
NativeResult confirm_native(const Value& self, std::span<const Value> args);
NativeResult prompt_native(const Value& self, std::span<const Value> args);
// Binds the window members page scripts use as bare names (addEventListener,
// innerWidth, ...) that the table does not hold yet: natives and intrinsics as
// functions bound to the document value, other values as load-time snapshots.
void register_bare_window_globals(Globals& globals, const DocHandle& doc, core_dom::NodeId document_node);
// The current value of a window member that changes while the page runs
// (innerWidth, scrollY, ...), which a bare global name reads; nothing for any
// other name.
std::optional<Value> live_window_value(const Value& window, std::string_view name);
// A bare name read on a page whose global object is its window node: the
// node's expando of that name, else its live value, else (when the window has
// no member of that name) its named element; nothing for other names.
std::optional<Value> window_value(const Value& window, std::string_view name);
// The window's named elements: the window of the first iframe of that name;
// else the one element whose id is `name` (or embed, form, img or object
// element whose name attribute is), or a live HTMLCollection of them when
// there are several; nothing when none (or for a window other than the
// document's). Looked up anew on each read, so later elements are found.
std::optional<Value> named_window_value(const Value& window, std::string_view name);
// The selector of those elements (ids and the names of embed, form, img, object).
std::string named_selector(std::string_view name);
// The DOM, event and stream intrinsics (ids 29-37).
ExecResult run_dom_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);

}  // namespace core_js::vm
