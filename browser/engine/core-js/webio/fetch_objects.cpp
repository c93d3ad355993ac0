// The Request and Response constructors: plain records of their arguments
// (Request) and a body held as text (Response).
#include <cmath>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_js/builtins/json.h"
#include "core_js/webio/streams.h"
#include "core_js/values/value_access.h"
#include "core_js/values/vm.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/headers.h"
#include "core_js/webio/net.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// A member of the init argument; undefined when the init is not an object.
Value init_member(std::span<const Value> args, std::string_view name) {
  const Value init = arg(args, 1);
  return init.is_object() ? get_member(init, name) : Value();
}

// Undefined becomes nullopt, while other values go through as given. make_headers reads only
// objects, so a null or string "headers" option also ends in an empty list.
Value headers_from(const Value& init_headers) {
  return make_headers(init_headers.is_undefined() ? std::nullopt : std::optional<Value>(init_headers));
}

// ---- constructed Response ----

NativeResult response_text(const Value& self, std::span<const Value>) {
  // The text is looked up on the receiver at call time, so the method works from whatever object
  // it is called on.
  return make_promise(get_member(self, "__body__"), 1);
}

NativeResult response_json(const Value& self, std::span<const Value>) {
  // json_parse reports bad input through its result. A failed parse is turned into undefined
  // inside the promise, so the caller of json() gets a promise in either case.
  NativeResult parsed = json_parse(get_member(self, "__body__").display_string());
  return make_promise(parsed ? std::move(*parsed) : Value(), 1);
}

NativeResult response_body(const Value& self, std::span<const Value>) {
  return streams::stream_of_bytes(get_member(self, "__body__"));
}

}  // namespace

NativeResult request_construct(const Value&, std::span<const Value> args) {
  const Value method = init_member(args, "method");
  // Only an undefined method falls back to "GET"; other values are turned into text and
  // upper-cased, so "post" is stored as "POST". The url is kept as the argument's text, without
  // being resolved here.
  return make_object(BorrowedPairs{
      {"url", Value::string(arg(args, 0).display_string())},
      {"method", Value::string(method.is_undefined() ? std::string("GET") : core_base::to_upper(method.display_string()))},
      {"headers", headers_from(init_member(args, "headers"))},
      {"body", init_member(args, "body")},
      {"credentials", Value::string("same-origin")},
      {"mode", Value::string("cors")},
  });
}

NativeResult response_construct(const Value&, std::span<const Value> args) {
  const Value given = init_member(args, "status");
  // The number is taken without a range check, and "ok" is derived from it: 204 gives true, 304
  // gives false. NaN fails both comparisons, so "ok" is false then too.
  const double status = given.is_undefined() ? 200 : given.to_number();
  const Value body = arg(args, 0);
  // A null or undefined body is stored as an empty string, not as the word "null" or "undefined".
  // The body text is fixed here, and the methods below read it back from "__body__".
  return make_object(BorrowedPairs{
      {"status", Value::number(std::isnan(status) ? std::nan("") : status)},
      {"ok", Value::boolean(status >= 200 && status < 300)},
      {"statusText", Value::string("")},
      {"headers", headers_from(init_member(args, "headers"))},
      {"__body__", Value::string(body.is_nullish() ? std::string() : body.display_string())},
      {"body", Value::native(&response_body)},
      {"bodyUsed", Value::boolean(false)},
      {"text", Value::native(&response_text)},
      {"json", Value::native(&response_json)},
  });
}

}  // namespace core_js::vm
