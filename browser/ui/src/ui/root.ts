// The root of a window's UI: the two arrangements (tabs on top or at the side)
// around the content area, then the palette, settings drawer, toasts, splash
// and onboarding.
import { PLATFORM } from "../platform/facts";
import { inShell, windowLabel } from "../platform/shell";
import { initBrowser } from "../state/session";
import { useUiStore } from "../state/ui";
import { installGlobalShortcuts } from "../shortcuts";
import { AboutPanel } from "./about";
import { ContentArea } from "./content";
import { h, region, watch, type Scope } from "./dom";
import { SettingsDrawer } from "./drawer";
import { CommandPalette } from "./paletteView";
import { slot } from "./slots";
import { isOnboarded, Onboarding, SplashScreen } from "./splash";
import { ToastHost } from "./toast";

export function isMainWindow(): boolean {
  try {
    return !inShell() || windowLabel() === "main";
  } catch {
    return true;
  }
}

function Arrangement(scope: Scope, vertical: boolean): HTMLElement {
  const inset = PLATFORM.macInset;
  const top = vertical
    ? [h("div", { class: "toolbar-slot", style: { height: 44, paddingLeft: inset, flexShrink: 0 } }, slot("toolbar", scope))]
    : [
        h("div", { class: "tabstrip-slot", style: { height: 40, paddingLeft: inset || 8, flexShrink: 0, background: "var(--b1)" } }, slot("tabStrip", scope)),
        h("div", { class: "toolbar-slot", style: { height: 44, flexShrink: 0 } }, slot("toolbar", scope)),
      ];
  return h(
    "div",
    { class: vertical ? "layout-vertical" : "layout-horizontal", style: { display: "flex", flexDirection: "column", flex: "1 1 0", minHeight: 0 } },
    top,
    h(
      "div",
      { class: "content-row", style: { display: "flex", flex: "1 1 0", minHeight: 0 } },
      vertical ? h("div", { class: "tabsidebar-slot", style: { width: 240, flexShrink: 0 } }, slot("tabSidebar", scope)) : null,
      slot("bookmarksSidebar", scope),
      ContentArea(scope, (inner) => [slot("findBar", inner), slot("readerView", inner)]),
      AboutPanel(scope),
    ),
  );
}

let started = false;

export function AppRoot(scope: Scope): HTMLElement {
  const root = h("div", { class: "app-root", style: { height: "100vh", display: "flex", flexDirection: "column", background: "var(--b0)" } });
  const arrangement = h("div", { style: { display: "contents" } });
  let arrangementScope: Scope | null = null;
  watch(scope, useUiStore, (st) => st.verticalTabs, (vertical) => {
    arrangementScope?.dispose();
    arrangementScope = scope.child();
    arrangement.replaceChildren(Arrangement(arrangementScope, vertical));
  });
  const splashAnchor = document.createComment("splash");
  const onboardingAnchor = document.createComment("onboarding");
  root.append(arrangement, CommandPalette(scope), SettingsDrawer(scope), ToastHost(scope), splashAnchor, onboardingAnchor);

  let showSplash = isMainWindow();
  let showOnboarding = !isOnboarded();
  const onboarding = region(scope, onboardingAnchor, (inner) =>
    Onboarding(inner, {
      onDone: () => {
        showOnboarding = false;
        onboarding.set(false);
      },
    }),
  );
  const splash = region(scope, splashAnchor, (inner) =>
    SplashScreen(inner, {
      onComplete: () => {
        showSplash = false;
        splash.set(false);
        onboarding.set(showOnboarding);
      },
    }),
  );
  splash.set(showSplash);
  onboarding.set(!showSplash && showOnboarding);

  // first effect: start the browser state and the shortcuts, once per page
  if (!started) {
    started = true;
    void initBrowser().catch((error) => console.error("browser start failed", error));
    installGlobalShortcuts();
  }
  return root;
}
