// The toolbar's status pills: page changed since the last reading (with its
// popover), the update offer, and the playing-media button with its popover.
import { hostOf } from "../../address";
import { useBrowserStore, type Tab } from "../../state/browser";
import { useUiStore } from "../../state/ui";
import { useUpdateStore, type UpdateState } from "../../state/update";
import { h, icon, portal, watch, type Scope } from "../dom";
import { enter, exit } from "../motion";
import { activeTab, mediaTabs, mediaTooltip, pageChangesOf, relativeReadTime, type PageChanges } from "./toolbarModel";

const CLOCK = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M12 7v5l3 2"];
const CLOSE = ["M6 6l12 12", "M18 6L6 18"];
const SPEAKER = ["M4 9h4l5-4v14l-5-4H4z", "M16 9a4 4 0 0 1 0 6", "M18.5 6.5a8 8 0 0 1 0 11"];
const SPEAKER_OFF = ["M4 9h4l5-4v14l-5-4H4z", "M17 9l5 5", "M22 9l-5 5"];
const DOWNLOAD = ["M12 4v11", "M7 10l5 5 5-5", "M5 20h14"];
const ARC = ["M12 3a9 9 0 0 1 9 9"];

const MEDIA_FADE = { from: { opacity: 0 }, to: { opacity: 1 }, duration: 0.14 };

const pillStyle = { height: 26, display: "flex", alignItems: "center", gap: 6, borderRadius: 13, padding: "0 10px", fontSize: 11, fontWeight: 600,
  border: "none", flexShrink: 0, whiteSpace: "nowrap", position: "relative", overflow: "hidden" };

// Holds the overlay count and closes on Escape for as long as `own` lives.
function popoverBasics(own: Scope, close: () => void): void {
  useUiStore.getState().pushOverlay();
  own.add(() => useUiStore.getState().popOverlay());
  own.on(window, "keydown", (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    close();
  });
}

// Opened from the keyboard (a click without a pointer): the focus moves into
// the pop-over, and returns to the opener when it closes with the focus inside.
function keyboardFocus(own: Scope, pop: Element, opener: HTMLElement, e: MouseEvent): void {
  if (e.detail !== 0) return;
  const target = (pop.querySelector("button") as HTMLElement | null) ?? (pop as HTMLElement);
  target.focus();
  own.add(() => {
    if (pop.contains(document.activeElement)) opener.focus();
  });
}

function ChangesPopover(changes: PageChanges, pill: HTMLElement): HTMLElement {
  const r = pill.getBoundingClientRect();
  const snippets = changes.snippets.map((s) =>
    h("p", { class: "change-snippet", style: { margin: "8px 0 0", fontSize: 12.5, lineHeight: 1.5, color: "var(--t2)" } },
      h("span", { style: { color: "var(--t4)" } }, `…${s.contextBefore} `),
      s.removed ? h("del", { style: { color: "var(--red)" } }, s.removed) : null,
      s.removed && s.added ? " " : null,
      s.added ? h("ins", { style: { color: "var(--green)", fontWeight: 500, textDecoration: "none" } }, s.added) : null,
      h("span", { style: { color: "var(--t4)" } }, ` ${s.contextAfter}…`)));
  return h("div", {
    class: "changes-popover",
    role: "dialog",
    "aria-label": "Page changes",
    tabindex: "-1",
    style: { position: "fixed", zIndex: 200, top: r.bottom + 6, left: Math.max(8, r.right - 384), width: 384, maxHeight: 320, overflowY: "auto",
             background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 12, padding: 14, boxSizing: "border-box", boxShadow: "0 12px 32px rgba(0,0,0,0.18)" },
  },
  h("div", { style: { fontSize: 12, fontWeight: 600, color: "var(--t1)" } },
    `Edited since you read it ${relativeReadTime(changes.previousReadAt)} · ${changes.removedWords} words removed, ${changes.addedWords} added`),
  snippets);
}

export function PageChangesPill(scope: Scope): HTMLElement {
  const host = h("div", { class: "page-changes", style: { display: "none", alignItems: "center", flexShrink: 0 } });
  let open: Scope | null = null;
  let changes: PageChanges | null = null;
  const pill = h("button", { type: "button", class: "changes-pill", "aria-haspopup": "dialog", "aria-expanded": "false",
    style: { ...pillStyle, color: "var(--amber)", background: "var(--amber-light)", paddingRight: 28 } });
  const dismiss = h("button", { type: "button", class: "changes-dismiss", "aria-label": "Dismiss page-change notice", title: "Dismiss",
    style: { marginLeft: -26, width: 22, height: 22, borderRadius: 11, border: "none", background: "transparent", color: "var(--amber)", display: "flex",
             alignItems: "center", justifyContent: "center", position: "relative", padding: 0 } }, icon(CLOSE, 12));
  host.append(pill, dismiss);
  const close = () => {
    open?.dispose();
    open = null;
    pill.setAttribute("aria-expanded", "false");
  };
  const show = (e: MouseEvent) => {
    if (!changes) return;
    const own = scope.child();
    open = own;
    pill.setAttribute("aria-expanded", "true");
    popoverBasics(own, close);
    const pop = portal(own, ChangesPopover(changes, pill));
    keyboardFocus(own, pop, pill, e);
    own.on(window, "mousedown", (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (host.contains(t) || pop.contains(t))) return;
      close();
    }, true);
  };
  pill.addEventListener("click", (e: MouseEvent) => (open ? close() : show(e)));
  dismiss.addEventListener("click", () => {
    close();
    const st = useBrowserStore.getState();
    const id = st.activeTabId;
    if (!id || !st.tabs[id]) return;
    useBrowserStore.setState((s) => {
      const { pageChanges: _gone, ...rest } = s.tabs[id];
      return { tabs: { ...s.tabs, [id]: rest as Tab } };
    });
  });
  scope.add(close);
  watch(scope, useBrowserStore, (st) => [st.activeTabId, activeTab(st)?.pageChanges], () => {
    close();
    changes = pageChangesOf(activeTab(useBrowserStore.getState()));
    host.style.display = changes ? "flex" : "none";
    if (!changes) return;
    pill.title = `This page was edited since you read it ${relativeReadTime(changes.previousReadAt)}. Click to see what changed.`;
    pill.replaceChildren(icon(CLOCK, 13), "Changed since you read it");
  });
  return host;
}

export function updatePillLabel(st: Pick<UpdateState, "phase" | "progress" | "available">): string {
  if (st.phase === "checking") return "Preparing update";
  if (st.phase === "downloading") return st.progress === null ? "Downloading" : `Downloading ${Math.round(st.progress * 100)}%`;
  if (st.phase === "installing") return "Installing, relaunching";
  return `Update ${st.available?.version ?? ""}`;
}

export function updatePillFill(st: Pick<UpdateState, "phase" | "progress">): number {
  if (st.phase === "downloading") return st.progress ?? 1;
  if (st.phase === "installing") return 1;
  return 0;
}

export function UpdatePill(scope: Scope): HTMLElement {
  const host = h("div", { class: "update-pill", style: { display: "none", alignItems: "center", flexShrink: 0, position: "relative" } });
  const bar = h("span", { class: "update-fill", "aria-hidden": "true",
    style: { position: "absolute", left: 0, top: 0, bottom: 0, width: "0%", background: "var(--acc)", opacity: 0.22, transition: "width 200ms ease-out", pointerEvents: "none" } });
  const label = h("span", { style: { position: "relative" } });
  const glyph = h("span", { "aria-hidden": "true", style: { display: "flex", position: "relative" } });
  const main = h("button", { type: "button", class: "update-main", style: { ...pillStyle, color: "var(--acc)", background: "var(--acc-light)" },
    onClick: () => void useUpdateStore.getState().install() }, bar, glyph, label);
  const dismiss = h("button", { type: "button", class: "update-dismiss", "aria-label": "Dismiss update notice", title: "Dismiss for this version",
    style: { marginLeft: 4, width: 22, height: 22, borderRadius: 11, border: "none", background: "var(--acc-light)", color: "var(--acc)", display: "flex",
             alignItems: "center", justifyContent: "center", padding: 0 },
    onClick: () => useUpdateStore.getState().dismiss() }, icon(CLOSE, 11));
  host.append(main, dismiss);
  watch(scope, useUpdateStore, (st) => [st.available, st.phase, st.progress], () => {
    const st = useUpdateStore.getState();
    host.style.display = st.available ? "flex" : "none";
    if (!st.available) return;
    const busy = st.phase === "checking" || st.phase === "downloading" || st.phase === "installing";
    const text = updatePillLabel(st);
    label.textContent = text;
    main.disabled = busy;
    main.title = busy ? text : `Install Tolvar Browser ${st.available.version} now: ${st.available.notes}`;
    bar.style.width = `${updatePillFill(st) * 100}%`;
    const g = icon(busy ? ARC : DOWNLOAD, 13, 2);
    if (busy) g.setAttribute("class", "animate-spin");
    glyph.replaceChildren(g);
    dismiss.style.display = busy ? "none" : "flex";
  });
  return host;
}

function MediaPopover(own: Scope, button: HTMLElement, close: () => void): HTMLElement {
  const r = button.getBoundingClientRect();
  const width = 300;
  const right = Math.max(8, window.innerWidth - r.right);
  const list = h("div", { style: { display: "flex", flexDirection: "column" } });
  const pop = h("div", {
    class: "media-popover",
    role: "dialog",
    "aria-label": "Playing media",
    style: { position: "fixed", zIndex: 200, top: r.bottom + 6, right, width, background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 14,
             padding: 8, boxSizing: "border-box", boxShadow: "0 12px 32px rgba(0,0,0,0.18)" },
    onMouseleave: close,
  }, h("div", { style: { fontSize: 11, fontWeight: 600, color: "var(--t3)", padding: "4px 8px 8px", textTransform: "uppercase", letterSpacing: "0.06em" } }, "Playing media"), list);
  enter(pop, { from: { opacity: 0, transform: "scale(0.97) translateY(-4px)" }, duration: 0.14 });
  watch(own, useBrowserStore, (st) => [st.tabOrder, st.tabs], () => {
    const st = useBrowserStore.getState();
    const { audible, muted } = mediaTabs(st);
    const rows: HTMLElement[] = [...audible, ...muted].map((tab) => {
      const fav = tab.favicon
        ? h("img", { src: tab.favicon, alt: "", width: 16, height: 16, style: { width: 16, height: 16, flexShrink: 0 }, onError: (e: Event) => ((e.target as HTMLElement).style.visibility = "hidden") })
        : h("span", { "aria-hidden": "true", style: { width: 16, height: 16, borderRadius: 4, background: "var(--b4)", flexShrink: 0 } });
      return h("div", { class: "media-row", style: { display: "flex", alignItems: "center", gap: 8 } },
        h("button", { type: "button", class: "media-tab", style: { flex: "1 1 auto", minWidth: 0, display: "flex", alignItems: "center", gap: 10, padding: "6px 8px",
          border: "none", background: "transparent", borderRadius: 8, textAlign: "left" },
          onClick: () => {
            useBrowserStore.getState().activateTab(tab.id);
            close();
          } },
          fav,
          h("span", { style: { display: "flex", flexDirection: "column", minWidth: 0 } },
            h("span", { class: "truncate", style: { fontSize: 12.5, color: "var(--t1)" } }, tab.title || hostOf(tab.url)),
            h("span", { class: "truncate", style: { fontSize: 11, color: "var(--t3)", fontFamily: "var(--font-mono, monospace)" } }, hostOf(tab.url)))),
        h("button", { type: "button", class: "media-mute", "aria-label": tab.muted ? "Unmute tab" : "Mute tab", title: tab.muted ? "Unmute" : "Mute",
          style: { width: 28, height: 28, borderRadius: 8, border: "none", background: "transparent", color: tab.muted ? "var(--t3)" : "var(--acc)", display: "flex",
                   alignItems: "center", justifyContent: "center", flexShrink: 0 },
          onClick: () => useBrowserStore.getState().setMuted(tab.id, !tab.muted) }, icon(tab.muted ? SPEAKER_OFF : SPEAKER, 15)));
    });
    if (audible.length > 1)
      rows.push(h("button", { type: "button", class: "media-mute-all", style: { marginTop: 4, padding: "7px 8px", border: "none", borderTop: "1px solid var(--bd)",
        background: "transparent", textAlign: "left", fontSize: 12.5, color: "var(--t1)" },
        onClick: () => {
          for (const t of audible) useBrowserStore.getState().setMuted(t.id, true);
          close();
        } }, "Mute all"));
    list.replaceChildren(...rows);
  });
  return pop;
}

export function PlayingMediaButton(scope: Scope): HTMLElement {
  let open: Scope | null = null;
  const dot = h("span", { class: "media-dot", "aria-hidden": "true",
    style: { position: "absolute", top: 4, right: 4, width: 6, height: 6, borderRadius: 3, background: "var(--acc)", animation: "mediaPulse 1.4s ease-in-out infinite" } });
  const button = h("button", { type: "button", class: "icon-btn media-btn", "aria-label": "Playing media", "aria-haspopup": "dialog", "aria-expanded": "false",
    style: { width: 30, height: 30, borderRadius: 8, border: "none", background: "transparent", display: "none", alignItems: "center", justifyContent: "center",
             position: "relative", flexShrink: 0 } }, icon(SPEAKER, 16), dot);
  const close = () => {
    open?.dispose();
    open = null;
    button.setAttribute("aria-expanded", "false");
  };
  const show = (e: MouseEvent) => {
    const own = scope.child();
    open = own;
    button.setAttribute("aria-expanded", "true");
    popoverBasics(own, close);
    // shown in the body; on closing it fades out before it goes
    const pop = document.body.appendChild(MediaPopover(own, button, close));
    own.add(() => void exit(pop, MEDIA_FADE).then(() => pop.remove()));
    keyboardFocus(own, pop, button, e);
    own.on(window, "resize", close);
  };
  button.addEventListener("click", (e: MouseEvent) => (open ? close() : show(e)));
  scope.add(close);
  watch(scope, useBrowserStore, (st) => {
    const { audible, muted } = mediaTabs(st);
    return [audible.length, muted.length];
  }, ([audible, muted]) => {
    if (audible === 0 && muted === 0) {
      close();
      button.style.display = "none";
      return;
    }
    button.style.display = "flex";
    button.title = mediaTooltip(audible);
    button.style.color = audible > 0 ? "var(--acc)" : "var(--t3)";
    dot.style.display = audible > 0 ? "block" : "none";
  });
  return button;
}
