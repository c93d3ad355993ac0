// The navigator object: the fixed identity of a desktop Chrome on an Intel Mac
// and inert capability APIs that answer with constants and settled promises.
#include "core_js/dom/window.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_net/response.h"

namespace core_js::vm {

namespace {

using core_net::USER_AGENT;

// Builds the navigator as a plain script object of fixed values and native functions.
// make_navigator() puts it together from nested objects, using the small helpers for natives,
// objects and settled promises. The natives defined here read no page state, and send_beacon alone
// looks at its arguments. A refused request comes back as a rejected promise, not as a thrown
// error, so pages meet it in their usual promise handling. Nothing is cached, so each
// make_navigator() call makes new objects.
Value fn(NativeFn f) { return Value::native(f); }
Value obj(BorrowedPairs&& pairs) { return make_object(std::move(pairs)); }
// State 1 stands for fulfilled here; rejected() passes 2.
Value fulfilled(Value v) { return make_promise(std::move(v), 1); }

Value rejected(std::string_view name, std::string_view message) {
  // make_error() takes a span of arguments, so the message is viewed as a span of one element. The
  // local must live until that call returns.
  const Value text = Value::string(message);
  return make_promise(make_error(name, std::span<const Value>(&text, 1)), 2);
}

NativeResult send_beacon(const Value&, std::span<const Value> args) {
  // Nothing is sent. The result only says whether the first argument has a non-empty text: "/log"
  // gives true, "" gives false.
  return Value::boolean(!(args.empty() ? Value() : args[0]).display_string().empty());
}

NativeResult permissions_query(const Value&, std::span<const Value>) {
  // The descriptor is not read, so each query gets the same "prompt" answer with a blank name, and
  // listeners added to it are dropped.
  return fulfilled(obj({{"state", Value::string("prompt")},
                        {"name", Value::string("")},
                        {"addEventListener", fn(&noop_native)}}));
}

NativeResult high_entropy_values(const Value&, std::span<const Value>) {
  // The list of requested hints is not read, so all values come back whatever was asked for.
  // mobile and platform are repeated in ua_data_to_json() and make_navigator() and have to be
  // changed together.
  return fulfilled(obj({{"architecture", Value::string("arm")},
                        {"bitness", Value::string("64")},
                        {"mobile", Value::boolean(false)},
                        {"model", Value::string("")},
                        {"platform", Value::string("macOS")},
                        {"platformVersion", Value::string("15.0.0")},
                        {"uaFullVersion", Value::string("131.0.0.0")}}));
}

NativeResult ua_data_to_json(const Value&, std::span<const Value>) {
  return obj({{"mobile", Value::boolean(false)}, {"platform", Value::string("macOS")}});
}

NativeResult get_user_media(const Value&, std::span<const Value>) {
  // Answers as if the user had refused, so a page takes its path for denied access.
  return rejected("NotAllowedError", "Permission denied");
}

NativeResult register_worker(const Value&, std::span<const Value>) {
  return rejected("Error", "service workers are not supported");
}

NativeResult storage_estimate(const Value&, std::span<const Value>) {
  // The quota is in bytes: 2147483648 is 2 * 1024 * 1024 * 1024, that is 2 GiB.
  return fulfilled(obj({{"usage", Value::number(0)}, {"quota", Value::number(2147483648.0)}}));
}

Value brand(std::string_view name) {
  // The major version has to agree with uaFullVersion in high_entropy_values().
  return obj({{"brand", Value::string(name)}, {"version", Value::string("131")}});
}

}  // namespace

Value make_navigator() {
  // One native serves all the listener slots below; no events are raised on these objects here, so
  // it has nothing to remember.
  const Value noop = fn(&noop_native);
  Value ua_data = obj({{"brands", Value::array({brand("Chromium"), brand("Google Chrome")})},
                       {"mobile", Value::boolean(false)},
                       {"platform", Value::string("macOS")},
                       {"getHighEntropyValues", fn(&high_entropy_values)},
                       {"toJSON", fn(&ua_data_to_json)}});
  Value clipboard = obj({{"writeText", fn(&constant::promise_undefined)},
                         {"readText", fn(&constant::promise_empty_string)},
                         {"write", fn(&constant::promise_undefined)},
                         {"read", fn(&constant::promise_empty_array)}});
  // Device listing succeeds with an empty array while getUserMedia rejects, so a page sees no
  // devices and no access.
  Value media_devices = obj({{"enumerateDevices", fn(&constant::promise_empty_array)},
                             {"getUserMedia", fn(&get_user_media)},
                             {"getSupportedConstraints", fn(&constant::empty_object)},
                             {"addEventListener", noop},
                             {"removeEventListener", noop}});
  // `ready` is made with state 0, neither the 1 of fulfilled() nor the 2 of rejected(), in keeping
  // with register() always rejecting and controller being null.
  Value service_worker = obj({{"register", fn(&register_worker)},
                              {"getRegistration", fn(&constant::promise_undefined)},
                              {"getRegistrations", fn(&constant::promise_empty_array)},
                              {"ready", make_promise(Value(), 0)},
                              {"controller", Value::null()},
                              {"addEventListener", noop},
                              {"removeEventListener", noop}});
  Value storage = obj({{"estimate", fn(&storage_estimate)},
                       {"persist", fn(&constant::promise_false)},
                       {"persisted", fn(&constant::promise_false)}});
  // appVersion is USER_AGENT without its first 8 characters, the length of "Mozilla/". The prefix
  // is not checked, so USER_AGENT has to begin with it: "Mozilla/5.0 (X)" would give "5.0 (X)".
  return obj({{"userAgent", Value::string(USER_AGENT)},
              {"appName", Value::string("Netscape")},
              {"appVersion", Value::string(USER_AGENT.substr(std::string_view("Mozilla/").size()))},
              {"appCodeName", Value::string("Mozilla")},
              {"product", Value::string("Gecko")},
              {"platform", Value::string("MacIntel")},
              {"vendor", Value::string("Google Inc.")},
              {"language", Value::string("en-US")},
              {"languages", Value::array({Value::string("en-US")})},
              {"onLine", Value::boolean(true)},
              {"cookieEnabled", Value::boolean(true)},
              {"hardwareConcurrency", Value::number(8)},
              {"sendBeacon", fn(&send_beacon)},
              {"permissions", obj({{"query", fn(&permissions_query)}})},
              {"deviceMemory", Value::number(8)},
              {"maxTouchPoints", Value::number(0)},
              {"webdriver", Value::boolean(false)},
              {"doNotTrack", Value::null()},
              {"pdfViewerEnabled", Value::boolean(true)},
              {"userAgentData", std::move(ua_data)},
              {"clipboard", std::move(clipboard)},
              {"mediaDevices", std::move(media_devices)},
              {"serviceWorker", std::move(service_worker)},
              {"storage", std::move(storage)}});
}

}  // namespace core_js::vm
