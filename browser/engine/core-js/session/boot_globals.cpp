// The global name table: the build sequence, the values taken from the document
// URL at build time and the brand step.
#include "boot_globals_internal.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/session/thread_end.h"
#include "core_js/builtins/natives.h"
#include "core_js/host/page_state.h"
#include "core_url/url.h"

namespace core_js::boot_globals {

namespace {

// Builds the table of global names for a page and decides whether its URL counts as a secure
// context. make_globals() passes one table through a fixed sequence of installers, each adding its
// names. The values derived from the document URL are computed in the middle of that sequence and
// stored as plain values. The brand step and the publishing of native names work on entries
// already present, so they come after the installers.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// RFC 6761 6.3 (localhost), the first IPv4 loopback address and the IPv6
// loopback address, with or without brackets.
bool is_loopback_host(std::string_view host) {
  // The comparisons are exact, so the host must already be in lower case; is_secure_context() sees
  // to that.
  const std::string_view localhost = "localhost";
  if (host == localhost) return true;
  // The size test asks for at least one character before ".localhost", and the dot test for a real
  // label border. "a.localhost" has 11 characters and passes, ".localhost" has 10 and fails, and
  // "notlocalhost" fails because a t stands where the dot must be.
  if (host.size() > localhost.size() + 1 && host.ends_with(localhost) &&
      host[host.size() - localhost.size() - 1] == '.')
    return true;
  return host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

}  // namespace

// Only http and ws URLs depend on the host. Text that does not parse and any other scheme give
// true, so the result is false just for http or ws on a host that is not loopback.
bool is_secure_context(std::string_view document_url) {
  auto url = core_url::Url::parse(document_url);
  if (!url) return true;
  if (url->scheme != "http" && url->scheme != "ws") return true;
  // Lower-casing lets a host written as App.LocalHost match the exact comparisons in
  // is_loopback_host().
  return is_loopback_host(ascii_lower(url->hostname()));
}

}  // namespace core_js::boot_globals

namespace core_js::vm {

namespace {

using namespace globals_build;

// The 23 built-in constructors `instanceof` tests by their own name.
constexpr std::string_view BRANDED[] = {
    "Array",   "Object",     "Function",   "Date",        "RegExp",       "Promise",     "Map",         "Set",
    "String",  "Number",     "Boolean",    "WeakMap",     "WeakSet",      "ArrayBuffer", "Uint8Array",  "Int8Array",
    "Uint8ClampedArray", "Uint16Array", "Int16Array", "Uint32Array", "Int32Array", "Float32Array", "Float64Array",
};

// Marks the listed constructors with their own name in a __brand__ property. It changes the
// objects already in the table, so a constructor put there afterwards would carry no brand.
void brand(Globals& g) {
  for (std::string_view name : BRANDED) {
    auto it = g.find(name);
    // A name that is missing or does not hold an object is passed over without an error, so a
    // wrong order of steps would show only as a missing brand.
    if (it == g.end() || !it->second.is_object()) continue;
    obj_set(*it->second.props().borrow_mut(), std::string_view("__brand__"), Value::string(name));
  }
}

// Reads the document URL now, so the URL has to be set before make_globals() runs. The origin and
// the secure context flag are stored as a string and a boolean, not as getters, and do not follow
// a later change of the URL.
void put_document_values(Globals& g) {
  put_location(g);
  put(g, "origin", Value::string(location_component("origin")));
  put(g, "isSecureContext", Value::boolean(boot_globals::is_secure_context(document_url())));
}

}  // namespace

// Runs the installers in a set order on a local table and returns it. A new step that adds one of
// the branded constructors has to go before brand().
Globals make_globals() {
  // Before the first built-in, so that the thread's built-ins and tables made
  // from here on are gone before the sweep reclaims their cycles.
  arm_thread_end_sweep();
  Globals g;
  put_eval(g);                                   // 1
  put_abort_indexeddb(g);                        // 2
  install_web_audio(g);                          // 3
  install_webcodecs(g);
  install_webvtt(g);
  put_debugger_hooks(g);                         // 4
  put_sockets_workers_fetch(g);                  // 5
  put_event_constructors(g);                     // 6
  put_timers_crypto(g);                          // 7
  put_module_hooks(g);                           // 8
  put(g, "__module_load__", fn(&module_load_native));
  put_task_hooks(g);
  put_promise(g);                                // 9
  put_xhr(g);
  put_error_constructors(g);                     // 10
  put_math(g);                                   // 11
  // Starts as an empty object: the names installed so far are entries of g and are not copied into
  // it here.
  const Value global_this = make_object(OwnedPairs{});  // 12
  put(g, "globalThis", global_this);
  put_style_streams_storage(g);                  // 13
  put_runtime_hooks(g);                          // 14
  put_map_set(g);                                // 15
  put_web_constructors(g);
  put_document_values(g);                        // 16
  put_dialogs(g);                                // 17
  put_navigator_history(g);                      // 18
  // Stores the same value as under globalThis, so that a script sees one object under both names.
  // A second make_object() call would break that identity.
  put(g, "this", global_this);
  put_iterator(g);                               // 19
  put_wasm_hooks(g);                             // 20
  put_reflect_proxy_bigint_date(g);              // 21
  put_performance(g);                            // 22
  put_function_regexp_symbol(g);                 // 23
  put_console(g);
  put_global_functions(g);                       // 24
  put_string_number_boolean(g);                  // 25
  put_interface_objects(g);                      // 26
  put_node_filter_dom_parser(g);                 // 27
  put_array_object_json(g);
  install_media_source(g);                       // 28
  install_typed_arrays(g);
  install_text_codec(g);
  install_web_files(g);
  install_weak(g);
  install_structured_clone(g);
  install_intl(g);
  install_message_channel(g);
  put_builtin_prototypes(g);
  // Has to follow the steps that add the constructors, because brand() skips names it does not
  // find.
  brand(g);                                      // 29
  // Runs on the finished table, since it can only take in the entries that are there when it is
  // called.
  publish_builtin_native_names(g, interface_method_lengths());
  return g;                                      // 30
}

}  // namespace core_js::vm
