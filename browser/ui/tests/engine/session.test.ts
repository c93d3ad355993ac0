import "../state/env";
import assert from "node:assert/strict";
import { test } from "node:test";
import { markSessionLoad, onSessionLoad, sessionLoadIs } from "../../src/engine/session";
import { storage } from "../state/env";

test("the shared session record: each load takes the next number, a load elsewhere makes an older number stale, unreadable records count as none", () => {
  storage.clear();
  assert.equal(sessionLoadIs(null), true); // nothing recorded yet
  const mine = markSessionLoad();
  assert.equal(sessionLoadIs(mine), true);
  storage.setItem("tolvar-engine-session", JSON.stringify({ n: mine + 1 })); // another window
  assert.equal(sessionLoadIs(mine), false);
  // A record of an older version, with the address, still counts by its number.
  storage.setItem("tolvar-engine-session", JSON.stringify({ url: "https://b.test/", n: mine + 1 }));
  const again = markSessionLoad();
  assert.equal(again, mine + 2);
  assert.equal(sessionLoadIs(again), true);
  // Local storage is a plain file: the record holds the number only.
  assert.deepEqual(JSON.parse(storage.getItem("tolvar-engine-session")!), { n: again });
  for (const junk of ["{", "null", JSON.stringify({ n: "2" })]) {
    storage.setItem("tolvar-engine-session", junk);
    assert.equal(sessionLoadIs(again), true, junk);
    assert.equal(markSessionLoad(), 1, junk);
  }
});

test("storage events of the session record reach the listener until its scope goes", () => {
  const cleanups: (() => void)[] = [];
  let heard = 0;
  onSessionLoad({ add: (c) => cleanups.push(c) }, () => heard++);
  const fire = (key: string) => {
    const e = new Event("storage") as Event & { key: string };
    e.key = key;
    dispatchEvent(e);
  };
  fire("tolvar-engine-session");
  fire("tolvar-browser-theme");
  assert.equal(heard, 1);
  for (const c of cleanups) c();
  fire("tolvar-engine-session");
  assert.equal(heard, 1);
});
