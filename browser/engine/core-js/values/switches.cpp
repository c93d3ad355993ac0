/*
 * Reads environment variables as optional UTF-8 text; the JIT switch built on them is settled at
 * its first call and then kept.
 */
#include <cstdlib>

#include "core_base/utf8.h"
#include "core_js/values/switches.h"

namespace core_js::switches {

std::optional<std::string> read_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !core_base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool jit_on() {
  static const bool ON = !read_var("TOLVAR_NO_JIT").has_value();
  return ON;
}

}  // namespace core_js::switches
