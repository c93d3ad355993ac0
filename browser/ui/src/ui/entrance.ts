// The internal pages' entrance: each section fades up, one after another.
import { enter, type Motion } from "./motion";

export const fadeUp: Motion = { from: { opacity: 0, transform: "translateY(12px)" }, to: { opacity: 1, transform: "none" }, duration: 0.4, easing: "cubic-bezier(.2,0,0,1)" };
export const STAGGER_S = 0.06;

// Plays fadeUp on the sections in order, 60 ms apart.
export function pageStagger(sections: Element[]): void {
  sections.forEach((el, i) => enter(el, { ...fadeUp, delay: i * STAGGER_S }));
}
