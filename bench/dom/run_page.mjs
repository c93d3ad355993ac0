// Loads a benchmark page in jsdom or headless Chromium and prints its console
// lines in order. Usage: node run_page.mjs jsdom|chromium FILE
import { readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [engine, file] = process.argv.slice(2);
if (!file || (engine !== "jsdom" && engine !== "chromium")) {
  console.error("usage: node run_page.mjs jsdom|chromium FILE");
  process.exit(2);
}
if (engine === "jsdom") {
  const { JSDOM, VirtualConsole } = await import("jsdom");
  const console_ = new VirtualConsole();
  console_.on("log", (...parts) => console.log(parts.join(" ")));
  console_.on("jsdomError", (e) => console.error(`jsdom: ${e.message}`));
  new JSDOM(readFileSync(file, "utf8"), {
    runScripts: "dangerously",
    url: pathToFileURL(path.resolve(file)).href,
    virtualConsole: console_,
  });
} else {
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
  });
  const tab = await browser.newPage();
  const lines = [];
  tab.on("console", (msg) => lines.push(msg.text()));
  await tab.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: "load" });
  await browser.close();
  for (const line of lines) console.log(line);
}
