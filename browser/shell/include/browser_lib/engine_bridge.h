#pragma once
// The shell's bridge to its own engine. Here: stand-alone script evaluation.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::engine_bridge {

// The answer of `engine_eval_js`: `value` exactly when `ok`, `error` exactly
// when not.
struct JsEvalResult {
  bool ok = false;
  std::optional<std::string> value;
  std::vector<std::string> output;  // console lines, oldest first (at most the last 2,000)
  std::optional<std::string> error;
};

// Runs `source` in a throw-away script machine on the calling thread, with its
// microtasks and timers drained afterwards. Never fails.
JsEvalResult engine_eval_js(std::string_view source);

void to_json(nlohmann::ordered_json& out, const JsEvalResult& result);

}  // namespace browser_lib::engine_bridge
