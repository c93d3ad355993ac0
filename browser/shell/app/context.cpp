// The application context the frame runs with: the compiled-in configuration
// and the embedded user interface, served with the UI documents' policy.
#include <stdexcept>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/ui_host/assets.h"
#include "browser_lib/app/run.h"

namespace browser_lib::startup {

Context inner() {
  auto built = app_context::build();
  // The start-up thread reports this and exits with status 101.
  if (!built) throw std::runtime_error(built.error());
  Context context{built->config.product_name, built->config.version, built->config.identifier, {}, {}, {}};
  context.window_icon = built->window_icon;
  const assets::Table* table = built->assets;
  context.asset_server = [table](std::string_view path) -> std::optional<platform::ServedAsset> {
    auto served = table->serve(path, app_context::CONTENT_SECURITY_POLICY);
    if (!served) return std::nullopt;
    return platform::ServedAsset{std::move(served->body), std::move(served->mime), std::move(served->policy)};
  };
  return context;
}

}  // namespace browser_lib::startup
