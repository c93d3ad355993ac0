/*
 * Runs one piece of script source and packs the outcome into a JsEvalResult, which to_json writes
 * as an object with four fixed keys. Printed lines are kept whether the run succeeds or fails.
 * Value and error exclude each other, and the absent one becomes null.
 */
#include "browser_lib/engine/engine_bridge.h"

#include <nlohmann/json.hpp>

#include "core_js/session/standalone.h"

namespace browser_lib::engine_bridge {

JsEvalResult engine_eval_js(std::string_view source) {
  auto run = core_js::vm::eval_with_output(source);
  JsEvalResult result;
  result.output = std::move(run.lines);
  if (run.result) {
    result.ok = true;
    result.value = run.result->display_string();
  } else {
    result.error = std::move(run.result.error());
  }
  return result;
}

void to_json(nlohmann::ordered_json& out, const JsEvalResult& result) {
  out = nlohmann::ordered_json::object();
  out["ok"] = result.ok;
  out["value"] = result.value ? nlohmann::ordered_json(*result.value) : nlohmann::ordered_json();
  out["output"] = result.output;
  out["error"] = result.error ? nlohmann::ordered_json(*result.error) : nlohmann::ordered_json();
}

}  // namespace browser_lib::engine_bridge
