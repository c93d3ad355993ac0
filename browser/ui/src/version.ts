// The UI's version and the rule that compares two version texts.
export const UI_VERSION = "0.1.190";

// Each dot-separated part reads as its leading decimal integer (0 when none);
// a missing part counts as 0; the first difference decides.
export function isNewerVersion(a: string, b: string): boolean {
  const parts = (v: string) => v.split(".").map((p) => Number(/^\d*/.exec(p)![0] || "0"));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}
