// The about panel at the right of the content row.
import { useUiStore } from "../state/ui";
import { UI_VERSION } from "../version";
import { BrandLogo, ICONS } from "./brand";
import { h, icon, region, watch, type Scope } from "./dom";
import { useEscapeToClose } from "./escape";

export const ABOUT_CARDS = [
  {
    title: "It remembers what you read",
    tagline: "A private memory of the whole web you browse.",
    points: [
      "Every page is saved to a private full-text index on this device.",
      "Rewind finds an article by a phrase from the middle of it, not just its title.",
      "Ask your reading answers questions from those pages and cites every source you can click.",
      "Web Capsule archives pages locally and replays them pixel-identical, forever, offline.",
    ],
    icon: ICONS.rewind,
  },
  {
    title: "Private by construction",
    tagline: "No account. No cloud. Nothing is sent unless you turn on the usage report.",
    points: [
      "Trackers and ads are blocked before page scripts run, by the built-in blocker reading the public EasyList and EasyPrivacy filter lists.",
      "DNS is encrypted, and a per-page shield flags phishing on device.",
      "The usage report is off until you turn it on; the update check asks only for the current version.",
    ],
    icon: ICONS.shield,
  },
  {
    title: "Our own engine underneath",
    tagline: "The web engine was written from scratch in C++.",
    points: [
      "HTML, CSS, layout, paint, a network stack and a JavaScript VM - all built in-house.",
      "Render any page with it: the \u201cTolvar engine\u201d badge shows in the address bar when you do.",
    ],
    icon: ICONS.wrench,
  },
  {
    title: "Built for reading",
    tagline: "A calm start page that works for you, quietly.",
    points: [
      "A new tab that opens to your memory: search the web or everything you have read.",
      "Speed dial, a clean news feed, and the day quantified - pages read, trackers blocked, data saved.",
    ],
    icon: ICONS.page,
  },
];

export const SITE_NAME = "tolvar.app";

export function AboutPanel(scope: Scope): HTMLElement {
  const aside = h("aside", {
    class: "about-panel",
    "aria-label": "About Tolvar Browser",
    style: { flexShrink: 0, overflow: "hidden", background: "var(--b1)", transition: "width 0.28s cubic-bezier(.2,0,0,1), opacity 0.2s ease" },
  });
  const close = () => useUiStore.getState().setAboutOpen(false);
  const escape = useEscapeToClose(scope, close);
  const anchor = document.createComment("about");
  aside.append(anchor);
  const content = region(scope, anchor, () =>
    h(
      "div",
      { style: { width: 360, height: "100%", display: "flex", flexDirection: "column" } },
      h(
        "div",
        { style: { padding: "16px 20px", borderBottom: "1px solid var(--bd)" } },
        h(
          "div",
          { style: { display: "flex", alignItems: "center" } },
          BrandLogo(scope, { size: 24 }),
          h("button", { type: "button", class: "icon-btn ml-auto", "aria-label": "Close", style: { width: 28, height: 28 }, onClick: close }, icon(ICONS.close, 14)),
        ),
        h("h2", { class: "font-display", style: { fontSize: 17, lineHeight: 1.3, color: "var(--t1)", margin: "14px 0 6px", fontWeight: 500 } },
          "The browser that remembers what you read."),
        h("p", { style: { fontSize: 12, lineHeight: 1.6, color: "var(--t3)" } },
          "Private, on-device memory for the web. No accounts. No cloud. Nothing leaves this device unless you choose to send it."),
      ),
      h(
        "div",
        { tabindex: "0", "aria-label": "About", style: { flex: 1, overflowY: "auto", padding: "16px 20px", display: "flex", flexDirection: "column", gap: 14 } },
        ABOUT_CARDS.map((c, i) =>
          h(
            "section",
            { class: "about-card", style: { borderRadius: 16, padding: 16, background: "var(--b0)", border: "1px solid var(--bd)",
                                            animation: `aboutRise 0.4s ease ${0.06 + 0.06 * i}s both` } },
            h(
              "div",
              { style: { display: "flex", alignItems: "center", gap: 10 } },
              h("span", { style: { width: 32, height: 32, borderRadius: 12, background: "var(--acc-light)", color: "var(--acc)", display: "flex",
                                   alignItems: "center", justifyContent: "center" } }, icon(c.icon, 17, 1.7)),
              h("h3", { style: { fontSize: 13.5, fontWeight: 600, color: "var(--t1)" } }, c.title),
            ),
            h("p", { style: { fontSize: 12, color: "var(--t2)", margin: "10px 0 8px" } }, c.tagline),
            h("ul", null, c.points.map((p) =>
              h("li", { style: { display: "flex", gap: 8, fontSize: 11.5, lineHeight: 1.6, color: "var(--t3)" } },
                h("span", { "aria-hidden": "true", style: { width: 4, height: 4, borderRadius: "50%", background: "var(--acc)", marginTop: 8, flexShrink: 0 } }),
                h("span", null, p)),
            )),
          ),
        ),
        h(
          "div",
          { style: { borderRadius: 16, padding: "14px 16px", background: "var(--acc-light)", border: "1px solid var(--acc)", fontSize: 12, color: "var(--t2)" } },
          h("strong", { style: { fontWeight: 600, color: "var(--acc)" } }, "Why it is different:"),
          " other browsers answer questions about your pages by sending them to a cloud AI. Tolvar computes answers from your own reading, on your own machine, with sources you can click. The memory is yours and stays yours.",
        ),
      ),
      h("div", { class: "font-mono", style: { padding: "12px 20px", borderTop: "1px solid var(--bd)", fontSize: 11, color: "var(--t4)" } },
        `Tolvar Browser ${UI_VERSION} \u00b7 ${SITE_NAME}`),
    ),
  );
  watch(scope, useUiStore, (st) => st.aboutOpen, (open) => {
    escape.update(open);
    content.set(open);
    aside.setAttribute("aria-hidden", String(!open));
    aside.style.width = open ? "360px" : "0px";
    aside.style.opacity = open ? "1" : "0";
    aside.style.borderLeft = open ? "1px solid var(--bd)" : "0";
  });
  return aside;
}
