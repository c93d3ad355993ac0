// The DevTools server over a fake engine (cdp-fake-engine), byte for byte:
// discovery answers, refusals, protocol replies and events, and the WebSocket
// transport (ping, fragments, close, the opening handshake's accept value).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import WebSocket from "ws";

const FAKE = process.env.TOLVAR_CDP_FAKE_ENGINE;
assert.ok(FAKE, "TOLVAR_CDP_FAKE_ENGINE names the fake engine server");

// Starts a server on port 0; resolves with { port, child } from its transport line.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(FAKE, [], { stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => {
      err += d;
      const m = err.match(/engine: CDP ws transport on ws:\/\/127\.0\.0\.1:(\d+)\/devtools\/page\/tolvar\n/);
      if (m) resolve({ port: Number(m[1]), child });
    });
    child.on("exit", (code) => reject(new Error(`fake engine ended (${code}): ${err}`)));
  });
}

let server;
before(async () => { server = await startServer(); });
after(() => server.child.kill());

// Sends raw bytes, optionally in pieces, and collects everything until the server closes.
function raw(port, ...pieces) {
  return new Promise((resolve) => {
    const sock = net.connect(port, "127.0.0.1");
    const chunks = [];
    sock.on("connect", async () => {
      for (const p of pieces) {
        sock.write(p);
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    sock.on("data", (d) => chunks.push(d));
    sock.on("end", () => sock.end());
    sock.on("error", () => {});  // a refused connection may be reset
    sock.on("close", () => resolve(Buffer.concat(chunks).toString("latin1")));
  });
}

const get = (port, path, headers = "Host: 127.0.0.1\r\n") => raw(port, `GET ${path} HTTP/1.1\r\n${headers}\r\n`);

function ok(body) {
  return `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n` +
    `Connection: close\r\n\r\n${body}`;
}
const FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

test("a port in use: the bind-failure line, and nothing served", async () => {
  const child = spawn(FAKE, [String(server.port)], { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => { err += d; });
  const code = await new Promise((resolve) => child.on("exit", resolve));
  assert.equal(code, 1);
  assert.match(err, new RegExp(`^engine: CDP ws bind failed on port ${server.port}: .+\n$`));
});

test("discovery answers, byte for byte", async () => {
  const url = `ws://127.0.0.1:${server.port}/devtools/page/tolvar`;
  const list = `[{"id":"tolvar","type":"page","title":"Tolvar engine","url":"tolvar://engine","webSocketDebuggerUrl":"${url}"}]`;
  const version = `{"Browser":"Tolvar/0.1","Protocol-Version":"1.3","webSocketDebuggerUrl":"${url}"}`;
  const notFound = `{"error":"not found"}`;
  const cases = [
    ["/json", list], ["/json/list", list], ["/json/list?x=1", list],
    ["/json/version", version], ["/json/versions", version],
    ["/", notFound], ["/json/new", notFound], ["/JSON", notFound], ["/json?x=1", notFound],
  ];
  for (const [path, body] of cases) assert.equal(await get(server.port, path), ok(body), path);
  // A one-word request line and an empty first line are the path "/".
  assert.equal(await raw(server.port, "GET\r\nHost: localhost\r\n\r\n"), ok(notFound));
  assert.equal(await raw(server.port, "\r\n\r\n"), ok(notFound));
  // A head that arrives in pieces is read to its end before the answer.
  assert.equal(await raw(server.port, "GET /json/ver", "sion HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n\r\n"), ok(version));
});

test("foreign hosts and browser pages are refused", async () => {
  for (const host of ["evil.example", "evil.example:9222", "127.0.0.1.evil.example", "localhost:x"])
    assert.equal(await get(server.port, "/json/version", `Host: ${host}\r\n`), FORBIDDEN, host);
  for (const host of ["localhost", "LOCALHOST:1", "[::1]:9222", "127.0.0.1:80"])
    assert.match(await get(server.port, "/json/version", `Host: ${host}\r\n`), /^HTTP\/1\.1 200 OK/, host);
  assert.match(await get(server.port, "/json/version", ""), /^HTTP\/1\.1 200 OK/, "no Host");
  const upgrade = (extra) => raw(server.port,
    "GET /devtools/page/tolvar HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
    `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n${extra}\r\n`);
  assert.equal(await upgrade("Origin: http://example.com\r\n"), FORBIDDEN);
  // A failed handshake (no key, an old version) closes without an answer.
  assert.equal(await raw(server.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n" +
    "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n"), "");
  assert.equal(await raw(server.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n" +
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n"), "");
  await assert.rejects(
    () => new Promise((resolve, reject) => {
      const ws = new WebSocket(`ws://127.0.0.1:${server.port}/`, { headers: { Host: "rebound.example" } });
      ws.on("open", resolve);
      ws.on("error", reject);
    }), /403/);
});

test("the opening handshake answers RFC 6455's example key", async () => {
  const sock = net.connect(server.port, "127.0.0.1");
  const head = await new Promise((resolve) => {
    let got = "";
    sock.on("data", (d) => { got += d.toString("latin1"); if (got.includes("\r\n\r\n")) resolve(got); });
    sock.write("GET /anything HTTP/1.1\r\nHost: localhost:9\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n" +
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  });
  sock.destroy();
  assert.match(head, /^HTTP\/1\.1 101 /);
  assert.match(head, /\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK\+xOo=\r\n/i);
});

// A WebSocket client that collects every message in order.
async function connect(port = server.port) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/devtools/page/tolvar`);
  const inbox = [];
  const waiters = [];
  ws.on("message", (data, binary) => {
    inbox.push(binary ? data : String(data));
    for (const w of waiters.splice(0)) w();
  });
  await new Promise((resolve, reject) => { ws.on("open", resolve); ws.on("error", reject); });
  const client = {
    ws,
    inbox,
    send(message) { ws.send(typeof message === "string" ? message : JSON.stringify(message)); },
    // Resolves with the next `n` messages (texts).
    async take(n = 1, ms = 3000) {
      const deadline = Date.now() + ms;
      while (inbox.length < n) {
        if (Date.now() > deadline) throw new Error(`timed out with ${JSON.stringify(inbox)}`);
        await new Promise((r) => { waiters.push(r); setTimeout(r, 50); });
      }
      return inbox.splice(0, n);
    },
    close() { ws.close(); },
  };
  return client;
}

test("request decoding: parse error, missing method, ids", async () => {
  const c = await connect();
  const cases = [
    ["not json", `{"id":0,"error":{"code":-32700,"message":"parse error"}}`],
    [`{"id":7}`, `{"id":7,"error":{"code":-32600,"message":"missing method"}}`],
    [`{"id":7,"method":"","sessionId":"s"}`, `{"id":7,"error":{"code":-32600,"message":"missing method"}}`],
    [`[1,2]`, `{"id":0,"error":{"code":-32600,"message":"missing method"}}`],
    [`{"id":1.5,"method":"Log.enable"}`, `{"id":0,"result":{}}`],
    [`{"id":"3","method":"Log.enable"}`, `{"id":0,"result":{}}`],
    [`{"id":-3,"method":"Log.enable"}`, `{"id":-3,"result":{}}`],
    [`{"id":9223372036854775808,"method":"Log.enable"}`, `{"id":0,"result":{}}`],
    [`{"id":2,"method":"Page.setBypassCSP","params":{"enabled":true}}`, `{"id":2,"result":{}}`],
    [`{"id":3,"method":"Browser.setDownloadBehavior","params":{"behavior":"deny"}}`, `{"id":3,"result":{}}`],
    [`{"id":4,"method":"Target.getBrowserContexts"}`, `{"id":4,"result":{"browserContextIds":[]}}`],
    // Forwarded, with params as compact JSON in key order ("{}" when absent).
    [`{"id":5,"method":"page.enable"}`, `{"id":5,"result":{"method":"page.enable","params":{}}}`],
    [`{"id":6,"method":"X.y","params":{"b":[1, 2],"a":{"d":1,"c":2}}}`,
      `{"id":6,"result":{"method":"X.y","params":{"a":{"c":2,"d":1},"b":[1,2]}}}`],
    [`{"id":7,"method":"Fake.error","sessionId":"S"}`,
      `{"id":7,"error":{"code":-32001,"message":"fake failure"},"sessionId":"S"}`],
    [`{"id":8,"method":"Fake.garbage"}`, `{"id":8,"error":{"code":-32603,"message":"invalid dispatcher answer"}}`],
    [`{"id":9,"method":"Fake.array"}`, `{"id":9,"error":{"code":-32603,"message":"invalid dispatcher answer"}}`],
    // The step debugger, with nothing recorded.
    [`{"id":11,"method":"Debugger.stepTo","params":{"index":0}}`, `{"id":11,"result":{"landed":false}}`],
    [`{"id":12,"method":"Debugger.stepBack"}`, `{"id":12,"result":{"landed":false}}`],
    [`{"id":13,"method":"Debugger.getTimeline"}`, `{"id":13,"result":{"timeline":[]}}`],
    [`{"id":14,"method":"Target.getTargets"}`, `{"id":14,"result":{"targetInfos":[{"targetId":"tolvar","type":"page",` +
      `"title":"Tolvar engine","url":"tolvar://engine","attached":false,"canAccessOpener":false,"browserContextId":"default"}]}}`],
    // The session id is written as a JSON string.
    [`{"id":10,"method":"Log.enable","sessionId":"a\\"b\\\\c"}`, `{"id":10,"result":{},"sessionId":"a\\"b\\\\c"}`],
  ];
  for (const [request, reply] of cases) {
    c.send(request);
    assert.deepEqual(await c.take(), [reply], request);
  }
  c.close();
});

const ctxEvent = (id, origin, suffix = "") =>
  `{"method":"Runtime.executionContextCreated","params":{"context":{"id":${id},"origin":"${origin}","name":"",` +
  `"auxData":{"frameId":"tolvar","isDefault":true}}}${suffix}}`;
const isolatedEvent = (id, name, suffix = "") =>
  `{"method":"Runtime.executionContextCreated","params":{"context":{"id":${id},"origin":"tolvar://engine",` +
  `"name":"${name}","auxData":{"frameId":"tolvar","isDefault":false,"type":"isolated"}}}${suffix}}`;
const S = `,"sessionId":"tolvar-session-1"`;

function loadEvents(url, loader, ctx) {
  const lifecycle = (name) =>
    `{"method":"Page.lifecycleEvent","params":{"frameId":"tolvar","loaderId":"${loader}","name":"${name}","timestamp":1.0}${S}}`;
  return [
    `{"method":"Page.frameStartedLoading","params":{"frameId":"tolvar"}${S}}`,
    lifecycle("init"),
    `{"method":"Runtime.executionContextsCleared","params":{}${S}}`,
    ctxEvent(ctx, url, S),
    `{"method":"Page.frameNavigated","params":{"frame":{"id":"tolvar","loaderId":"${loader}","url":"${url}",` +
      `"domainAndRegistry":"","securityOrigin":"${url}","mimeType":"text/html","secureContextType":"Secure",` +
      `"crossOriginIsolatedContextType":"NotIsolated","gatedAPIFeatures":[]},"type":"Navigation"}${S}}`,
    `{"method":"Page.domContentEventFired","params":{"timestamp":1.0}${S}}`,
    `{"method":"Page.loadEventFired","params":{"timestamp":1.0}${S}}`,
    lifecycle("DOMContentLoaded"),
    lifecycle("load"),
    lifecycle("networkAlmostIdle"),
    lifecycle("networkIdle"),
    `{"method":"Page.frameStoppedLoading","params":{"frameId":"tolvar"}${S}}`,
  ];
}

test("loader ids count successful navigations over every connection", async () => {
  const own = await startServer();  // a fresh process: the count starts at 0
  try {
    const a = await connect(own.port);
    a.send({ id: 1, method: "Page.navigate", params: { url: "fail:x" } });
    assert.deepEqual(await a.take(),
      [`{"id":1,"error":{"code":-32000,"message":"fake load failed: fail:x"}}`]);
    a.send({ id: 2, method: "Page.navigate", params: { url: "http://a.test/" }, sessionId: "X" });
    const got = await a.take(13);
    assert.deepEqual(got, [`{"id":2,"result":{"frameId":"tolvar","loaderId":"tolvar-loader-1"},"sessionId":"X"}`,
      ...loadEvents("http://a.test/", "tolvar-loader-1", 1)]);
    const b = await connect(own.port);
    b.send({ id: 1, method: "Page.navigate" });
    assert.deepEqual(await b.take(13), [`{"id":1,"result":{"frameId":"tolvar","loaderId":"tolvar-loader-2"}}`,
      ...loadEvents("", "tolvar-loader-2", 1)]);
    a.close();
    b.close();
  } finally {
    own.child.kill();
  }
});

test("execution context ids per connection", async () => {
  const c = await connect();
  c.send({ id: 1, method: "Runtime.enable" });
  c.send({ id: 2, method: "Runtime.enable", sessionId: "s1" });
  assert.deepEqual(await c.take(4), [ctxEvent(1, "tolvar://engine"), `{"id":1,"result":{}}`,
    ctxEvent(1, "tolvar://engine", `,"sessionId":"s1"`), `{"id":2,"result":{},"sessionId":"s1"}`]);
  c.close();

  const d = await connect();
  d.send({ id: 1, method: "Page.createIsolatedWorld", params: { frameId: "f", worldName: "util" } });
  d.send({ id: 2, method: "Runtime.enable" });
  assert.deepEqual(await d.take(4), [isolatedEvent(1, "util"), `{"id":1,"result":{"executionContextId":1}}`,
    ctxEvent(2, "tolvar://engine"), `{"id":2,"result":{}}`]);
  d.send({ id: 3, method: "Target.createTarget", params: { url: "" } });
  const got = await d.take(15);
  assert.equal(got[0].startsWith(`{"method":"Target.attachedToTarget","params":{"sessionId":"tolvar-session-1"`), true);
  assert.equal(got[1], `{"id":3,"result":{"targetId":"tolvar"}}`);
  const loader = JSON.parse(got[3]).params.loaderId;
  assert.deepEqual(got.slice(2), [...loadEvents("about:blank", loader, 3), isolatedEvent(4, "util", S)]);
  d.close();
});

test("every attach opens a session of its own; the page's events go to the first", async () => {
  const c = await connect();
  const attached = (n) => `{"method":"Target.attachedToTarget","params":{"sessionId":"tolvar-session-${n}","targetInfo":` +
    `{"targetId":"tolvar","type":"page","title":"Tolvar engine","url":"tolvar://engine","attached":true,` +
    `"canAccessOpener":false,"browserContextId":"default"},"waitingForDebugger":false}}`;
  c.send({ id: 1, method: "Target.setAutoAttach", sessionId: "x" });
  c.send({ id: 2, method: "Target.attachToTarget", params: { targetId: "anything" } });
  c.send({ id: 3, method: "Target.attachToTarget" });
  c.send({ id: 4, method: "Target.setAutoAttach" });
  c.send({ id: 5, method: "Target.detachFromTarget", params: { sessionId: "tolvar-session-2" } });
  assert.deepEqual(await c.take(8), [`{"id":1,"result":{},"sessionId":"x"}`,
    attached(1), `{"id":2,"result":{"sessionId":"tolvar-session-1"}}`,
    attached(2), `{"id":3,"result":{"sessionId":"tolvar-session-2"}}`,
    `{"id":4,"result":{}}`,
    `{"method":"Target.detachedFromTarget","params":{"sessionId":"tolvar-session-2","targetId":"tolvar"}}`,
    `{"id":5,"result":{}}`]);
  c.send({ id: 6, method: "Page.navigate", params: { url: "http://a.test/" }, sessionId: "tolvar-session-2" });
  const got = await c.take(13);
  assert.ok(got.slice(1).every((event) => event.endsWith(S + "}")), got.join("\n"));
  c.close();

  // Auto-attach first: the page session is the first, an explicit attach the second.
  const d = await connect();
  d.send({ id: 1, method: "Target.setAutoAttach" });
  d.send({ id: 2, method: "Target.attachToTarget" });
  assert.deepEqual(await d.take(4), [attached(1), `{"id":1,"result":{}}`,
    attached(2), `{"id":2,"result":{"sessionId":"tolvar-session-2"}}`]);
  d.close();
});

test("history: entries, going back to one, reloading, an unknown entry", async () => {
  const own = await startServer();  // the page's history starts empty
  try {
    const c = await connect(own.port);
    c.send({ id: 0, method: "Page.getFrameTree" });
    assert.equal(JSON.parse((await c.take())[0]).result.frameTree.frame.url, "about:blank");
    c.send({ id: 1, method: "Page.navigate", params: { url: "http://a.test/" } });
    await c.take(13);
    c.send({ id: 2, method: "Page.navigate", params: { url: "http://b.test/" } });
    await c.take(13);
    c.send({ id: 3, method: "Page.navigate", params: { url: "fail:x" } });
    await c.take();
    c.send({ id: 4, method: "Page.getNavigationHistory" });
    const entry = (id, url) => `{"id":${id},"url":"${url}","userTypedURL":"${url}","title":"","transitionType":"typed"}`;
    assert.deepEqual(await c.take(), [`{"id":4,"result":{"currentIndex":1,"entries":[` +
      `${entry(1, "http://a.test/")},${entry(2, "http://b.test/")}]}}`]);
    c.send({ id: 5, method: "Page.navigateToHistoryEntry", params: { entryId: 1 } });
    const back = await c.take(13);
    assert.equal(back[0], `{"id":5,"result":{}}`);
    assert.deepEqual(back.slice(1), loadEvents("http://a.test/", "tolvar-loader-3", 3));
    c.send({ id: 6, method: "Page.reload" });
    const again = await c.take(13);
    assert.equal(again[0], `{"id":6,"result":{}}`);
    assert.equal(JSON.parse(again[5]).params.frame.url, "http://a.test/");
    c.send({ id: 7, method: "Page.navigateToHistoryEntry", params: { entryId: 99 } });
    c.send({ id: 8, method: "Page.navigateToHistoryEntry", params: { entryId: "1" } });
    assert.deepEqual(await c.take(2), [`{"id":7,"error":{"code":-32000,"message":"No entry with passed id"}}`,
      `{"id":8,"error":{"code":-32000,"message":"No entry with passed id"}}`]);
    // A new navigation from an earlier entry drops the entries after it.
    c.send({ id: 9, method: "Page.navigate", params: { url: "http://c.test/" } });
    await c.take(13);
    c.send({ id: 10, method: "Page.getNavigationHistory" });
    assert.deepEqual(await c.take(), [`{"id":10,"result":{"currentIndex":1,"entries":[` +
      `${entry(1, "http://a.test/")},${entry(3, "http://c.test/")}]}}`]);
    // The frame tree names the current entry's URL.
    c.send({ id: 11, method: "Page.getFrameTree" });
    assert.equal(JSON.parse((await c.take())[0]).result.frameTree.frame.url, "http://c.test/");
    c.close();
  } finally {
    own.child.kill();
  }
});

test("ping, binary, a 64 KiB message, fragments and the close handshake", async () => {
  const c = await connect();
  const pong = new Promise((resolve) => c.ws.on("pong", (data) => resolve(String(data))));
  c.ws.ping("hello");
  assert.equal(await pong, "hello");
  c.ws.send(Buffer.from([1, 2, 3]), { binary: true });
  const big = "y".repeat(64 * 1024);
  c.send({ id: 1, method: "Echo.big", params: { big } });
  assert.deepEqual(await c.take(), [`{"id":1,"result":{"method":"Echo.big","params":{"big":"${big}"}}}`]);
  c.ws.send(`{"id":2,"meth`, { fin: false });
  c.ws.send(`od":"Log.enable"}`, { fin: true });
  assert.deepEqual(await c.take(), [`{"id":2,"result":{}}`]);
  const closed = new Promise((resolve) => c.ws.on("close", (code) => resolve(code)));
  c.ws.close(1000, "bye");
  assert.equal(await closed, 1000);
  assert.deepEqual(c.inbox, []);
});

test("one Debugger.paused per pause and one Debugger.resumed", async () => {
  const watcher = await connect();
  const driver = await connect();
  driver.send({ id: 1, method: "Fake.pause" });
  await driver.take();
  await new Promise((r) => setTimeout(r, 500));
  driver.send({ id: 2, method: "Fake.resume" });
  await driver.take();
  await new Promise((r) => setTimeout(r, 400));
  assert.deepEqual(watcher.inbox.splice(0), [`{"method":"Debugger.paused","params":{"reason":"step","line":3}}`,
    `{"method":"Debugger.resumed","params":{}}`]);
  watcher.close();
  driver.close();
});

test("at most 32 connections; the server answers again once they close", async () => {
  await new Promise((r) => setTimeout(r, 500));  // the sessions of earlier tests have ended
  const open = [];
  let refused = 0;
  for (let i = 0; i < 32; i++) {
    const s = net.connect(server.port, "127.0.0.1");
    s.on("close", () => refused++);
    await new Promise((r) => s.on("connect", r));
    open.push(s);
  }
  await new Promise((r) => setTimeout(r, 300));  // every one of them accepted
  assert.equal(refused, 0);
  const extra = await raw(server.port, "GET /json/version HTTP/1.1\r\n\r\n");
  assert.equal(extra, "", "the 33rd connection is closed unanswered");
  for (const s of open) { s.removeAllListeners("close"); s.destroy(); }
  await new Promise((r) => setTimeout(r, 200));
  assert.match(await get(server.port, "/json/version"), /^HTTP\/1\.1 200 OK/);
});

test("a session that does not read is closed past 64 MiB of queued output", async () => {
  const own = await startServer();  // its own counter of 1 MiB answers
  try {
    const c = await connect(own.port);
    c.ws._socket.pause();
    const closed = new Promise((resolve) => c.ws.on("close", resolve));
    for (let i = 0; i < 80; i++) c.send({ id: i, method: "Fake.big" });
    // Until the server has stopped producing (it closes the session past the bound).
    const probe = await connect(own.port);
    let last = -1;
    for (;;) {
      await new Promise((r) => setTimeout(r, 300));
      probe.send({ id: 1, method: "Fake.bigCount" });
      const count = JSON.parse((await probe.take())[0]).result.count;
      if ((count >= 64 && count === last) || count === 80) break;
      last = count;
    }
    probe.close();
    c.ws._socket.resume();
    await closed;
    assert.ok(c.inbox.length < 80, `got ${c.inbox.length} of 80 replies`);
  } finally {
    own.child.kill();
  }
});
