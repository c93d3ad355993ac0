#pragma once
// The shared IPC library: types that the shell and the user interface both name.
#include <string_view>

namespace ipc {

// The engines that can show a page.
enum class EngineKind { SystemWebview, Tolvar };

// The variant's name ("SystemWebview", "Tolvar").
std::string_view name(EngineKind kind);

}  // namespace ipc
