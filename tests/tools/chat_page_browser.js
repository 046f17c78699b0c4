// Drives the chat page in one headless Chromium through the DevTools protocol over a pipe (no
// package needed): two pages exchange messages, a message with markup shows as text, and after the
// server restarts both pages reconnect by themselves. Screenshots go to SHOTS; what the pages show
// is read from their DOM.
//
//   node chat_page_browser.js CHROMIUM URL SHOTS CONTROL
//
// Halfway it prints "RESTART" and waits for the file CONTROL/restarted, which the caller writes once
// the server has been stopped and started again on the same address. Every step prints "ok <step>";
// a failure prints "FAIL <why>" and exits 1. Chromium is ended by its pid in every case.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [chromium, url, shots, control] = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-chat-browser-"));
const args = [
  "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage",
  "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=900,640",
  // No internet: every host name but the loopback address fails to resolve.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
];
// The sandbox cannot start as root; as any other user it stays on.
if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
// A process group of its own, so that ending it ends its renderer and helper processes with it.
const browser = spawn(chromium, args, {
  detached: true,
  stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
  env: Object.assign({}, process.env, { HOME: profile, XDG_CONFIG_HOME: profile, XDG_CACHE_HOME: profile }),
});
let browserLog = "";
browser.stderr.on("data", (d) => { browserLog = (browserLog + d).slice(-4000); });

// Ends the browser's process group by its pid, and removes its profile once it has gone. A helper
// process still writing into the profile makes the removal retry; a profile that cannot be removed is
// reported and leaves the verdict as it is.
function finish(code, why) {
  if (why) console.log("FAIL " + why + "\n--- browser log tail ---\n" + browserLog);
  const done = () => {
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.log("note: the browser profile " + profile + " was left behind: " + e.message);
    }
    process.exit(code);
  };
  if (browser.exitCode !== null || browser.signalCode !== null) return done();
  browser.on("exit", done);
  setTimeout(done, 5000).unref();
  try {
    process.kill(-browser.pid, "SIGKILL");
  } catch (e) {
    try { process.kill(browser.pid, "SIGKILL"); } catch (e2) { done(); }
  }
}
// A hung step never outlives the caller's patience.
setTimeout(() => finish(1, "the whole run took over 90 s"), 90000).unref();

// The protocol: one JSON message per NUL-terminated chunk, in on fd 3, out on fd 4.
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextId = 1;
const waiting = new Map();
let buffered = "";
fromBrowser.on("data", (chunk) => {
  buffered += chunk.toString("utf8");
  let end;
  while ((end = buffered.indexOf("\0")) >= 0) {
    const msg = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    const w = msg.id !== undefined && waiting.get(msg.id);
    if (!w) continue;
    waiting.delete(msg.id);
    if (msg.error) w.reject(new Error(w.method + ": " + msg.error.message));
    else w.resolve(msg.result);
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  const msg = { id, method, params };
  if (sessionId) msg.sessionId = sessionId;
  toBrowser.write(JSON.stringify(msg) + "\0");
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject, method }));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Page {
  static async open(name) {
    const { targetId } = await send("Target.createTarget", { url: "about:blank", newWindow: true });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(name, sessionId);
    await page.call("Page.enable");
    await page.call("Page.navigate", { url });
    return page;
  }
  constructor(name, sessionId) { this.name = name; this.sessionId = sessionId; }
  call(method, params) { return send(method, params, this.sessionId); }
  async eval(expression) {
    const r = await this.call("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(this.name + ": " + r.exceptionDetails.text);
    return r.result.value;
  }
  // Polls `expression` until it is true, at most `limit` ms.
  async until(expression, what, limit = 15000) {
    for (const start = Date.now(); Date.now() - start < limit; await sleep(50)) {
      if (await this.eval(expression).catch(() => false)) return;
    }
    throw new Error(this.name + ": " + what + " did not happen within " + limit + " ms");
  }
  state() { return this.eval("document.body.dataset.state"); }
  texts() { return this.eval("[...document.querySelectorAll('#messages li .text')].map((e) => e.textContent)"); }
  // Types like a person: focus the box, insert the text, press Enter.
  async type(text) {
    await this.eval("document.getElementById('text').focus()");
    await this.call("Input.insertText", { text });
    const enter = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 };
    await this.call("Input.dispatchKeyEvent", Object.assign({ type: "keyDown", text: "\r" }, enter));
    await this.call("Input.dispatchKeyEvent", Object.assign({ type: "keyUp" }, enter));
  }
  async shoot(file) {
    const { data } = await this.call("Page.captureScreenshot", { format: "png" });
    fs.writeFileSync(path.join(shots, file), Buffer.from(data, "base64"));
  }
  hasText(text) {
    return "[...document.querySelectorAll('#messages li .text')].some((e) => e.textContent === " +
      JSON.stringify(text) + ")";
  }
}

async function main() {
  const a = await Page.open("page A");
  const b = await Page.open("page B");
  for (const p of [a, b]) await p.until("document.body.dataset.state === 'open'", "connecting");
  console.log("ok connected");

  await a.type("hello from A");
  for (const p of [a, b]) await p.until(a.hasText("hello from A"), "the message from A arriving");
  await b.type("and hello from B");
  for (const p of [a, b]) await p.until(a.hasText("and hello from B"), "the message from B arriving");
  console.log("ok exchanged " + JSON.stringify(await b.texts()));
  if ((await a.eval("document.getElementById('text').value")) !== "") throw new Error("the box was not emptied");
  await a.shoot("exchanged.png");

  const markup = '<b id="injected">bold</b><img src="x" onerror="window.injected = 1">';
  await b.type(markup);
  await a.until(a.hasText(markup), "the markup message arriving as text");
  const injected = await a.eval("document.getElementById('injected') !== null || window.injected === 1 || " +
    "document.querySelector('#messages img, #messages b') !== null");
  if (injected) throw new Error("the markup became elements of the page");
  console.log("ok markup shown as text");
  await a.shoot("markup.png");

  console.log("RESTART");
  for (const p of [a, b]) await p.until("document.body.dataset.state !== 'open'", "noticing the server going");
  await b.shoot("disconnected.png");
  for (let i = 0; !fs.existsSync(path.join(control, "restarted")); i++) {
    if (i > 600) throw new Error("the server was not restarted within 30 s");
    await sleep(50);
  }
  for (const p of [a, b]) await p.until("document.body.dataset.state === 'open'", "reconnecting", 20000);
  console.log("ok reconnected");
  await b.type("back again");
  for (const p of [a, b]) await p.until(a.hasText("back again"), "a message after the restart arriving");
  console.log("ok exchanged after restart " + JSON.stringify(await a.texts()));
  await a.shoot("reconnected.png");
}

main().then(() => finish(0), (e) => finish(1, e.message));
