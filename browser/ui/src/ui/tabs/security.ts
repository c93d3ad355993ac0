// On-device judgement of how trustworthy an address looks: encryption,
// internationalised labels, raw IP hosts, user information, brand imitation,
// deep nesting and unusual ports, all from the address text alone.

export type Verdict = "internal" | "secure" | "insecure" | "warning";

export interface SecurityCheck {
  label: string;
  detail: string;
  ok: boolean;
}

export interface SecurityReport {
  verdict: Verdict;
  headline: string;
  host: string;
  scheme: string;
  checks: SecurityCheck[];
}

export const VERDICT_COLORS: Record<Verdict, string> = { secure: "var(--green)", internal: "var(--acc)", insecure: "var(--amber)", warning: "var(--red)" };
export const VERDICT_LABELS: Record<Verdict, string> = { secure: "Secure", internal: "Tolvar page", insecure: "Not secure", warning: "Caution" };

// In this order: the first match names the brand.
export const BRAND_WORDS: readonly string[] = [
  "google", "youtube", "facebook", "instagram", "whatsapp", "apple", "icloud", "microsoft", "outlook", "office365", "live",
  "amazon", "paypal", "netflix", "linkedin", "twitter", "github", "dropbox", "adobe", "ebay", "chase", "wellsfargo",
  "bankofamerica", "coinbase", "binance", "steam", "spotify", "yahoo", "telegram", "discord", "roblox", "dhl", "fedex",
  "ups", "usps",
];

// The official web domain of each brand (two for one of them); never checked for imitation.
export const BRAND_DOMAINS: ReadonlySet<string> = new Set([
  "google.com", "youtube.com", "facebook.com", "instagram.com", "whatsapp.com", "apple.com", "icloud.com", "microsoft.com",
  "outlook.com", "office.com", "live.com", "amazon.com", "paypal.com", "netflix.com", "linkedin.com", "twitter.com", "x.com",
  "github.com", "dropbox.com", "adobe.com", "ebay.com", "chase.com", "wellsfargo.com", "bankofamerica.com", "coinbase.com",
  "binance.com", "steampowered.com", "spotify.com", "yahoo.com", "telegram.org", "discord.com", "roblox.com", "dhl.com",
  "fedex.com", "ups.com", "usps.com",
]);

// Levenshtein distance: insertions, deletions and substitutions cost 1 each (UTF-16 units).
export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  if (a.length < b.length) [a, b] = [b, a];
  if (b.length === 0) return a.length;
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      const cost = a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1;
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + cost);
    }
    row = next;
  }
  return row[b.length];
}

// The last two labels (the whole host when it has fewer).
export function registrableDomain(host: string): string {
  return host.split(".").slice(-2).join(".");
}

export function isIpHost(host: string): boolean {
  return host.startsWith("[") || /^\d{1,3}(\.\d{1,3}){3}$/.test(host);
}

const ok = (label: string, detail: string): SecurityCheck => ({ label, detail, ok: true });
const bad = (label: string, detail: string): SecurityCheck => ({ label, detail, ok: false });

export function assessPageSecurity(url: string): SecurityReport {
  if (url === "" || url.startsWith("tolvar://") || url.startsWith("about:"))
    return {
      verdict: "internal",
      headline: "Tolvar page. Nothing leaves your device.",
      host: url,
      scheme: "tolvar",
      checks: [
        ok("Built-in page", "Rendered locally by Tolvar, no network request involved."),
        ok("On-device data", "History, memory and answers are computed and stored on this device."),
      ],
    };
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return { verdict: "internal", headline: "Not a web page.", host: url.slice(0, 60), scheme: "", checks: [] };
  }
  const scheme = u.protocol.replace(/:$/, "");
  const host = u.hostname.toLowerCase();
  if (scheme === "file") {
    let last = u.pathname.split("/").pop() ?? "";
    try {
      last = decodeURIComponent(last);
    } catch {
      // shown as written
    }
    return {
      verdict: "internal",
      headline: "Local file. Nothing leaves your device.",
      host: last || "file",
      scheme,
      checks: [ok("Local file", "Read from this device, no network request involved.")],
    };
  }

  const checks: SecurityCheck[] = [];
  let suspicious = false;
  const flag = (check: SecurityCheck) => {
    checks.push(check);
    suspicious = true;
  };
  const encrypted = scheme === "https";
  if (encrypted) checks.push(ok("Encrypted connection", "HTTPS: what you send and read is encrypted in transit (TLS)."));
  else checks.push(bad("Not encrypted", "Plain HTTP: anyone on the network path can read or alter this page."));

  if (host.split(".").some((label) => label.startsWith("xn--")))
    flag(bad("Lookalike characters", "The address uses internationalised (punycode) labels. Attackers use lookalike letters to imitate real sites."));
  else checks.push(ok("Plain address characters", "No internationalised lookalike labels in the address."));

  const ip = isIpHost(host);
  if (ip) flag(bad("Raw IP address", "Real sites almost never ask you to browse to a bare IP address."));
  if (u.username !== "")
    flag(bad("Hidden identity trick", 'The URL carries a "user@" section, an old trick to disguise the real destination.'));

  if (!ip) {
    const d = registrableDomain(host);
    if (!BRAND_DOMAINS.has(d)) {
      const sub = host.slice(0, host.length - d.length);
      const inSub = BRAND_WORDS.find((w) => sub.includes(w));
      if (inSub) flag(bad("Brand in subdomain", `"${inSub}" appears in the subdomain of ${d}. Classic impersonation shape.`));
      else {
        const first = d.split(".")[0];
        if (first.length >= 4) {
          const near = BRAND_WORDS.find((w) => {
            if (w === first) return false;
            const dist = editDistance(first, w);
            return dist > 0 && dist <= (w.length >= 8 ? 2 : 1);
          });
          if (near) flag(bad("Lookalike domain", `"${first}" is one edit away from "${near}". Check the address carefully.`));
        }
      }
    }
    if (host.split(".").length > 5) flag(bad("Deeply nested address", "Very long subdomain chains are often used to bury the real domain."));
  }

  if (u.port !== "" && u.port !== "80" && u.port !== "443")
    checks.push(bad("Non-standard port", `Served on port ${u.port} rather than the usual web ports.`));
  if (encrypted && !suspicious) checks.push(ok("No phishing signals", "None of the on-device impersonation heuristics fired for this address."));

  const verdict: Verdict = suspicious ? "warning" : encrypted ? "secure" : "insecure";
  const headline = suspicious ? "Caution: this address looks suspicious." : encrypted ? "Connection is encrypted." : "Connection is not encrypted.";
  return { verdict, headline, host, scheme, checks };
}
