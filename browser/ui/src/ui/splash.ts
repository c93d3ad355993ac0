// The start-up splash (4 s, every load of the main window) and the onboarding
// (three slides until finished or skipped once).
import { ACCENTS, useUiStore, type Accent } from "../state/ui";
import { readLocal, writeLocal } from "../state/storage";
import { logoForAccent, ICONS } from "./brand";
import { h, holdOverlay, icon, watch, type Scope } from "./dom";
import { reducedMotion } from "./motion";

export const SPLASH_MS = 4000;
export const SPLASH_FADE_MS = 3500;
export const ONBOARDED_KEY = "tolvar-browser-onboarded";
export const isOnboarded = () => readLocal(ONBOARDED_KEY) === "true";

export const TAGLINES = [
  "We render pages, not profiles",
  "The only thing we track is your tabs",
  "Browse like nobody is watching",
  "Your history stays history",
  "No cookies for the road",
  "Tabs open, lips sealed",
  "The web, minus the middlemen",
  "Every pixel ours, none of your data",
  "Built from scratch, watching nothing",
  "Fast pages, zero profiles",
];

const OVERSHOOT = "cubic-bezier(0.34, 1.56, 0.64, 1)";
const anim = (name: string, start: number, dur: number, curve: string) => `${name} ${dur}s ${curve} ${start}s both`;

export function SplashScreen(scope: Scope, props: { onComplete: () => void }): HTMLElement {
  const ui = useUiStore.getState();
  holdOverlay(scope, ui.pushOverlay, ui.popOverlay);
  const tagline = TAGLINES[Math.floor(Math.random() * TAGLINES.length)];
  const accent = ui.accent;
  const letters = ["o", "l", "v", "a", "r"].map((c, i) =>
    h("span", { style: { display: "inline-block", animation: anim("splashRise", 1.4 + 0.08 * i, 0.35, "ease-out") } }, c),
  );
  const layer = h(
    "div",
    {
      class: "splash",
      "aria-label": "Tolvar Browser is starting",
      role: "img",
      style: { position: "fixed", inset: 0, zIndex: 999, background: "var(--b0)", display: "flex", flexDirection: "column", alignItems: "center",
               justifyContent: "center", animation: "splashIn 0.4s ease-out", transition: "opacity 0.5s" },
    },
    h("div", { style: { position: "absolute", left: "50%", top: "50%", width: 300, height: 300, marginLeft: -150, marginTop: -150, borderRadius: "50%",
                        background: "radial-gradient(circle, var(--acc-light), transparent 70%)", filter: "blur(60px)", opacity: 0,
                        animation: anim("splashGlow", 1.8, 1.2, "ease-out") } }),
    h("div", { style: { position: "absolute", left: "50%", top: "50%", width: 120, height: 120, borderRadius: "22%", border: "2px solid var(--acc)",
                        opacity: 0, animation: anim("splashHalo", 0.8, 1.5, "ease-out") } }),
    h(
      "div",
      { style: { display: "flex", alignItems: "center", gap: 16, position: "relative" } },
      h(
        "div",
        { style: { position: "relative", width: 110, height: 110, overflow: "hidden", background: "var(--acc)", boxShadow: "0 20px 60px var(--acc-glow)",
                   animation: anim("splashBadge", 0.3, 0.7, OVERSHOOT) } },
        h("img", { src: logoForAccent(accent), alt: "", style: { width: "100%", height: "100%", borderRadius: "22%", animation: anim("splashLogo", 0.9, 0.5, OVERSHOOT) } }),
        h("div", { style: { position: "absolute", top: "-20%", bottom: "-20%", left: 0, width: "60%", background: "rgba(255,255,255,0.25)",
                            animation: anim("splashShine", 1.5, 0.7, "ease-in-out") } }),
      ),
      h("div", { class: "font-display", style: { fontStyle: "italic", fontWeight: 700, fontSize: 48, color: "var(--t1)" } }, letters),
    ),
    h("div", { class: "font-mono", style: { position: "absolute", bottom: "28%", fontSize: 12, textTransform: "uppercase", letterSpacing: "0.18em",
                                            color: "var(--t3)", animation: anim("splashRiseSmall", 2.1, 0.6, "ease-out") } }, tagline),
  );
  scope.timeout(() => {
    layer.style.opacity = "0";
    layer.style.pointerEvents = "none";
  }, SPLASH_FADE_MS);
  scope.timeout(() => props.onComplete(), SPLASH_MS);
  return layer;
}

export const SLIDES = [
  {
    kicker: "Private by default",
    title: "Nobody watching over your shoulder",
    body: "Trackers and ads are blocked at the network layer. DNS is encrypted, there is no account, nothing is sent unless you turn on the usage report, and your history is encrypted on this device and never leaves it.",
    picture: ICONS.shield,
  },
  {
    kicker: "Tools no other browser has",
    title: "Turn browsing into research",
    body: "Bind sessions to Research projects with a timeline and knowledge graph. Search the actual sentences you read with Rewind. Watch memory reclaim itself as quiet tabs suspend.",
    picture: ICONS.chart,
  },
  {
    kicker: "Yours to shape",
    title: "Make it feel like home",
    body: "Vertical tabs, a bookmarks sidebar, colour-coded groups, split view, reader mode, and a command palette on Ctrl+K. Start with a colour that sets the mood.",
    picture: ICONS.sun,
  },
];

const EASE = "cubic-bezier(.2,0,0,1)";

export function Onboarding(scope: Scope, props: { onDone: () => void }): HTMLElement {
  const ui = useUiStore.getState();
  holdOverlay(scope, ui.pushOverlay, ui.popOverlay);
  const opener = document.activeElement as HTMLElement | null;
  scope.add(() => opener?.isConnected && opener.focus({ preventScroll: true }));
  let slide = 0;
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    writeLocal(ONBOARDED_KEY, "true");
    props.onDone();
  };
  const logo = h("img", { alt: "Tolvar", width: 40, height: 40, style: { width: 40, height: 40, borderRadius: 12, animation: `onbLogo 0.5s ${OVERSHOOT}` } });
  watch(scope, useUiStore, (st) => st.accent, (a) => (logo.src = logoForAccent(a)));
  const text = h("div", { class: "onb-text" });
  const picture = h("div", { class: "onb-picture", style: { display: "none", alignItems: "center", justifyContent: "center" } });
  const dots = h("div", { style: { display: "flex", gap: 6, alignItems: "center" } });
  const counter = h("span", { class: "font-mono", style: { fontSize: 11, color: "var(--t4)" } });
  const main = h("button", {
    type: "button",
    style: { background: "var(--acc)", color: "#fff", fontSize: 14, fontWeight: 500, borderRadius: 12, padding: "11px 22px" },
    onClick: () => (slide === SLIDES.length - 1 ? finish() : go(slide + 1)),
  });
  const heading = h("h1", { id: "onb-title" });

  const swatches = () =>
    h(
      "div",
      { style: { marginTop: 28 } },
      h("div", { class: "font-mono upper", style: { fontSize: 11, letterSpacing: "0.2em", color: "var(--t3)", marginBottom: 10 } }, "Accent"),
      h(
        "div",
        { role: "group", "aria-label": "Accent", style: { display: "flex", gap: 12 } },
        ACCENTS.map((a: Accent) => {
          const b = h("button", {
            type: "button",
            class: `accent-${a} swatch`,
            "aria-label": `Accent ${a}`,
            style: { width: 30, height: 30, borderRadius: "50%", background: "var(--acc)" },
            onClick: () => useUiStore.getState().setAccent(a),
          });
          watch(scope, useUiStore, (st) => st.accent === a, (on) => {
            b.setAttribute("aria-pressed", String(on));
            b.style.outline = on ? "2px solid var(--t1)" : "none";
            b.style.outlineOffset = "3px";
          });
          return b;
        }),
      ),
    );

  const render = (animate: boolean) => {
    const s = SLIDES[slide];
    heading.setAttribute("aria-label", s.title);
    heading.replaceChildren(
      ...s.title.split(" ").map((w, i) =>
        h("span", { style: { display: "inline-block", marginRight: "0.28em", animation: `onbWord 0.4s ease-out ${0.1 + 0.05 * i}s both` } }, w),
      ),
    );
    Object.assign(heading.style, { fontFamily: "var(--font-display)", fontWeight: "500", fontSize: "clamp(2.4rem, 5vw, 4.4rem)", lineHeight: "1.03",
                                   letterSpacing: "-0.02em", textWrap: "balance", color: "var(--t1)", margin: "14px 0 18px" });
    text.replaceChildren(
      ...([h("div", { class: "font-mono upper", style: { fontSize: 12, letterSpacing: "0.24em", color: "var(--acc)" } }, s.kicker),
      heading,
      h("p", { style: { fontSize: 16, lineHeight: 1.65, color: "var(--t2)", maxWidth: "52ch" } }, s.body),
      slide === SLIDES.length - 1 ? swatches() : null,
    ] as (Node | null)[]).filter((n): n is Node => n !== null));
    picture.replaceChildren(
      h(
        "div",
        { style: { width: "min(28vw, 320px)", height: "min(28vw, 320px)", borderRadius: 32, display: "flex", alignItems: "center", justifyContent: "center",
                   background: "color-mix(in srgb, var(--acc) 10%, var(--b0))", border: "1px solid color-mix(in srgb, var(--acc) 22%, transparent)",
                   boxShadow: "0 30px 80px -40px var(--acc)", color: "var(--acc)" } },
        h("div", { style: { width: "46%", height: "46%", animation: "onbBob 5s ease-in-out infinite" } }, (() => {
          const svg = icon(s.picture, 100, 1.4);
          svg.setAttribute("width", "100%");
          svg.setAttribute("height", "100%");
          return svg;
        })()),
      ),
    );
    if (animate && typeof text.animate === "function") {
      text.animate([{ opacity: 0, transform: "translateY(16px)" }, { opacity: 1, transform: "none" }], { duration: 300, easing: EASE });
      picture.animate([{ opacity: 0, transform: "scale(0.9) rotate(-2deg)" }, { opacity: 1, transform: "none" }], { duration: 400, easing: EASE });
    }
    dots.replaceChildren(
      ...SLIDES.map((_, i) =>
        h("button", {
          type: "button",
          "aria-label": `Go to slide ${i + 1}`,
          "aria-current": i === slide ? "step" : undefined,
          style: { height: 8, width: i === slide ? 28 : 8, borderRadius: 99, background: i === slide ? "var(--acc)" : "var(--bd)", transition: "width .3s" },
          onClick: () => go(i),
        }),
      ),
    );
    counter.textContent = `${slide + 1} / ${SLIDES.length}`;
    main.textContent = slide === SLIDES.length - 1 ? "Start browsing" : "Continue";
  };
  // the old text and picture leave before the new ones enter; only the latest change renders
  let turn = 0;
  const go = (i: number) => {
    if (i === slide) return;
    slide = i;
    const mine = ++turn;
    if (typeof text.animate !== "function" || reducedMotion()) return render(false);
    const leaving = [
      text.animate([{ opacity: 1, transform: "none" }, { opacity: 0, transform: "translateY(-12px)" }], { duration: 300, easing: EASE, fill: "forwards" }),
      picture.animate([{ opacity: 1, transform: "none" }, { opacity: 0, transform: "scale(0.95)" }], { duration: 300, easing: EASE, fill: "forwards" }),
    ];
    void Promise.all(leaving.map((a) => a.finished.catch(() => undefined))).then(() => {
      if (mine !== turn || !scope.alive) return;
      for (const el of [text, picture]) for (const a of el.getAnimations()) a.cancel();
      render(true);
    });
  };
  render(false);

  const layer = h(
    "div",
    {
      class: "onboarding modal-anim",
      role: "dialog",
      "aria-modal": "true",
      "aria-labelledby": "onb-title",
      tabindex: "-1",
      style: { position: "fixed", inset: 0, zIndex: 1000, background: "var(--b0)", padding: "5vh 7vw", display: "flex", flexDirection: "column",
               overflow: "hidden", animation: "overlayFadeIn 0.5s" },
    },
    h("div", { "aria-hidden": "true", style: { position: "absolute", width: "46vw", height: "46vw", top: "-14vw", left: "-8vw", borderRadius: "50%",
                                               background: "var(--acc)", filter: "blur(120px)", opacity: 0.16, animation: "onbDriftA 20s ease-in-out infinite" } }),
    h("div", { "aria-hidden": "true", style: { position: "absolute", width: "38vw", height: "38vw", bottom: "-16vw", right: "-6vw", borderRadius: "50%",
                                               background: "var(--acc)", filter: "blur(130px)", opacity: 0.1, animation: "onbDriftB 26s ease-in-out infinite" } }),
    h(
      "header",
      { style: { display: "flex", alignItems: "center", gap: 12, position: "relative" } },
      logo,
      h("span", { class: "font-display", style: { fontSize: 24, fontWeight: 700, fontStyle: "italic", color: "var(--t1)", letterSpacing: "-0.5px" } }, "olvar"),
      h("span", { class: "font-mono upper", style: { fontSize: 10, letterSpacing: "0.24em", color: "var(--t4)" } }, "Browser"),
      h("button", { type: "button", class: "font-mono upper ml-auto", style: { fontSize: 11, color: "var(--t3)", padding: "6px 8px" }, onClick: finish }, "Skip"),
    ),
    h(
      "main",
      { class: "onb-grid", style: { flex: 1, display: "grid", gridTemplateColumns: "1fr", gap: 48, alignItems: "center", position: "relative" } },
      text,
      picture,
    ),
    h("footer", { style: { display: "flex", alignItems: "center", gap: 16, position: "relative" } }, dots, counter, h("span", { class: "ml-auto" }), main),
  );
  queueMicrotask(() => main.focus({ preventScroll: true }));
  return layer;
}
