// The find-in-page bar at the top right of the content area. It runs the find
// script in the active tab's page; while it is open the tab's webview is laid
// out below the bar's strip, so the bar stays visible without hiding the page.
import { inShell } from "../../commands";
import { findApi, type FindResult } from "../../pageTools";
import { useBrowserStore } from "../../state/browser";
import { h, icon, watch, type Scope } from "../dom";
import { useEscapeToClose } from "../escape";

export const FIND_DELAY_MS = 120;
export const FIND_FOCUS_DELAY_MS = 20;
// 6 px above the bar, the bar (28 px field, 5 px padding, 1 px border) and 6 px below
export const FIND_STRIP_PX = 52;
const NONE: FindResult = { count: 0, index: 0 };

export function findCounter(query: string, result: FindResult): string {
  if (result.count > 0) return `${result.index}/${result.count}`;
  return query ? "0/0" : "";
}

const activeId = () => useBrowserStore.getState().activeTabId;

export function FindBar(scope: Scope): HTMLElement {
  let open = false;
  let query = "";
  let matchCase = false;
  let result: FindResult = { ...NONE };
  let timer: ReturnType<typeof setTimeout> | undefined;
  let searchSeq = 0;
  scope.add(() => clearTimeout(timer));

  const field = h("input", {
    type: "text",
    class: "find-field selectable",
    placeholder: "Find in page",
    "aria-label": "Find in page",
    spellcheck: "false",
    style: { width: 180, height: 28, padding: "4px 10px", fontSize: 13, boxSizing: "border-box", borderRadius: 7, border: "1px solid var(--bd)",
             background: "var(--b1)", color: "var(--t1)", outline: "none" },
  });
  const counter = h("span", { class: "find-counter", "aria-live": "polite",
    style: { width: 56, textAlign: "center", fontFamily: "var(--font-mono, monospace)", fontSize: 11, color: "var(--t3)", flexShrink: 0 } });
  const caseBtn = h("button", { type: "button", class: "find-case", title: "Match case", "aria-label": "Match case", "aria-pressed": "false",
    style: { height: 26, minWidth: 28, borderRadius: 6, border: "none", fontSize: 12, fontWeight: 600, padding: "0 6px" } }, "Aa");
  const btn = (label: string, paths: string[], cls: string, colour: string) =>
    h("button", { type: "button", class: cls, "aria-label": label, title: label,
      style: { width: 26, height: 26, borderRadius: 6, border: "none", background: "transparent", color: colour, display: "flex", alignItems: "center", justifyContent: "center", padding: 0 } },
      icon(paths, 15));
  const prevBtn = btn("Previous match", ["M6 15l6-6 6 6"], "find-prev", "var(--t2)");
  const nextBtn = btn("Next match", ["M6 9l6 6 6-6"], "find-next", "var(--t2)");
  const closeBtn = btn("Close find", ["M6 6l12 12", "M18 6L6 18"], "find-close", "var(--t3)");
  const bar = h("div", {
    class: "find-bar",
    role: "search",
    "aria-label": "Find in page",
    style: { position: "absolute", top: 6, right: 14, zIndex: 120, display: "none", alignItems: "center", gap: 6, padding: 5, background: "var(--b2)",
             border: "1px solid var(--bd)", borderRadius: 10, boxShadow: "0 8px 28px rgba(0,0,0,0.16)" },
  }, field, counter, caseBtn, prevBtn, nextBtn, closeBtn);

  const paint = () => {
    bar.style.display = open ? "flex" : "none";
    counter.textContent = findCounter(query, result);
    caseBtn.setAttribute("aria-pressed", String(matchCase));
    caseBtn.style.color = matchCase ? "var(--acc)" : "var(--t3)";
    caseBtn.style.background = matchCase ? "var(--acc-light)" : "transparent";
  };

  const install = () => {
    const id = activeId();
    if (id) findApi.install(id).catch(() => undefined);
  };
  const scheduleSearch = () => {
    clearTimeout(timer);
    searchSeq++; // an answer still on its way is for an older query or page: dropped
    if (!open) return;
    timer = setTimeout(async () => {
      const id = activeId();
      const seq = ++searchSeq;
      let next: FindResult;
      try {
        next = id ? await findApi.search(id, query, matchCase) : { ...NONE };
      } catch {
        next = { ...NONE };
      }
      if (seq !== searchSeq || !open) return;
      result = next;
      paint();
    }, FIND_DELAY_MS);
  };
  const step = async (forward: boolean) => {
    const id = activeId();
    if (!open || !id) return;
    const seq = ++searchSeq;
    try {
      const next = await (forward ? findApi.next(id) : findApi.prev(id));
      if (seq !== searchSeq || !open) return;
      result = next;
      paint();
    } catch {
      // the result stays
    }
  };
  const escape = useEscapeToClose(scope, () => close());
  function close() {
    if (!open) return;
    const id = activeId();
    if (id) findApi.clear(id).catch(() => undefined);
    open = false;
    if (document.activeElement === field) field.blur(); // the hidden field keeps no focus
    query = "";
    field.value = "";
    result = { ...NONE };
    searchSeq++;
    clearTimeout(timer);
    escape.update(false);
    useBrowserStore.getState().setContentTopInset(0);
    paint();
  }
  const focusField = () =>
    setTimeout(() => {
      if (!open) return;
      field.focus();
      field.select();
    }, FIND_FOCUS_DELAY_MS);

  scope.on(window, "tolvar:find", () => {
    const st = useBrowserStore.getState();
    const tab = st.activeTabId ? st.tabs[st.activeTabId] : undefined;
    if (!open) {
      if (!tab?.hasWebview || !inShell()) return;
      open = true;
      escape.update(true);
      useBrowserStore.getState().setContentTopInset(FIND_STRIP_PX);
      paint();
      install();
      scheduleSearch();
    }
    focusField();
  });
  field.addEventListener("input", () => {
    query = field.value;
    scheduleSearch();
  });
  field.addEventListener("keydown", (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void step(!e.shiftKey);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  });
  caseBtn.addEventListener("click", () => {
    matchCase = !matchCase;
    paint();
    scheduleSearch();
  });
  prevBtn.addEventListener("click", () => void step(false));
  nextBtn.addEventListener("click", () => void step(true));
  closeBtn.addEventListener("click", close);
  watch(scope, useBrowserStore, (st) => st.activeTabId, (_id, previous) => {
    if (!open || previous === undefined) return;
    install();
    scheduleSearch();
  });
  scope.add(() => {
    if (open) useBrowserStore.getState().setContentTopInset(0);
  });
  paint();
  return bar;
}
