// The animation layer: enter and exit animations (an element stays until its
// exit animation ends), position changes animated by a spring from the measured
// difference, all on the Web Animations API and honouring reduced motion.

export function reducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

export interface Motion {
  from: Keyframe;
  to?: Keyframe;
  duration: number; // seconds
  easing?: string;
  delay?: number; // seconds
}

const timing = (m: Motion): KeyframeAnimationOptions => ({
  duration: reducedMotion() ? 1 : m.duration * 1000,
  delay: reducedMotion() ? 0 : (m.delay ?? 0) * 1000,
  easing: m.easing ?? "ease",
  fill: "backwards",
});

export function enter(el: Element, m: Motion): void {
  if (typeof el.animate !== "function") return;
  el.animate([m.from, m.to ?? { opacity: 1, transform: "none" }], timing(m));
}

// Plays the exit animation; resolves when it has ended (the caller removes the node).
export function exit(el: Element, m: Motion): Promise<void> {
  if (typeof el.animate !== "function") return Promise.resolve();
  (el as HTMLElement).style.pointerEvents = "none";
  const animation = el.animate([m.to ?? {}, m.from], { ...timing(m), fill: "forwards" });
  return animation.finished.then(() => undefined, () => undefined);
}

export const exitWith = (m: Motion) => (el: Element) => exit(el, m);

// The offsets of a damped spring (mass 1) from 1 to 0, sampled at 60 per second
// until it rests within 0.001 of the target.
export function springCurve(stiffness: number, damping: number): number[] {
  const dt = 1 / 60;
  let x = 1;
  let v = 0;
  const out = [1];
  for (let i = 0; i < 600; i++) {
    const a = -stiffness * x - damping * v;
    v += a * dt;
    x += v * dt;
    out.push(x);
    if (Math.abs(x) < 0.001 && Math.abs(v) < 0.01) break;
  }
  out[out.length - 1] = 0;
  return out;
}

// Measures `el` before and after `change` and animates the difference away.
export function moveWithSpring(el: HTMLElement, change: () => void, stiffness = 500, damping = 40): void {
  const before = el.getBoundingClientRect();
  change();
  const after = el.getBoundingClientRect();
  const dx = before.left - after.left;
  const dy = before.top - after.top;
  if ((dx === 0 && dy === 0) || typeof el.animate !== "function") return;
  if (reducedMotion()) return;
  const curve = springCurve(stiffness, damping);
  el.animate(
    curve.map((k) => ({ transform: `translate(${dx * k}px, ${dy * k}px)` })),
    { duration: (curve.length - 1) * (1000 / 60), easing: "linear" },
  );
}
