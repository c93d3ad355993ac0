#pragma once
// The IPC commands of the application frame (windows, tray, Escape, accent
// icons) and the plugin commands (window, opener, launch at login, process),
// as invoke handlers. Each decodes its JSON arguments and answers through the
// invocation's resolver; a missing or ill-typed argument answers an argument
// error naming the key without running the command.
#include "browser_lib/platform/ipc.h"

namespace browser_lib {

bool frame_command(const platform::Invocation& call);
bool plugin_command(const platform::Invocation& call);

}  // namespace browser_lib
