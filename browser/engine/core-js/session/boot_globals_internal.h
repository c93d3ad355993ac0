#pragma once
// The pieces of the global name table build that live with the session: the
// Web platform families and the feature-family installers, each inserting its
// names in its own order.
#include "core_js/builtins/globals_build.h"
#include "core_js/dom/window.h"
#include "core_js/dom/globals.h"

namespace core_js::vm {
// __module_load__(url, registry) (injected.cpp): the texts of the module
// loader for `url`, skipping the modules the registry object has keys for;
// throws the loader's TypeError.
NativeResult module_load_native(const Value& self, std::span<const Value> args);
}  // namespace core_js::vm

namespace core_js::vm::globals_build {

// Web platform globals (web_globals.cpp), by build step.
void put_abort_indexeddb(Globals& g);
void put_debugger_hooks(Globals& g);
void put_sockets_workers_fetch(Globals& g);
void put_timers_crypto(Globals& g);
void put_task_hooks(Globals& g);  // queueMicrotask, reportError
void put_xhr(Globals& g);
void put_style_streams_storage(Globals& g);
void put_web_constructors(Globals& g);
void put_location(Globals& g);
void put_dialogs(Globals& g);
void put_navigator_history(Globals& g);
void put_wasm_hooks(Globals& g);
void put_performance(Globals& g);
void put_console(Globals& g);

// Installers of the feature families (globals_installers.cpp), in build order.
void install_media_source(Globals& g);
void install_web_audio(Globals& g);
void install_webcodecs(Globals& g);
void install_webvtt(Globals& g);
void install_typed_arrays(Globals& g);
void install_text_codec(Globals& g);
void install_web_files(Globals& g);
void install_weak(Globals& g);
void install_structured_clone(Globals& g);
void install_intl(Globals& g);
void install_message_channel(Globals& g);

}  // namespace core_js::vm::globals_build
