#pragma once
// The bodies of the plugin commands the UI calls beyond the frame's own:
// window (destroy, theme), event (listen, unlisten, emit, emit_to) and the app
// queries.
#include <optional>
#include <string>
#include <string_view>

#include "browser_lib/platform/ipc.h"

namespace browser_lib::ui_plugins {

// The answer (JSON text) of an app query ("plugin:app|<command>"); nothing when
// the command is not one of them.
std::optional<std::string> app_query(std::string_view command);

// Takes the calls it has a body for.
bool command(const platform::Invocation& call);

}  // namespace browser_lib::ui_plugins
