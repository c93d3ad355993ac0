// The command palette's window: toggled by "tolvar:command-palette", searching
// 60 ms after the last change, keyboard first.
import { useUiStore } from "../state/ui";
import { searchPalette, type PaletteEntry } from "../palette";
import { h, holdOverlay, region, type Scope } from "./dom";
import { useEscapeToClose } from "./escape";

export const SEARCH_DELAY_MS = 60;

export function CommandPalette(scope: Scope): Node {
  const anchor = document.createComment("palette");
  let results: PaletteEntry[] = [];
  let selected = 0;
  let searchNo = 0;
  let isOpen = false;
  let restoreFocus: HTMLElement | null = null;
  let renderList: () => void = () => undefined;

  const setOpen = (next: boolean) => {
    if (next === isOpen) return;
    isOpen = next;
    escape.update(next);
    view.set(next);
  };
  const escape = useEscapeToClose(scope, () => setOpen(false));
  const choose = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    setOpen(false);
    entry.run();
  };

  const view = region(scope, anchor, (inner) => {
    const ui = useUiStore.getState();
    holdOverlay(inner, ui.pushOverlay, ui.popOverlay);
    restoreFocus = document.activeElement as HTMLElement | null;
    inner.add(() => {
      if (restoreFocus?.isConnected) restoreFocus.focus({ preventScroll: true });
    });
    selected = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    inner.add(() => clearTimeout(timer));
    const field = h("input", {
      type: "text",
      spellcheck: false,
      "aria-label": "Search tabs, actions, bookmarks, history",
      placeholder: "Search tabs, actions, bookmarks, history...",
      autocomplete: "off",
      role: "combobox",
      "aria-expanded": "true",
      "aria-controls": "palette-list",
      style: { width: "100%", border: 0, borderBottom: "1px solid var(--bd)", borderRadius: 0, background: "transparent",
               padding: "14px 18px", fontSize: 14, boxShadow: "none", userSelect: "text" },
    });
    const list = h("div", { id: "palette-list", role: "listbox", "aria-label": "Results", style: { maxHeight: "46vh", overflowY: "auto", padding: "6px 0" } });
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(async () => {
        const mine = ++searchNo;
        const found = await searchPalette(field.value, () => mine === searchNo && inner.alive);
        if (found === null || mine !== searchNo || !inner.alive) return;
        results = found;
        selected = 0;
        renderList();
      }, SEARCH_DELAY_MS);
    };
    renderList = () => {
      const rows: Node[] = [];
      if (results.length === 0) {
        rows.push(h("div", { style: { textAlign: "center", fontSize: 12, color: "var(--t4)", padding: "18px 0" } }, "Nothing matches."));
      }
      results.forEach((entry, i) => {
        if (i === 0 || results[i - 1].section !== entry.section) {
          rows.push(h("div", { role: "presentation", class: "upper", style: { fontSize: 10, letterSpacing: "0.08em", color: "var(--t4)", padding: "8px 18px 4px" } }, entry.section));
        }
        const on = i === selected;
        const fav = entry.favicon
          ? h("img", { src: entry.favicon, alt: "", width: 14, height: 14, style: { width: 14, height: 14 }, onError: (e: Event) => (e.target as Element).remove() })
          : h("span", { "aria-hidden": "true", style: { width: 6, height: 6, margin: "0 4px", borderRadius: "50%", background: on ? "var(--acc)" : "var(--t4)" } });
        rows.push(
          h(
            "div",
            {
              class: "palette-row",
              role: "option",
              id: `palette-opt-${i}`,
              "aria-selected": String(on),
              style: { display: "flex", alignItems: "center", gap: 10, padding: "7px 18px", cursor: "pointer" },
              onMousedown: (e: Event) => {
                e.preventDefault();
                choose(entry);
              },
              onMousemove: () => {
                if (selected === i) return;
                selected = i;
                renderList();
              },
            },
            h("span", { class: "shrink-0", style: { width: 14, display: "flex", justifyContent: "center" } }, fav),
            h("span", { class: "truncate grow", style: { fontSize: 13, color: "var(--t1)" } }, entry.title),
            entry.subtitle
              ? h("span", { class: "truncate font-mono", style: { fontSize: 11, color: "var(--t4)", maxWidth: "45%", textAlign: "right" } }, entry.subtitle)
              : null,
          ),
        );
      });
      list.replaceChildren(...rows);
      field.setAttribute("aria-activedescendant", results.length ? `palette-opt-${selected}` : "");
      list.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
    };
    field.addEventListener("input", schedule);
    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        choose(results[selected]);
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        selected = Math.max(0, Math.min(results.length - 1, selected + (e.key === "ArrowDown" ? 1 : -1)));
        renderList();
      }
    });
    renderList();
    schedule();
    inner.timeout(() => field.focus(), 30);
    const box = h(
      "div",
      {
        role: "dialog",
        "aria-modal": "true",
        "aria-label": "Command palette",
        style: { width: "100%", maxWidth: "36rem", margin: "0 16px", background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 16,
                 boxShadow: "0 8px 24px rgba(0,0,0,0.14)", overflow: "hidden", animation: "modalIn 0.16s cubic-bezier(.2,0,0,1)" },
      },
      field,
      list,
    );
    return h(
      "div",
      {
        class: "modal-anim palette-backdrop",
        style: { position: "fixed", inset: 0, zIndex: 300, background: "rgba(0,0,0,0.25)", display: "flex", justifyContent: "center",
                 alignItems: "flex-start", paddingTop: "12vh", animation: "overlayFadeIn 0.12s" },
        onMousedown: (e: Event) => {
          if (e.target === e.currentTarget) setOpen(false);
        },
      },
      box,
    );
  });
  scope.on(window, "tolvar:command-palette", () => setOpen(!isOpen));
  return anchor;
}
