import "../state/env";
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  ancestorsOf, consoleShown, controlArgs, digitsOnly, edgeWidths, formatBoxNumber, formatBoxSize, formatNetworkBytes, hitsText, initialOpenIds,
  networkStatusColor, nodeLabel, searchNodes, shortRequestName, sortedStyle, styleOrderRank, timelineLabel, withBreakpoint, type InspectNode,
} from "../../src/engine/devtoolsFormat";
import { bandLimits, bandOutside, engineKey, isHttpUrl, LatestQueue, linkAt, pagePoint } from "../../src/engine/frames";
import { capsuleFileName, fileNameOf, formatBytes, formatSealTime, settledWidth, typedWidth, verdictOf } from "../../src/engine/receipts";
import { framePoint, normaliseAddress, percentBox } from "../../src/engine/playground";

test("node labels: classes split on runs of white space, an empty id adds nothing, text cut at 60 characters", () => {
  const cases: [Partial<InspectNode>, string][] = [
    [{ tag: "div", attrs: { class: "a  b" } }, "div.a.b"],
    [{ tag: "div", attrs: { id: "", class: " x " } }, "div.x"],
    [{ tag: "p", attrs: { id: "main", class: "" } }, "p#main"],
    [{ tag: "#text", text: "x".repeat(100) }, `"${"x".repeat(60)}"`],
    [{ tag: "#text", text: "" }, "#text"],
    [{ tag: "#text" }, "#text"],
  ];
  for (const [node, label] of cases) assert.equal(nodeLabel(node as InspectNode), label);
});

test("box numbers and sizes; style order with prefixes; ties by name", () => {
  assert.deepEqual([formatBoxNumber(12), formatBoxNumber(12.345), formatBoxNumber(-0.5)], ["12", "12.35", "-0.50"]);
  assert.equal(formatBoxSize([0, 0, 100, 20.5]), "100 x 20.50");
  assert.deepEqual(["display", "margin", "margin-top", "font-size", "background-color", "z-index"].map(styleOrderRank), [0, 4, 4.5, 7, 11, 1000]);
  assert.deepEqual(sortedStyle({ "z-index": "1", "margin-top": "0px", display: "block", "align-items": "x" }).map(([k]) => k), ["display", "margin-top", "align-items", "z-index"]);
  assert.deepEqual(edgeWidths([0, 0, 100, 50], [5, 10, 85, 30]), { top: 10, right: 10, bottom: 10, left: 5 });
});

test("network sizes, names and colours", () => {
  assert.deepEqual([1023, 1024, 1048576, 0].map(formatNetworkBytes), ["1023 B", "1.0 kB", "1.00 MB", "0 B"]);
  assert.equal(shortRequestName("https://x.test/a/b/"), "b");
  assert.equal(shortRequestName("https://x.test/"), "/");
  assert.equal(shortRequestName("not a url"), "not a url");
  assert.equal(shortRequestName(`https://x.test/${"n".repeat(50)}`), `${"n".repeat(44)}…`);
  const e = { error: null, status: 200, cached: false };
  assert.deepEqual([
    networkStatusColor({ ...e, error: "refused" }), networkStatusColor({ ...e, status: 0 }), networkStatusColor({ ...e, status: 503 }),
    networkStatusColor({ ...e, status: 404 }), networkStatusColor({ ...e, cached: true }), networkStatusColor(e),
  ], ["var(--red, #dc2626)", "var(--red, #dc2626)", "var(--red, #dc2626)", "var(--amber, #d97706)", "var(--t3)", "var(--t1)"]);
});

test("tree: first expansion to depth 2, search capped at 200, ancestors, console filters keep warnings with errors only", () => {
  const nodes: InspectNode[] = [
    { id: 1, parent: null, tag: "#document", children: [2] },
    { id: 2, parent: 1, tag: "html", children: [3] },
    { id: 3, parent: 2, tag: "body", children: [4] },
    { id: 4, parent: 3, tag: "div", children: [] },
  ];
  assert.deepEqual([...initialOpenIds(nodes)], [1, 2, 3]);
  assert.deepEqual(ancestorsOf(new Map(nodes.map((n) => [n.id, n])), 4), [3, 2, 1]);
  const many = Array.from({ length: 300 }, (_, i) => ({ id: i, parent: null, tag: "span", children: [] }) as InspectNode);
  assert.equal(searchNodes(many, " SPAN ").length, 200);
  assert.equal(searchNodes(many, "  ").length, 0);
  const lines = [{ level: "log", text: "a" }, { level: "warn", text: "Beta" }, { level: "error", text: "beta gone" }];
  assert.deepEqual(consoleShown(lines, true, "").map((l) => l.level), ["warn", "error"]);
  assert.deepEqual(consoleShown(lines, false, " BETA ").map((l) => l.text), ["Beta", "beta gone"]);
});

test("debugger: digits only, ordered breakpoints without duplicates, hit counts, timeline labels, seven control keys", () => {
  assert.equal(digitsOnly("12a"), "12");
  assert.deepEqual(withBreakpoint(withBreakpoint([], 30), 4), [4, 30]);
  assert.deepEqual(withBreakpoint([7], 7), [7]);
  assert.deepEqual([hitsText(1), hitsText(2), hitsText(0)], ["1 breakpoint hit", "2 breakpoint hits", "0 breakpoint hits"]);
  assert.deepEqual([timelineLabel(1, 12), timelineLabel(2, 0), timelineLabel(3, undefined)], ["1·L12", "2·L?", "3·L?"]);
  assert.deepEqual(controlArgs({ setBreakpoint: 7 }), {
    enable: null, resume: false, pauseExceptions: null, setBreakpoint: 7, clearBreakpoint: null, clearBreakpoints: false, interactive: null,
  });
});

test("receipts: width field, file names, verdicts, seal time and sizes", () => {
  assert.deepEqual(["99999", "", "12ab3", "0100"].map(typedWidth), [2560, 0, 123, 100]);
  assert.deepEqual([0, 100, 5000, 800].map(settledWidth), [1024, 320, 2560, 800]);
  assert.equal(capsuleFileName("http://localhost:8080/x"), "localhost_8080.tvcap");
  assert.equal(capsuleFileName("file:///tmp/a.html"), "page.tvcap");
  assert.equal(capsuleFileName("https://bücher.example/"), "xn--bcher-kva.example.tvcap");
  assert.deepEqual(["/home/u/a.tvcap", "C:\\caps\\b.tvcap", "/dir/"].map(fileNameOf), ["a.tvcap", "b.tvcap", ""]);
  assert.deepEqual([true, false, null, undefined].map(verdictOf), ["VERIFIED", "SEAL BROKEN", "NO SEAL", "NO SEAL"]);
  assert.equal(formatSealTime(0), "no time recorded");
  assert.equal(formatSealTime(undefined), "no time recorded");
  assert.match(formatSealTime(1_700_000_000), /2023/);
  assert.deepEqual([1023, 1024, 1536, 1048576, 3 * 1048576 + 104858].map(formatBytes), ["1023 B", "1.0 KB", "1.5 KB", "1.0 MB", "3.1 MB"]);
});

test("engine view rules: band limits, keys, pointer mapping, links, http targets", () => {
  assert.deepEqual(bandLimits({ y: 0, h: 1500 }, 1500, 700), { lo: 0, hi: 1500 }); // a page shorter than one band
  assert.deepEqual(bandLimits({ y: 1000, h: 2100 }, 9000, 700), { lo: 1350, hi: 2050 });
  assert.equal(bandOutside(500, 700, { y: 0, h: 1500 }, 1500), false);
  assert.equal(bandOutside(1349, 700, { y: 1000, h: 2100 }, 9000), true);
  assert.equal(bandOutside(1351, 700, { y: 1000, h: 2100 }, 9000), true); // 1351 + 700 > 2050
  assert.equal(bandOutside(1350, 700, { y: 1000, h: 2100 }, 9000), false);
  const k = (key: string, ctrlKey = false, metaKey = false) => engineKey({ key, ctrlKey, metaKey });
  assert.deepEqual([k("a"), k(" "), k("é"), k("c", true), k("Enter", true), k("Backspace"), k("Delete", false, true), k("ArrowDown"), k("Tab"), k("F5")],
    ["a", " ", "é", null, "Enter", "Backspace", "Delete", null, null, null]);
  // select all, with Ctrl or Cmd, whatever the case
  assert.deepEqual([k("a", true), k("A", true), k("a", false, true), k("b", true)], ["Control+a", "Control+a", "Control+a", null]);
  assert.deepEqual(pagePoint({ x: 150, y: 300 }, { left: 100, top: 100, width: 500, height: 1000 }, 1000, { y: 2000, h: 2100 }), { x: 100, y: 2420 });
  assert.deepEqual(pagePoint({ x: 150, y: 100 }, { left: 100, top: 100, width: 0, height: 0 }, 1000, { y: 5, h: 10 }), { x: 50, y: 5 });
  // not decoded yet: shown 500 wide, so 1050 high for a 1000 x 2100 band
  assert.deepEqual(pagePoint({ x: 150, y: 205 }, { left: 100, top: 100, width: 500, height: 0 }, 1000, { y: 2000, h: 2100 }), { x: 100, y: 2210 });
  const links = [{ x: 10, y: 10, width: 10, height: 10, href: "a" }, { x: 0, y: 0, width: 100, height: 100, href: "b" }];
  assert.deepEqual([linkAt(links, { x: 20, y: 20 }), linkAt(links, { x: 21, y: 20 }), linkAt(links, { x: 101, y: 0 })], ["a", "b", null]);
  assert.deepEqual(["HTTP://x", "https://y", "mailto:z", "javascript:1", null].map((u) => isHttpUrl(u)), [true, true, false, false, false]);
});

test("one request in flight and the newest waiting; failures do not stop the queue", async () => {
  const sent: number[] = [];
  const pending: (() => void)[] = [];
  const q = new LatestQueue<number>((v) => {
    sent.push(v);
    return new Promise<void>((ok, fail) => pending.push(v === 2 ? () => fail(new Error("x")) : ok));
  });
  q.request(1);
  q.request(2);
  q.request(3);
  q.request(4);
  assert.deepEqual(sent, [1]);
  pending.shift()!();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(sent, [1, 4]);
  q.request(5);
  pending.shift()!();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(sent, [1, 4, 5]);
});

test("playground: address normalisation, frame points and percent placement", () => {
  assert.deepEqual(["example.org", "  HTTP://a.test ", "Https://b.test", "ftp://c"].map(normaliseAddress),
    ["https://example.org", "HTTP://a.test", "Https://b.test", "https://ftp://c"]);
  assert.deepEqual(framePoint({ x: 60, y: 30 }, { left: 10, top: 10, width: 400, height: 200 }, { width: 800, height: 400 }), { x: 100, y: 40 });
  assert.deepEqual(percentBox({ x: 80, y: 40, width: 400, height: 20 }, { width: 800, height: 400 }), { left: "10%", top: "10%", width: "50%", height: "5%" });
});
