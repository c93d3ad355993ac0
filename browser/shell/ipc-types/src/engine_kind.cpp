/*
 * Turns an engine kind into a static string, falling back to "Tolvar".
 */
#include "ipc/engine_kind.h"

namespace ipc {

std::string_view name(EngineKind kind) {
  switch (kind) {
    case EngineKind::SystemWebview:
      return "SystemWebview";
    case EngineKind::Tolvar:
      return "Tolvar";
  }
  return "Tolvar";
}

}  // namespace ipc
