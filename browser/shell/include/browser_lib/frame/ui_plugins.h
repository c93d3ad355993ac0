#pragma once
// The bodies of the plugin commands the UI calls beyond the frame's own:
// window (destroy, theme), event (listen, unlisten, emit, emit_to) and the app
// queries. A page hears an event only while it listens to its name: listen
// gives a listener id, unlisten with that id ends it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "browser_lib/platform/ipc.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib::ui_plugins {

// The answer (JSON text) of an app query ("plugin:app|<command>"); nothing when
// the command is not one of them.
std::optional<std::string> app_query(std::string_view command);

// The opener's open_path scope: only a file that the downloads table records
// as a successfully finished download, inside `download_dir` (symbolic links
// resolved), a regular file and not executable. Gives the resolved path.
std::expected<std::filesystem::path, std::string> open_path_allowed(std::string_view path,
                                                                    const std::vector<storage::DownloadRow>& rows,
                                                                    const std::filesystem::path& download_dir);

// Takes the calls it has a body for.
bool command(const platform::Invocation& call);

}  // namespace browser_lib::ui_plugins
