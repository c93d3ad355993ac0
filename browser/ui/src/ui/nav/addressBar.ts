// The address bar: the active tab's address while unfocused; while focused a
// combobox whose suggestion list (action, open tabs, bookmarks, history, or
// keyword and bang shortcuts) turns the text into a navigation, a tab switch or
// the filling of a shortcut. Beside the text: the bookmark star and the engine badge.
import { displayUrl, isInternalUrl, parseEngineViewUrl, resolveInput } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { useBookmarksStore } from "../../state/bookmarks";
import { useBrowserStore } from "../../state/browser";
import { settings } from "../../state/settings";
import { useUiStore } from "../../state/ui";
import { h, icon, portal, watch, type Scope } from "../dom";
import { useEscapeToClose } from "../escape";
import { createSuggester, suggestionHost, type Suggestion } from "./suggest";

export const BLUR_DELAY_MS = 120;
const LIST_ID = "omnibox-suggestions";
const rowId = (i: number) => `omnibox-suggestion-${i}`;

const KIND_ICONS: Record<string, string[]> = {
  "action-search": ["M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14", "M20 20l-4-4"],
  "action-url": ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M3 12h18", "M12 3c3 3.5 3 14.5 0 18", "M12 3c-3 3.5-3 14.5 0 18"],
  tab: ["M3 8h7l2-3h9v14H3z"],
  history: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M12 7v5l3 2"],
};
const STAR = "M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3 6.4 20.2l1.1-6.2L3 9.6l6.2-.9z";

const B = () => useBrowserStore.getState();
const activeUrl = () => {
  const st = B();
  return (st.activeTabId && st.tabs[st.activeTabId]?.url) || "";
};

export function committedForm(url: string): string {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

export function toggleActiveBookmark(): void {
  const st = B();
  const tab = st.activeTabId ? st.tabs[st.activeTabId] : undefined;
  if (!tab || isInternalUrl(tab.url)) return;
  const marks = useBookmarksStore.getState();
  if (marks.isBookmarked(tab.url)) void marks.removeByUrl(tab.url).catch(() => undefined);
  else void marks.addBookmark(tab.url, tab.title, tab.favicon ?? null).catch(() => undefined);
}

function rowIcon(s: Suggestion): Element {
  if (s.kind === "shortcut") return h("span", { "aria-hidden": "true", style: { color: "var(--acc)", fontWeight: 600, width: 14, textAlign: "center" } }, s.title[0]);
  if (s.kind === "bookmark") {
    const star = icon([STAR], 14);
    star.setAttribute("fill", "currentColor");
    return h("span", { "aria-hidden": "true", style: { display: "flex", color: "var(--acc)" } }, star);
  }
  return h("span", { "aria-hidden": "true", style: { display: "flex", color: "var(--t3)" } }, icon(KIND_ICONS[s.kind], 14));
}

export function AddressBar(scope: Scope): HTMLElement {
  let text = "";
  let focused = false;
  let list: Suggestion[] = [];
  // The trimmed text the list was built for, and whether the user has moved the
  // highlight since: a list built for an earlier prefix (Enter within 80 ms of
  // a keystroke or a paste) must not be committed in place of what is typed.
  let listFor = "";
  let moved = false;
  let highlight = 0;
  let rect: DOMRect | null = null;
  let blurTimer: ReturnType<typeof setTimeout> | undefined;
  let listScope: Scope | null = null;
  let listEl: HTMLElement | null = null;

  const input = h("input", {
    type: "text",
    class: "omnibox selectable",
    role: "combobox",
    "aria-label": "Address and search",
    "aria-autocomplete": "list",
    "aria-haspopup": "listbox",
    "aria-expanded": "false",
    "aria-controls": LIST_ID,
    placeholder: "Search or enter address",
    spellcheck: "false",
    autocapitalize: "off",
    autocomplete: "off",
    autocorrect: "off",
    style: { width: "100%", height: 32, fontSize: 13, borderRadius: 10, background: "var(--b3)", border: "1px solid transparent", color: "var(--t1)",
             boxSizing: "border-box", outline: "none", paddingLeft: 12, paddingRight: 12 },
  });
  const badge = h("span", {
    class: "engine-badge",
    title: "This page is rendered by Tolvar's own from-scratch engine, not the system browser.",
    style: { position: "absolute", left: 6, top: "50%", transform: "translateY(-50%)", fontSize: 10.5, fontWeight: 600, padding: "2px 7px", borderRadius: 6,
             color: "var(--acc)", background: "var(--acc-light)", border: "1px solid var(--acc)", whiteSpace: "nowrap", display: "none" },
  }, "Tolvar engine");
  const star = h("button", {
    type: "button",
    class: "star-btn",
    style: { position: "absolute", right: 4, top: 4, width: 24, height: 24, display: "none", alignItems: "center", justifyContent: "center",
             borderRadius: 6, border: "none", background: "transparent", padding: 0 },
    onMousedown: (e: MouseEvent) => e.preventDefault(),
    onClick: () => toggleActiveBookmark(),
  });
  const wrap = h("div", { class: "address-bar", style: { position: "relative", flex: "1 1 0", minWidth: 0 } }, input, badge, star);

  const escape = useEscapeToClose(scope, () => reset());

  const closeList = () => {
    listScope?.dispose();
    listScope = null;
    listEl = null;
  };
  const renderList = () => {
    const open = focused && list.length > 0 && rect !== null;
    input.setAttribute("aria-expanded", String(open));
    if (!open) {
      input.removeAttribute("aria-activedescendant");
      return closeList();
    }
    if (!listScope) {
      listScope = scope.child();
      const own = listScope;
      useUiStore.getState().pushOverlay();
      own.add(() => useUiStore.getState().popOverlay());
      listEl = portal(own, h("div", {
        id: LIST_ID,
        role: "listbox",
        "aria-label": "Address suggestions",
        class: "omnibox-list",
        style: { position: "fixed", zIndex: 200, background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 12, padding: "6px 0",
                 boxShadow: "0 12px 32px rgba(0,0,0,0.18)", boxSizing: "border-box", overflow: "hidden" },
      })) as HTMLElement;
    }
    const el = listEl!;
    el.style.left = `${rect!.left}px`;
    el.style.width = `${rect!.width}px`;
    el.style.top = `${rect!.bottom + 6}px`;
    const rows: Node[] = [];
    if (list[0]?.kind === "shortcut")
      rows.push(h("div", { "aria-hidden": "true", style: { fontSize: 10, textTransform: "uppercase", letterSpacing: "0.08em", color: "var(--t3)", padding: "4px 12px 6px" } },
        "Search shortcuts · enter to fill, then type your query"));
    list.forEach((s, i) => {
      const selected = i === highlight;
      const host = suggestionHost(s);
      const fav = s.favicon
        ? h("img", { src: s.favicon, alt: "", width: 14, height: 14, style: { width: 14, height: 14, flexShrink: 0 }, onError: (e: Event) => ((e.target as HTMLElement).style.visibility = "hidden") })
        : rowIcon(s);
      rows.push(h("div", {
        id: rowId(i),
        role: "option",
        "aria-selected": String(selected),
        class: "omnibox-row",
        "data-kind": s.kind,
        style: { display: "flex", alignItems: "center", gap: 10, padding: "7px 12px", fontSize: 13, cursor: "pointer", color: "var(--t1)",
                 background: selected ? "var(--acc-light)" : "transparent" },
        onMousedown: (e: MouseEvent) => {
          e.preventDefault(); // the field keeps its focus
          choose(s);
        },
        onMouseenter: () => {
          if (highlight === i) return;
          highlight = i;
          moved = true;
          renderList();
        },
      },
      fav,
      h("span", { class: "truncate", style: { maxWidth: "55%", flexShrink: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } }, s.title),
      s.kind !== "action-search"
        ? h("span", { class: "truncate", style: { fontFamily: "var(--font-mono, monospace)", fontSize: 11.5, color: "var(--t3)", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", minWidth: 0, flex: "1 1 auto" } }, host)
        : h("span", { style: { flex: "1 1 auto" } }),
      s.kind === "tab" ? h("span", { class: "switch-badge", style: { fontSize: 10.5, color: "var(--acc)", background: "var(--acc-light)", borderRadius: 6, padding: "2px 6px", flexShrink: 0 } }, "Switch to tab") : null));
    });
    el.replaceChildren(...rows);
    input.setAttribute("aria-activedescendant", rowId(highlight));
  };

  const suggester = createSuggester((next, q) => {
    list = next;
    listFor = q;
    moved = false;
    highlight = 0;
    renderList();
  });
  scope.add(() => suggester.cancel());

  const paintField = () => {
    const url = activeUrl();
    const engine = !focused && parseEngineViewUrl(url) !== null;
    const starShown = B().activeTabId !== null && url !== "" && !isInternalUrl(url);
    badge.style.display = engine ? "block" : "none";
    input.style.paddingLeft = engine ? "116px" : "12px";
    input.style.paddingRight = starShown ? "34px" : "12px";
    input.style.fontFamily = focused ? "var(--font-mono, monospace)" : "";
    star.style.display = starShown ? "flex" : "none";
    const marked = starShown && useBookmarksStore.getState().isBookmarked(url);
    const label = marked ? "Remove bookmark" : "Bookmark this page";
    star.setAttribute("aria-label", label);
    star.title = `${label} (Ctrl+D)`;
    star.style.color = marked ? "var(--acc)" : "var(--t4)";
    const glyph = icon([STAR], 16);
    if (marked) glyph.setAttribute("fill", "currentColor");
    star.replaceChildren(glyph);
  };
  const showAddress = () => {
    text = displayUrl(activeUrl());
    input.value = text;
  };

  const setList = (next: Suggestion[]) => {
    list = next;
    listFor = "";
    moved = false;
    highlight = 0;
    renderList();
  };
  const giveUpFocus = () => {
    setList([]);
    input.blur();
  };
  function reset() {
    showAddress();
    suggester.cancel();
    setList([]);
    input.blur();
  }
  // Marked under the address as the page will be recorded ("https://a.test" is
  // visited as "https://a.test/"), so that one site does not make two entries.
  const markTyped = (url: string) => {
    if (inShell()) storageCommands.historyMarkTyped(committedForm(url)).catch(() => undefined);
  };
  function choose(s: Suggestion) {
    const tabId = B().activeTabId;
    if (!tabId) return;
    if (s.kind === "shortcut") {
      text = s.fill ?? "";
      input.value = text;
      setTimeout(() => input.setSelectionRange(text.length, text.length), 0);
      suggester.schedule(text);
      return;
    }
    if (s.kind === "tab") B().activateTab(s.tabId!);
    else {
      B().navigateTab(tabId, s.url);
      if (s.kind !== "action-search") markTyped(s.url);
    }
    giveUpFocus();
  }
  const commit = () => {
    const t = text.trim();
    // The list answers the text as typed, or the user picked a row of it on purpose.
    if (list.length && (moved || listFor === t)) return choose(list[highlight] ?? list[0]);
    const tabId = B().activeTabId;
    if (!tabId) return;
    if (!t) return;
    suggester.cancel();
    const s = settings();
    const r = resolveInput(t, s.searchEngine, s.httpsOnly, s.customSearchUrl ?? "", s.searchKeywords ?? {});
    B().navigateTab(tabId, r.url);
    if (!r.isSearch) markTyped(r.url);
    giveUpFocus();
  };

  input.addEventListener("focus", () => {
    clearTimeout(blurTimer);
    const wasFocused = focused;
    focused = true;
    rect = wrap.getBoundingClientRect();
    input.select();
    escape.update(true);
    paintField();
    if (!wasFocused) suggester.schedule(text);
  });
  input.addEventListener("blur", () => {
    clearTimeout(blurTimer);
    blurTimer = setTimeout(() => {
      if (document.activeElement === input) return;
      focused = false;
      escape.update(false);
      suggester.cancel();
      list = [];
      renderList();
      showAddress();
      paintField();
    }, BLUR_DELAY_MS);
  });
  scope.add(() => clearTimeout(blurTimer));
  input.addEventListener("input", () => {
    text = input.value;
    moved = false;
    suggester.schedule(text);
  });
  input.addEventListener("keydown", (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit();
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      if (list.length) highlight = Math.min(highlight + 1, list.length - 1);
      moved = list.length > 0;
      renderList();
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      highlight = Math.max(highlight - 1, 0);
      moved = list.length > 0;
      renderList();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      reset();
    }
  });

  scope.on(window, "tolvar:focus-omnibox", () => {
    input.focus();
    input.select();
  });
  scope.on(window, "tolvar:toggle-bookmark", () => toggleActiveBookmark());

  watch(scope, useBrowserStore, (st) => [st.activeTabId, (st.activeTabId && st.tabs[st.activeTabId]?.url) || ""], () => {
    if (!focused) showAddress();
    paintField();
  });
  watch(scope, useBookmarksStore, (st) => st.byUrl, () => paintField());
  const marks = useBookmarksStore.getState();
  if (!marks.loaded) void marks.load().catch(() => undefined);
  return wrap;
}
