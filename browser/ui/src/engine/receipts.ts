// Render receipts ("tolvar://receipt"): seal a page into a Web Capsule with a
// receipt binding the served bytes to the painted pixels, save the capsule,
// and open a capsule to have the shell replay it offline and check its seal.
// Capsule paths are only ever the ones the dialog plugin returned, unchanged.
import { hostOf } from "../address";
import { dialog, inShell, invoke } from "../platform/shell";
import { useUiStore } from "../state/ui";
import { h, watch, type Child, type Scope } from "../ui/dom";
import { enter } from "../ui/motion";
import { showToast } from "../ui/toast";
import { errorText, PNG_PREFIX } from "./frames";

export interface CaptureResult {
  receiptId: string;
  receiptText: string;
  capsuleB64: string;
  pngBase64: string;
  width: number;
  height: number;
  entryUrl: string;
  resourceCount: number;
  byteLen: number;
  sealedAt: number;
  seq: number;
}

export interface ReplayResult {
  receiptOk?: boolean | null;
  verified: boolean;
  entryUrl: string;
  sealedAt: number;
  seq: number;
  receiptId: string;
  pngBase64: string;
  width: number;
  height: number;
}

export const MIN_WIDTH = 320;
export const MAX_WIDTH = 2560;
const DEFAULT_WIDTH = 1024;
const FILTERS = [{ name: "Tolvar Capsule", extensions: ["tvcap"] }];


// The width field while typing: digits only, at most 2560; 0 shows as empty.
export function typedWidth(text: string): number {
  const digits = text.replace(/\D/g, "");
  return Math.min(MAX_WIDTH, digits === "" ? 0 : Number(digits));
}

// The width field on leaving it: 0 becomes 1024, then 320 ... 2560.
export const settledWidth = (width: number): number => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width === 0 ? DEFAULT_WIDTH : width));

export const capsuleFileName = (entryUrl: string): string => `${hostOf(entryUrl).replace(/[^A-Za-z0-9.-]/g, "_") || "page"}.tvcap`;

// The last segment of a path split at "/", and of that at "\".
export const fileNameOf = (path: string): string => path.split("/").pop()!.split("\\").pop()!;

export function formatSealTime(seconds: number | null | undefined): string {
  if (!seconds) return "no time recorded";
  return new Date(seconds * 1000).toLocaleString(undefined, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

export function copyWithToast(text: string, label: string): void {
  const write = navigator.clipboard?.writeText(text) ?? Promise.reject(new Error("no clipboard"));
  write.then(() => showToast(`${label} copied`, "success"), () => showToast("Could not copy", "error"));
}

export type Verdict = "VERIFIED" | "SEAL BROKEN" | "NO SEAL";

export const VERDICTS: Record<Verdict, { bg: string; fg: string; sentence: string }> = {
  VERIFIED: {
    bg: "var(--green-light)",
    fg: "var(--green)",
    sentence: "The served bytes still paint to exactly the sealed receipt. This capsule is authentic and unaltered.",
  },
  "SEAL BROKEN": {
    bg: "var(--red-light)",
    fg: "var(--red)",
    sentence: "The served bytes no longer paint to the sealed receipt. Something in this capsule was changed after it was sealed.",
  },
  "NO SEAL": {
    bg: "var(--amber-light)",
    fg: "var(--amber)",
    sentence: "This capsule carries no Render Receipt (an older format). Only its pixel fingerprint can be checked.",
  },
};

export const verdictOf = (receiptOk: boolean | null | undefined): Verdict =>
  receiptOk === true ? "VERIFIED" : receiptOk === false ? "SEAL BROKEN" : "NO SEAL";

const smallLabel = (text: string) =>
  h("div", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.08em", color: "var(--t3)" } }, text);

const button = (label: string, props: Record<string, unknown>, accent = true) =>
  h(
    "button",
    {
      type: "button",
      ...props,
      style: {
        padding: "8px 14px", borderRadius: 9, border: "none", fontSize: 13, fontWeight: 600,
        background: accent ? "var(--acc)" : "var(--b3)", color: accent ? "#fff" : "var(--t1)",
        ...((props.style as Record<string, string | number>) ?? {}),
      },
    },
    label,
  );

export function ReceiptIdBox(_scope: Scope, props: { id: string }): HTMLElement {
  return h(
    "div",
    { class: "receipt-id", style: { display: "flex", gap: 8, alignItems: "flex-start" } },
    h("code", {
      title: props.id,
      style: {
        flex: "1 1 auto", fontSize: 11, fontFamily: "'JetBrains Mono', monospace", wordBreak: "break-all", color: "var(--t2)",
        background: "var(--b0)", border: "1px solid var(--bd2)", borderRadius: 8, padding: "6px 8px",
      },
    }, props.id),
    h("button", {
      type: "button",
      style: { padding: "5px 10px", borderRadius: 7, border: "none", background: "var(--acc-light)", color: "var(--acc)", fontSize: 12 },
      onClick: () => copyWithToast(props.id, "Receipt id"),
    }, "Copy"),
  );
}

export function PaintedPage(_scope: Scope, props: { png: string | null | undefined; width: number; height: number }): HTMLElement | null {
  if (!props.png) return null;
  return h(
    "div",
    { class: "painted-page", tabindex: "0", role: "region", "aria-label": "Painted page", style: { maxHeight: "70vh", overflowY: "auto", border: "1px solid var(--bd2)", background: "var(--b0)", borderRadius: 8 } },
    h("img", { src: PNG_PREFIX + props.png, alt: "Rendered page", style: { display: "block", width: "100%" } }),
    h("div", { style: { fontSize: 10, color: "var(--t4)", padding: "4px 8px" } }, `${props.width} x ${props.height} px, painted by the Tolvar engine`),
  );
}

export function ReplayVerdict(scope: Scope, props: { replay: ReplayResult; fileName: string }): HTMLElement {
  const r = props.replay;
  const verdict = verdictOf(r.receiptOk);
  const look = VERDICTS[verdict];
  const fact = (label: string, value: Child) =>
    h("div", { style: { background: "var(--b0)", border: "1px solid var(--bd2)", borderRadius: 8, padding: "8px 10px", minWidth: 0 } },
      h("div", { style: { fontSize: 11, color: "var(--t4)" } }, label), h("div", { style: { fontSize: 13, marginTop: 2 } }, value));
  return h(
    "div",
    { class: "replay-verdict", style: { display: "flex", flexDirection: "column", gap: 12 } },
    h(
      "div",
      { style: { display: "flex", alignItems: "center", gap: 10 } },
      h("span", { class: "verdict-badge", style: { fontWeight: 700, textTransform: "uppercase", padding: "3px 9px", borderRadius: 6, fontSize: 12, background: look.bg, color: look.fg } }, verdict),
      h("span", { style: { whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", color: "var(--t3)", fontSize: 12 } }, props.fileName),
    ),
    h("p", { style: { fontSize: 13, color: "var(--t2)", margin: 0 } }, look.sentence),
    h(
      "div",
      { class: "verdict-facts", style: { display: "grid", gap: 8 } },
      fact("Page", h("div", { title: r.entryUrl, style: { whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" } }, r.entryUrl)),
      fact("Pixel fingerprint", r.verified
        ? h("span", { style: { color: "var(--green)" } }, "matches capture")
        : h("span", { style: { color: "var(--red)" } }, "differs from capture")),
      fact("Sealed (claimed, locked in)", formatSealTime(r.sealedAt)),
      fact("Seal chain position", `#${r.seq ?? 0} on the sealing device`),
    ),
    r.receiptId ? [smallLabel("Sealed receipt id"), ReceiptIdBox(scope, { id: r.receiptId })] : null,
    PaintedPage(scope, { png: r.pngBase64, width: r.width, height: r.height }),
  );
}

const INFO: [string, Child[]][] = [
  ["What it is", ["A Render Receipt is a SHA-256 fingerprint that binds three things together: the page URL, the exact bytes the site served, and the exact pixels Tolvar's engine painted from them. The page and all its resources are saved with it as one Web Capsule file (.tvcap)."]],
  ["Why you can trust it", [
    ["Deterministic.", " Tolvar paints the same bytes to the same pixels every time, so the receipt re-derives identically on any machine."],
    ["Tamper-evident.", " Change a single served byte, even if the picture looks identical, and the sealed id no longer matches. A screenshot cannot show that."],
    ["Offline and private.", " Verifying needs no network and no server. Nothing about the capsule leaves your device."],
    ["Anyone can check.", " Publish the id and share the .tvcap; a stranger's copy of Tolvar re-derives the same id, or shows the seal is broken."],
    ["Order is provable.", " Every seal locks in the id of the previous seal made on this device, forming a chain. A capsule cannot be quietly backdated before one you already shared, because rewriting history breaks every later seal."],
  ]],
  ["Honest limits", [
    ["", "It proves what was rendered from the saved bytes, not that those bytes truly came from the site named in the URL. Anyone can seal a page they authored themselves."],
    ["", "The seal time comes from the sealing device's clock: locked in and unchangeable after sealing, but self-reported. Publishing the id somewhere dated pins it externally."],
    ["", "A capsule cannot be altered under its id, but anyone can make a different capsule with a different valid id. Verification answers one question: does this file still match the id you were given?"],
  ]],
  ["Why other browsers can't", ["Mainstream engines rasterize on the GPU with driver-dependent, non-deterministic output, so \u201cwhat was shown\u201d is not reproducible, and a verifiable record of it runs against an ad business. Tolvar's deterministic engine is what makes a receipt possible."]],
  ["Good for", ["Evidence and journalism, archiving a page as proof before it changes, settling \u201cthe site said X\u201d disputes, and reproducible bug reports."]],
];

function InfoCard(title: string, body: Child[]): HTMLElement {
  const items = body.map((entry) =>
    Array.isArray(entry)
      ? h("li", { style: { display: "flex", gap: 8, alignItems: "baseline" } },
          h("span", { "aria-hidden": "true", style: { width: 6, height: 6, borderRadius: "50%", background: "var(--acc)", flexShrink: 0, transform: "translateY(-2px)" } }),
          h("span", null, entry[0] ? h("b", { style: { color: "var(--t2)" } }, entry[0] as string) : null, entry[1] as string))
      : h("p", { style: { margin: 0 } }, entry),
  );
  const list = body.some(Array.isArray) ? h("ul", { style: { listStyle: "none", padding: 0, margin: 0, display: "flex", flexDirection: "column", gap: 6 } }, items) : items;
  return h("section", { class: "card", style: { padding: 16, fontSize: 12.5, color: "var(--t3)" } },
    h("h2", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.08em", color: "var(--t3)", margin: "0 0 8px" } }, title), list);
}

export function RenderReceiptPage(scope: Scope): HTMLElement {
  let tab: "capture" | "verify" = "capture";
  let url = "";
  let width = DEFAULT_WIDTH;
  let sealing = false;
  let captureError: string | null = null;
  let capture: CaptureResult | null = null;
  let saved = false;
  let replaying = false;
  let verifyError: string | null = null;
  let replay: ReplayResult | null = null;
  let fileName = "";
  const shell = inShell();

  const urlField = h("input", {
    type: "text",
    class: "receipt-url",
    placeholder: "https://example.com/article",
    spellcheck: "false",
    "aria-label": "Address of the page to seal",
    style: { flex: "1 1 auto", minWidth: 0, padding: "8px 10px", borderRadius: 8, border: "1px solid var(--bd)", background: "var(--b0)", color: "var(--t1)" },
  });
  const widthField = h("input", {
    type: "text",
    inputMode: "numeric",
    "aria-label": "Capture width in pixels",
    value: String(width),
    style: { width: 56, textAlign: "center", padding: "8px 4px", borderRadius: 8, border: "1px solid var(--bd)", background: "var(--b0)", color: "var(--t1)" },
  });
  const sealButton = button("Seal this page", { class: "seal-button", onClick: () => void seal() });
  const captureBody = h("div");
  const captureCard = h(
    "div",
    { class: "card capture-card", style: { padding: 16, display: "flex", flexDirection: "column", gap: 12 } },
    h("div", { style: { display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" } },
      urlField,
      h("label", { style: { display: "flex", alignItems: "center", gap: 4, fontSize: 12, color: "var(--t3)" } }, "width", widthField, "px"),
      sealButton),
    captureBody,
  );
  const verifyButton = button("Open a capsule to verify", { class: "verify-button", onClick: () => void verify() });
  const verifyBody = h("div");
  const verifyCard = h("div", { class: "card verify-card", style: { padding: 16, display: "flex", flexDirection: "column", gap: 12 } }, h("div", null, verifyButton), verifyBody);
  const tabButton = (name: "capture" | "verify", label: string) =>
    h("button", { type: "button", "aria-pressed": "false", "data-tab": name, onClick: () => { tab = name; draw(); } }, label);
  const tabs = [tabButton("capture", "Seal a page"), tabButton("verify", "Verify a capsule")];

  urlField.addEventListener("input", () => {
    url = urlField.value;
    draw();
  });
  urlField.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !sealing) void seal();
  });
  widthField.addEventListener("input", () => {
    width = typedWidth(widthField.value);
    widthField.value = width === 0 ? "" : String(width);
  });
  widthField.addEventListener("blur", () => {
    width = settledWidth(width);
    widthField.value = String(width);
  });

  async function seal(): Promise<void> {
    const address = url.trim();
    if (!address) return;
    sealing = true;
    captureError = null;
    capture = null;
    saved = false;
    draw();
    try {
      capture = await invoke<CaptureResult>("capsule_capture", { url: address, width });
    } catch (e) {
      captureError = errorText(e);
    }
    sealing = false;
    if (scope.alive) draw();
  }

  async function save(): Promise<void> {
    const c = capture;
    if (!c) return;
    try {
      const path = await dialog.save({ defaultPath: capsuleFileName(c.entryUrl), filters: FILTERS });
      if (!path) return;
      await invoke<void>("capsule_save", { path, capsuleB64: c.capsuleB64 });
      if (capture === c) saved = true;
      showToast("Capsule saved", "success");
    } catch (e) {
      showToast(`Save failed: ${errorText(e)}`, "error");
    }
    if (scope.alive) draw();
  }

  async function verify(): Promise<void> {
    replaying = true;
    verifyError = null;
    replay = null;
    draw();
    try {
      const chosen = await dialog.open({ multiple: false, filters: FILTERS });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) {
        replaying = false;
        if (scope.alive) draw();
        return;
      }
      fileName = fileNameOf(path);
      replay = await invoke<ReplayResult>("capsule_replay_file", { path });
    } catch (e) {
      verifyError = errorText(e);
    }
    replaying = false;
    if (scope.alive) draw();
  }

  const errorBox = (text: string) =>
    h("div", { class: "receipt-error", role: "alert", style: { color: "var(--red)", background: "var(--red-light)", borderRadius: 8, padding: "8px 10px", fontSize: 12.5 } }, text);

  function CaptureResultView(c: CaptureResult): HTMLElement {
    return h(
      "div",
      { class: "capture-result", style: { display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(280px, 1fr))", gap: 16 } },
      h(
        "div",
        { style: { display: "flex", flexDirection: "column", gap: 10, fontSize: 13, color: "var(--t2)" } },
        h("div", { style: { fontWeight: 600, color: "var(--t1)" } }, h("span", { "aria-hidden": "true", style: { color: "var(--green)" } }, "✓ "),
          `Sealed ${c.resourceCount} resources, ${formatBytes(c.byteLen)}`),
        h("div", null, `Sealed ${formatSealTime(c.sealedAt)} · seal #${c.seq} on this device.`, " ",
          h("span", { style: { color: "var(--t4)" } }, "The time is from this device's clock, locked into the seal but self-reported. The seal number is this capsule's provable position among all seals made here.")),
        smallLabel("Receipt id"),
        ReceiptIdBox(scope, { id: c.receiptId }),
        h("div", { style: { display: "flex", gap: 8, flexWrap: "wrap" } },
          saved ? button("Saved", { class: "save-capsule", onClick: () => void save() }, false) : button("Save capsule (.tvcap)", { class: "save-capsule", onClick: () => void save() }),
          button("Copy full receipt", { onClick: () => copyWithToast(c.receiptText, "Receipt") }, false)),
        h("p", { style: { color: "var(--t4)", fontSize: 12, margin: 0 } },
          "Publish the receipt id anywhere. Give someone the .tvcap file and they can open it in the Verify tab, fully offline, and their own copy of Tolvar will re-derive the same id if nothing was altered."),
      ),
      h("div", { style: { display: "flex", flexDirection: "column", gap: 8 } }, smallLabel("Painted page"), PaintedPage(scope, { png: c.pngBase64, width: c.width, height: c.height })),
    );
  }

  let drawScope = scope.child();
  let shownResults: unknown[] = [];
  function draw(): void {
    for (const b of tabs) {
      const on = b.dataset.tab === tab;
      b.setAttribute("aria-pressed", String(on));
      Object.assign(b.style, {
        padding: "7px 14px", borderRadius: "8px", border: "none", fontSize: "13px",
        background: on ? "var(--b0)" : "transparent", color: on ? "var(--t1)" : "var(--t3)", boxShadow: on ? "0 1px 3px rgba(0,0,0,0.08)" : "none",
      });
    }
    captureCard.style.display = tab === "capture" ? "flex" : "none";
    verifyCard.style.display = tab === "verify" ? "flex" : "none";
    sealButton.textContent = sealing ? "Sealing..." : "Seal this page";
    sealButton.disabled = sealing || url.trim() === "" || !shell;
    verifyButton.textContent = replaying ? "Replaying..." : "Open a capsule to verify";
    verifyButton.disabled = replaying || !shell;
    // the results are rebuilt only when they changed (typing in the fields leaves them alone)
    const results = [captureError, capture, saved, verifyError, replay, fileName];
    if (results.some((v, i) => v !== shownResults[i])) {
      shownResults = results;
      drawScope.dispose();
      drawScope = scope.child();
      captureBody.replaceChildren(...[captureError ? errorBox(captureError) : null, capture ? CaptureResultView(capture) : null].filter((n): n is HTMLElement => n !== null));
      verifyBody.replaceChildren(...[verifyError ? errorBox(verifyError) : null, replay ? ReplayVerdict(drawScope, { replay, fileName }) : null].filter((n): n is HTMLElement => n !== null));
    }
    if (tab === "capture" && !capture && document.activeElement !== urlField && urlField.isConnected) urlField.focus();
  }

  const sections: HTMLElement[] = [
    h("header", null,
      h("div", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.12em", color: "var(--t3)" } }, "Tolvar Browser"),
      h("h1", { class: "font-display", style: { fontSize: 34, margin: "4px 0 8px", color: "var(--t1)" } }, "Render Receipt"),
      h("p", { style: { fontSize: 14, color: "var(--t2)", maxWidth: 720, margin: 0 } },
        "Seal a page into a Web Capsule and get a receipt: a fingerprint that binds the exact bytes a site served to the exact pixels they painted. Because Tolvar's engine renders the same bytes to the same pixels every time, anyone can re-open the capsule offline and check the receipt still holds. A page becomes proof, not just a screenshot.")),
    ...(shell ? [] : [h("div", { class: "card", style: { padding: 12, color: "var(--amber)", fontSize: 13 } }, "Render Receipts run in the Tolvar app, not the dev preview.")]),
    h("div", { role: "group", "aria-label": "Receipt mode", style: { display: "inline-flex", gap: 4, padding: 4, borderRadius: 10, background: "var(--b2)", alignSelf: "flex-start" } }, tabs),
    captureCard,
    verifyCard,
  ];
  const side = INFO.map(([title, body]) => InfoCard(title, body));
  sections.forEach((el, i) => enter(el, { from: { opacity: 0, transform: "translateY(16px)" }, duration: 0.45, delay: i * 0.06, easing: "cubic-bezier(.25,.1,0,1)" }));
  const pageEl = h(
    "div",
    { class: "receipt-page", style: { height: "100%", overflowY: "auto", background: "var(--b0)" } },
    h("div", { class: "receipt-columns", style: { maxWidth: 1536, margin: "0 auto", display: "flex", flexWrap: "wrap", gap: 24 } },
      h("div", { style: { flex: "1 1 560px", minWidth: 0, display: "flex", flexDirection: "column", gap: 16 } }, sections),
      h("aside", { "aria-label": "About render receipts", style: { flex: "0 1 320px", display: "flex", flexDirection: "column", gap: 12 } }, side)),
  );

  watch(scope, useUiStore, (s) => s.receiptSeedUrl, (seed) => {
    if (!seed) return;
    url = seed;
    urlField.value = seed;
    tab = "capture";
    useUiStore.getState().setReceiptSeed(null);
    draw();
  });
  draw();
  Promise.resolve().then(() => scope.alive && draw());
  return pageEl;
}
