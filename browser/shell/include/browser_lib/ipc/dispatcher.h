#pragma once
// The command dispatcher: the one entry through which the user interface's
// webviews reach the shell and the engine. Each invoke names one of the 107
// commands; the dispatcher decodes its JSON arguments, runs it (synchronous
// commands on the dispatcher's own thread, asynchronous ones on the runtime's
// workers) and answers once, with the JSON result or an error text.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "browser_lib/platform/ipc.h"
#include "browser_lib/app/run.h"

namespace browser_lib::lib {

enum class Kind : std::uint8_t { sync, async };

struct Command {
  std::string_view name;
  Kind kind;
};

// All 107 commands, sorted by name.
std::span<const Command> command_table();
// The exact name's row, or nullopt.
std::optional<std::size_t> find_command(std::string_view name);

struct DispatchOptions {
  // False where the dispatcher runs without the window system (the ipc-call
  // tool): commands that need a window answer "no application window".
  bool windows = true;
};

// The invoke handler. Returns false for a name that is no command with a body
// (the framework then answers "Command {name} not found"); otherwise the call
// is answered exactly once, now or later.
bool dispatch(const platform::Invocation& call, const DispatchOptions& options = {});

// Whether the caller is a UI webview ("chrome", or "chrome-" + its window's
// label) showing a page of the asset scheme.
bool caller_allowed(const platform::Invocation& call);

// The start-up hook of the engine bridge: starts the engine session thread with
// the engine's script storage and registers it as managed state.
void start_engine(const startup::EngineStart& start);

}  // namespace browser_lib::lib
