/*
 * Tells whether a switch variable is absent, reading it once per process.
 */
#include "core_js/values/env.h"
#include "core_js/values/switches.h"

namespace core_js::env {

bool scope_ic_enabled() {
  static const bool ON = !switches::read_var("TOLVAR_NO_SCOPE_IC").has_value();
  return ON;
}

}  // namespace core_js::env
