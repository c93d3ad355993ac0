// The ask page ("tolvar://ask"): a question answered on the device from the
// pages the user read (`ask_reading`), with the question's terms highlighted in
// the sentences, a link back from each sentence, and the sources.
import { hostOf } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { useBrowserStore } from "../../state/browser";
import { h, icon, type Scope } from "../dom";
import { Favicon, PageFrame } from "./common";
import { InfoPopover } from "./infoPopover";

export const ASK_SUGGESTIONS = ["What did I read about privacy?", "How does the engine handle fonts?", "What were the main points on climate?"];
export const ASK_INFO =
  "Type a question and Tolvar answers it from the pages you have actually read, quoting the most relevant lines and citing every source so you can click straight back. It searches your local reading archive only: no server, no model API, nothing sent anywhere.";
const NOTHING = "Nothing in your reading matches that yet. As you browse, pages you read are indexed on-device, and answers here will get richer.";
const MARK = ["M6 4h12v17l-6-4-6 4z"];

interface AskResult {
  answer: { text: string; url: string; title: string }[];
  sources: { url: string; title: string; snippet: string; favicon?: string | null; visitedAt: number; highlight: boolean }[];
  terms: string[];
}
const EMPTY: AskResult = { answer: [], sources: [], terms: [] };

// The text split at every case-insensitive match of the terms (taken literally);
// pieces equal to a term, ignoring case, are marked.
export function markTerms(text: string, terms: string[]): { text: string; hit: boolean }[] {
  const list = terms.filter((t) => typeof t === "string" && t !== "");
  if (list.length === 0) return [{ text, hit: false }];
  const pattern = new RegExp(`(${list.map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|")})`, "i");
  const lower = new Set(list.map((t) => t.toLowerCase()));
  return text.split(new RegExp(pattern.source, "gi")).filter((p) => p !== "").map((p) => ({ text: p, hit: lower.has(p.toLowerCase()) }));
}

function normalise(value: unknown): AskResult {
  const r = value && typeof value === "object" ? (value as Partial<AskResult>) : {};
  return { answer: Array.isArray(r.answer) ? r.answer : [], sources: Array.isArray(r.sources) ? r.sources : [], terms: Array.isArray(r.terms) ? r.terms : [] };
}

export function AskPage(scope: Scope): HTMLElement {
  let result: AskResult | null = null;
  let loading = 0;
  let asked = "";
  const open = (url: string) => useBrowserStore.getState().openTab({ url, activate: true });

  const ask = (given?: string) => {
    const q = (given ?? field.value).trim();
    if (!q) return;
    field.value = q;
    asked = q;
    if (!inShell()) {
      result = EMPTY;
      return draw();
    }
    loading++;
    draw();
    storageCommands.askReading(q).then((r) => normalise(r), () => EMPTY).then((r) => {
      if (!scope.alive) return;
      result = r;
      loading--;
      draw();
    });
  };

  const field = h("input", { type: "text", class: "int-search grow", placeholder: "Ask a question about what you have read", "aria-label": "Question",
    onKeydown: (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      ask();
    } });
  const chips = h("div", { class: "ask-chips", style: { display: "flex", gap: 8, flexWrap: "wrap" } },
    ASK_SUGGESTIONS.map((q) => h("button", { type: "button", class: "chip", onClick: () => ask(q) }, q)));
  const body = h("div", { class: "ask-body", style: { display: "flex", flexDirection: "column", gap: 16 } });

  const draw = () => {
    chips.style.display = asked === "" ? "" : "none";
    if (loading > 0) return void body.replaceChildren(h("p", { class: "muted-line", style: { fontSize: 13 } }, "Reading your archive…"));
    if (!result) return void body.replaceChildren();
    if (result.answer.length === 0) return void body.replaceChildren(h("div", { class: "card empty-card ask-nothing" }, NOTHING));
    const terms = result.terms;
    body.replaceChildren(
      h("section", { class: "card ask-answer", "aria-label": "From what you read", style: { padding: 20, display: "flex", flexDirection: "column", gap: 12 } },
        h("h2", { class: "upper", style: { fontSize: 11, fontFamily: "var(--font-mono)", letterSpacing: 2, color: "var(--t3)", fontWeight: 500 } }, "From what you read"),
        result.answer.map((a) => h("p", { class: "ask-sentence", style: { fontSize: 14, lineHeight: 1.65, color: "var(--t1)" } },
          markTerms(a.text, terms).map((p) => (p.hit ? h("mark", { class: "mark" }, p.text) : p.text)),
          " ",
          h("button", { type: "button", title: a.url, style: { fontSize: 11.5, color: "var(--acc)", display: "inline" }, onClick: () => open(a.url) }, `- ${a.title || hostOf(a.url)}`)))),
      h("h2", { class: "ask-sources-title", style: { fontSize: 12, fontWeight: 500, color: "var(--t3)" } }, `Sources (${result.sources.length})`),
      h("ul", { class: "ask-sources", style: { display: "flex", flexDirection: "column", gap: 8 } }, result.sources.map((src) => h("li", null,
        h("button", { type: "button", class: "card card-hover ask-source", style: { width: "100%", display: "flex", gap: 10, padding: "10px 14px", textAlign: "left", alignItems: "flex-start" },
          onClick: () => open(src.url) },
          h("span", { style: { marginTop: 2 } }, Favicon(src.favicon)),
          h("span", { class: "grow", style: { display: "flex", flexDirection: "column", gap: 2 } },
            h("span", { style: { display: "flex", alignItems: "center", gap: 8 } },
              h("span", { class: "truncate", style: { fontWeight: 500, fontSize: 13, color: "var(--t1)" } }, src.title || hostOf(src.url)),
              src.highlight ? h("span", { class: "badge", title: "You saved this passage as a highlight", style: { color: "var(--acc)", background: "var(--acc-light)" } }, icon(MARK, 11), "Highlight") : null),
            h("span", { class: "muted-line truncate" }, src.highlight ? src.snippet : hostOf(src.url))))))));
  };

  draw();
  return PageFrame({ label: "Ask your reading", width: "narrow", pad: "ask", class: "ask-page" },
    h("div", { class: "upper", style: { fontSize: 11, fontFamily: "var(--font-mono)", letterSpacing: 3, color: "var(--t3)" } }, "On-device"),
    h("h1", { class: "font-display int-title", style: { fontWeight: 700 } }, "Ask your reading", InfoPopover(scope, { title: "Ask your reading", text: ASK_INFO })),
    h("p", { style: { fontSize: 13, color: "var(--t2)" } }, "Answers drawn only from pages you have read, with every source cited. Nothing leaves your device."),
    h("div", { style: { display: "flex", gap: 8 } }, field,
      h("button", { type: "button", class: "ask-btn", style: { background: "var(--acc)", color: "#fff", borderRadius: 10, padding: "0 18px", fontSize: 13, fontWeight: 500 }, onClick: () => ask() }, "Ask")),
    chips, body);
}
