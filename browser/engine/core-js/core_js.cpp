// The gathered script engine. The language layers (values, the standard
// library, the interpreter) reach the layers built on them (the DOM bindings,
// the Web APIs, the event loop) only through hook tables; this file fills them
// before main. It is linked whole into every program that links core_js, so
// the hooks are in place whatever the program calls first.
#include "core_js/bridges/abort_signals.h"
#include "core_js/dom/canvas.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"
#include "core_js/dom/writes.h"
#include "core_js/interp/hooks.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/values/hooks.h"
#include "core_js/webio/web_files.h"
#include "core_js/host/event_queues.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/gl/webgl.h"
#include "core_js/media/webcodecs.h"
#include "core_js/session/worker_vm.h"

namespace core_js {

namespace {

void install_value_hooks() {
  vm::ValueHooks& h = vm::value_hooks();
  h.tag_interface = &vm::tag_interface;
  h.class_set = &vm::class_set;
  h.host_member = &vm::get_host_member;
  h.dataset_entries = &vm::dataset_entries;
  h.queue_microtask_job = &vm::queue_microtask_job;
  h.canvas_context_native = &vm::canvas_context_native;
}

void install_interpreter_hooks() {
  vm::InterpreterHooks& h = vm::interpreter_hooks();
  h.host_set_member = &vm::host_set_member;
  h.host_set_index = &vm::host_set_index;
  h.data_key_error = &vm::data_key_error;
  h.dataset_delete = &vm::dataset_delete;
  h.dom_intrinsic = &vm::run_dom_hof;
  h.window_value = &vm::window_value;
  h.named_window_value = &vm::named_window_value;
  h.is_blob = &web_files::is_blob;
  h.drain_microtasks = [](vm::Vm& vm, std::span<const vm::Op> ops) { vm.drain_microtasks(ops); };
  h.drain_timers = [](vm::Vm& vm, std::span<const vm::Op> ops) { vm.drain_timers(ops); };
  h.code_location = &vm::page_code_location;
}

// drawImage asks the WebCodecs frame reader first.
std::optional<vm::VideoFramePixels> video_frame_pixels(const Value& value) {
  auto frame = webcodecs::video_frame_rgba(value);
  if (!frame) return std::nullopt;
  return vm::VideoFramePixels{frame->width, frame->height, std::move(frame->rgba)};
}

// getContext("webgl") makes (or finds) the canvas's software GL context.
Value make_webgl_context(const vm::DocHandle&, core_dom::NodeId node, std::uint64_t width, std::uint64_t height) {
  return webgl::make_context(width, height, node.index);
}

void install_canvas_source_hooks() {
  vm::canvas_source_hooks().video_frame_rgba = &video_frame_pixels;
  vm::canvas_source_hooks().make_webgl_context = &make_webgl_context;
}

struct HookInstaller {
  HookInstaller() {
    install_value_hooks();
    install_interpreter_hooks();
    install_canvas_source_hooks();
    vm::install_signal_abort_hook();
    vm::timer_queue_hook() = [](std::span<const vm::Value> args) { return vm::timer_set(args, false); };
    worker_host::set_engine_loop(&vm::run_worker_engine);
  }
};
const HookInstaller INSTALLER;

}  // namespace

}  // namespace core_js
