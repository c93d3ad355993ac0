// Tab webviews as the command layer reaches them: the lookup in a window,
// the layout of a window's tabs and the events sent to the user interface.
#include "browser_lib/tabs.h"

#include <algorithm>
#include <cstdio>

#include "browser_lib/platform/webviews.h"
#include "browser_lib/windows.h"

namespace browser_lib::tabs {

std::optional<std::string> find_tab(std::string_view window, std::string_view tab_id) {
  for (auto& label : platform::tab_webviews(window))
    if (label == tab_id) return label;
  return std::nullopt;
}

void emit_tab_event(const TabEvent& event) {
  for (const auto& window : platform::browser_windows()) {
    const std::string target = windows::ui_webview_label(window);
    // Written once for each webview it goes to.
    std::string payload;
    try {
      payload = tab_event_json(event).dump();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed to emit tab event: %s\n", e.what());
      continue;
    }
    if (auto sent = platform::emit_to(target, "tab-event", payload); !sent)
      std::fprintf(stderr, "failed to emit tab event: %s\n", sent.error().c_str());
  }
}

std::expected<void, std::string> layout_webviews(std::string_view window, const std::vector<WebviewLayout>& layouts) {
  // Tabs not listed are hidden first (the window's UI webview is no tab).
  for (const auto& tab : platform::tab_webviews(window)) {
    const bool listed =
        std::any_of(layouts.begin(), layouts.end(), [&](const WebviewLayout& l) { return l.tab_id == tab; });
    if (!listed) (void)platform::set_webview_visible(tab, false);
  }
  for (const auto& layout : layouts) {
    auto tab = find_tab(window, layout.tab_id);
    if (!tab) continue;
    const platform::Rect rect{layout.rect.x, layout.rect.y, std::max(layout.rect.width, 1.0),
                              std::max(layout.rect.height, 1.0)};
    if (auto placed = platform::set_webview_rect(*tab, rect); !placed) return placed;
    if (auto shown = platform::set_webview_visible(*tab, true); !shown) return shown;
  }
  return {};
}

}  // namespace browser_lib::tabs
