#pragma once
// The Content-Security-Policy of the page whose scripts run on this thread, as
// script-inserted inline scripts and inline event handlers consult it.
#include <optional>
#include <string_view>

#include "core_security/csp.h"

namespace core_js::vm {

// The thread's page policies; none (the default) lets every inline script run.
// The embedder installs the page's policies before it runs the page's scripts
// and replaces them (or empties them) for the next page. The same policies as
// the connect check's (core_js/bridges/connect_guard.h).
std::optional<core_security::csp::PolicySet>& page_script_policy();

// Asks the page's policies whether an inline script with this nonce may run
// (kind script, no hash). A Block verdict writes "[csp] blocked inline script"
// to standard error and gives false; Allow and Report give true.
bool inline_script_allowed(std::optional<std::string_view> nonce);

}  // namespace core_js::vm
