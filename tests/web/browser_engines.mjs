// The three browser engines behind one set of operations, so that the
// page's cases are written once: Chromium and Firefox driven by
// puppeteer-core (the DevTools Protocol and WebDriver BiDi), WebKit as
// MiniBrowser driven by WebKitWebDriver over WebDriver classic, in a
// virtual X display of its own.
//
// Every engine offers:
//   open(url)                     loads the page and runs the test's hooks in it
//   evaluate(fn, ...args)         runs fn in the page, returns its JSON result
//   waitFor(fn, args, timeout)    until fn in the page returns true
//   chooseFile(selector, file)    sets a file input as a user's choice does
//   focus(selector), press("Tab"|"Enter"), click(selector)
//   setViewport(width, height)    the page's width and height in CSS pixels
//   setScheme("light"|"dark")     may start the browser anew: open() after it
//   download(selector, name, size) clicks a link and returns the bytes it
//                                 saved as `name`, or null
//   screenshot(file)
//   requests()                    the URLs the page asked for, and those its
//                                 policy kept it from asking for
//   heapUsed()                    the JavaScript heap in bytes, or null when
//                                 the engine cannot tell
//   close()
import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { stopGroup, WebDriverSession } from "./webdriver_client.mjs";

export const engineNames = ["chromium", "firefox", "webkit"];

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `ready()` gives something other than null, or says why not.
async function poll(ready, timeout, what) {
  for (const start = Date.now(); ;) {
    const value = await ready();
    if (value !== null) return value;
    if (Date.now() - start > timeout) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await pause(50);
  }
}

// A downloaded file in `folder`: there, whole, and no partial file beside it.
async function savedFile(folder, name, size, timeout = 30000) {
  const file = path.join(folder, name);
  return poll(() => {
    const names = fs.readdirSync(folder).filter((entry) => !entry.startsWith("."));
    const whole = names.length === 1 && names[0] === name && fs.statSync(file).size === size;
    return Promise.resolve(whole ? fs.readFileSync(file) : null);
  }, timeout, `${name} in ${folder}`).catch((error) => {
    console.log(`download: ${error.message}; found ${fs.readdirSync(folder).join(", ")}`);
    return null;
  });
}

// What both kinds of engine share: waiting, and what the hooks collect in
// the page: its errors (WebKit reports no console under automation), and
// the URLs its policy blocked (no driver tells of those).
class Engine {
  constructor(name, hooks) {
    this.name = name;
    this.hooks = hooks;
    this.errors = [];
    this.blocked = [];
  }
  async waitFor(fn, args = [], timeout = 180000) {
    return poll(async () => ((await this.evaluate(fn, ...args)) ? true : null), timeout, `${fn}`);
  }
  // Keeps what the hooks collected in the page on show before it is left.
  async collectErrors() {
    const { errors, blocked } = await this.evaluate(() => ({
      errors: (window.__errors ?? []).splice(0), blocked: (window.__blocked ?? []).splice(0),
    }))
      .catch(() => ({ errors: [], blocked: [] }));
    this.errors.push(...errors);
    this.blocked.push(...blocked);
  }
}

class PuppeteerEngine extends Engine {
  constructor(name, options, hooks) {
    super(name, hooks);
    this.options = options;
    const require = createRequire(path.join(options.nodeModules, "package.json"));
    this.puppeteer = require("puppeteer-core");
    this.seen = [];
    this.downloads = 0;
    this.scheme = "light";
  }

  async start() {
    const { browser, work } = this.options;
    const chromium = this.name === "chromium";
    this.firefoxDownloads = path.join(work, "downloads-firefox");
    const asRoot = process.getuid?.() === 0;
    this.browser = await this.puppeteer.launch(chromium
      ? {
        executablePath: browser,
        headless: true,
        userDataDir: path.join(work, `profile-${this.scheme}`),
        args: [
          "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
          "--disable-component-update", "--disable-sync",
          ...(asRoot ? ["--no-sandbox"] : []),
        ],
      }
      : {
        browser: "firefox", executablePath: browser, headless: true,
        extraPrefsFirefox: {
          // Firefox takes its colour scheme from a preference.
          "layout.css.prefers-color-scheme.content-override": this.scheme === "dark" ? 0 : 1,
          // Saved files go to one folder, without asking.
          "browser.download.folderList": 2,
          "browser.download.dir": this.firefoxDownloads,
          "browser.download.useDownloadDir": true,
          "browser.download.always_ask_before_handling_new_types": false,
          "browser.download.start_downloads_in_tmp_dir": false,
          "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
          // The downloads panel would take the window's focus from the page.
          "browser.download.alwaysOpenPanel": false,
        },
      });
    this.page = await this.browser.newPage();
    this.page.on("request", (request) => this.seen.push(request.url()));
    if (chromium) {
      this.cdp = await this.page.createCDPSession();
      await this.cdp.send("Performance.enable");
      await this.page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: this.scheme }]);
    }
    return this;
  }

  async open(url) {
    await this.collectErrors();
    await this.page.goto(url);
    await this.page.evaluate(this.hooks);
  }
  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }
  async chooseFile(selector, file) { await (await this.page.$(selector)).uploadFile(file); }
  focus(selector) { return this.page.focus(selector); }
  press(key) { return this.page.keyboard.press(key); }
  async click(selector) { await (await this.page.waitForSelector(selector, { visible: true })).click(); }
  setViewport(width, height) { return this.page.setViewport({ width, height }); }

  async setScheme(scheme) {
    this.scheme = scheme;
    if (this.cdp) {
      await this.page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      return;
    }
    await this.collectErrors();
    await this.browser.close();
    await this.start();
  }

  // Chromium says when the download has completed; Firefox, told by its
  // preferences to save to one folder, is watched until the file is whole.
  async download(selector, name, size) {
    const folder = this.cdp ? path.join(this.options.work, "downloads", String(++this.downloads)) : this.firefoxDownloads;
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(folder, { recursive: true });
    if (!this.cdp) {
      await this.click(selector);
      return savedFile(folder, name, size);
    }
    await this.cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    const finished = new Promise((resolve) => {
      const listener = (event) => {
        if (event.state === "inProgress") return;
        this.cdp.off("Browser.downloadProgress", listener);
        resolve(event.state);
      };
      this.cdp.on("Browser.downloadProgress", listener);
    });
    await this.click(selector);
    const state = await Promise.race([finished, pause(30000).then(() => "no download")]);
    if (state !== "completed") {
      console.log(`download ${this.downloads}: ${state}; ${fs.readdirSync(folder).join(", ")}`);
      return null;
    }
    return savedFile(folder, name, size);
  }

  screenshot(file) { return this.page.screenshot({ path: file, fullPage: true }); }
  async requests() {
    await this.collectErrors();
    return [...this.seen, ...this.blocked];
  }
  async heapUsed() {
    if (!this.cdp) return null;
    const { metrics } = await this.cdp.send("Performance.getMetrics");
    return metrics.find((metric) => metric.name === "JSHeapUsedSize").value;
  }
  async close() {
    await this.collectErrors();
    await this.browser.close();
  }
}

// A virtual X display for MiniBrowser; its number comes back from the
// server when it is ready for clients.
const screen = { width: 1600, height: 1200 };
async function startXvfb(xvfb) {
  const server = spawn(xvfb, ["-displayfd", "3", "-screen", "0", `${screen.width}x${screen.height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"], detached: true,
  });
  process.once("exit", () => stopGroup(server));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (data) => {
      text += data;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    server.once("exit", (code) => reject(new Error(`${xvfb} exited with ${code} before it was ready`)));
  });
  return { server, display };
}

// The keys the tests press, as WebDriver codes them.
const webDriverKeys = { Tab: "\uE004", Enter: "\uE007" };

class WebKitEngine extends Engine {
  constructor(options, hooks) {
    super("webkit", hooks);
    this.options = options;
    this.scheme = "light";
    // MiniBrowser saves downloads into the home folder, without asking.
    this.home = path.join(options.work, "home");
    this.frame = null;  // the width and height of the frame the page is in, when the window cannot be so small
    this.viewport = null;
    this.downloaded = false;
    this.seen = [];
  }

  async start() {
    if (!this.xvfb) this.xvfb = await startXvfb(this.options.xvfb);
    fs.mkdirSync(this.home, { recursive: true });
    const environment = {
      ...process.env, DISPLAY: this.xvfb.display, HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, ".config"), XDG_CACHE_HOME: path.join(this.home, ".cache"),
      XDG_DATA_HOME: path.join(this.home, ".local", "share"),
      NO_AT_BRIDGE: "1",
    };
    const args = ["--automation", ...(this.scheme === "dark" ? ["--dark-mode"] : [])];
    this.session = await WebDriverSession.start(this.options.driver,
      { "webkitgtk:browserOptions": { binary: this.options.browser, args } }, environment);
    // What the window adds to the page's size: its toolbar.
    await this.session.navigate("about:blank");
    const outer = await this.session.windowRect();
    const inner = await this.session.execute(() => ({ width: innerWidth, height: innerHeight }));
    this.chrome = { width: outer.width - inner.width, height: outer.height - inner.height };
    if (this.viewport) await this.setViewport(...this.viewport);
    return this;
  }

  // A browser of its own from here on, with the same scheme and size.
  async restart() {
    await this.leave();
    await this.session.close();
    this.session = null;
    this.downloaded = false;
    await this.start();
  }

  async open(url) {
    // Each saved file adds a row to MiniBrowser's downloads bar, which
    // takes its height from the page's and cannot be closed through the
    // driver: a page after a download gets a fresh window.
    if (this.downloaded) await this.restart();
    await this.leave();
    if (this.frame) {
      // The window is wider than the page should be: the page goes into a
      // frame of the size wanted, in a page of the test's own.
      const holder = path.join(this.options.work, "frame.html");
      fs.writeFileSync(holder, `<!doctype html><style>body{margin:0}</style><iframe src="${url}" ` +
        `style="border:0;width:${this.frame.width}px;height:${this.frame.height}px"></iframe>`);
      await this.session.navigate(pathToFileURL(holder).href);
      await this.session.switchToFrame("iframe");
    } else {
      await this.session.navigate(url);
    }
    await this.session.execute(this.hooks);
  }
  // Before a page is left: its errors, and the resources it fetched (the
  // driver tells of no request; the page's resource timing does).
  async leave() {
    if (!this.session) return;
    await this.collectErrors();
    const fetched = await this.evaluate(() => {
      const names = performance.getEntriesByType("resource").map((entry) => entry.name);
      performance.clearResourceTimings();
      return names;
    }).catch(() => []);
    this.seen.push(...fetched);
  }

  evaluate(fn, ...args) { return this.session.execute(`${fn}`, ...args); }
  chooseFile(selector, file) { return this.session.sendKeys(selector, file); }
  focus(selector) { return this.evaluate((s) => document.querySelector(s).focus(), selector); }
  press(key) { return this.session.pressKey(webDriverKeys[key]); }
  async click(selector) {
    await this.waitFor((s) => { const e = document.querySelector(s); return e && e.offsetParent !== null; }, [selector], 10000);
    await this.session.click(selector);
  }

  // MiniBrowser's window is no narrower than its toolbar: a phone's width
  // is given to a frame instead, which the next open() makes.
  async setViewport(width, height) {
    this.viewport = [width, height];
    // With no window manager on the display, the keyboard's focus is in
    // the window under the pointer, which stays in the screen's middle:
    // the window is kept around it.
    const outer = { width: width + this.chrome.width, height: height + this.chrome.height };
    await this.session.setWindowRect({
      ...outer, x: Math.max(0, (screen.width - outer.width) >> 1), y: Math.max(0, (screen.height - outer.height) >> 1),
    });
    await this.session.switchToTop();
    const inner = await this.session.execute(() => innerWidth);
    this.frame = inner === width ? null : { width, height };
  }

  async setScheme(scheme) {
    this.scheme = scheme;
    await this.restart();
  }

  async download(selector, name, size) {
    for (const entry of fs.readdirSync(this.home)) {
      if (!entry.startsWith(".")) fs.rmSync(path.join(this.home, entry), { recursive: true, force: true });
    }
    await this.click(selector);
    this.downloaded = true;
    return savedFile(this.home, name, size);
  }

  async screenshot(file) { fs.writeFileSync(file, await this.session.screenshot()); }
  async requests() {
    await this.leave();
    return [...this.seen, ...this.blocked];
  }
  async heapUsed() { return null; }
  async close() {
    try {
      await this.leave();
      await this.session.close();
    } finally {
      stopGroup(this.xvfb.server);
    }
  }
}

// options: browser (the program), work (a scratch folder), nodeModules
// (where puppeteer-core is), and for WebKit driver and xvfb.
// hooks: a function run in every page as soon as it has loaded.
export function launchEngine(name, options, hooks) {
  if (name === "webkit") return new WebKitEngine(options, hooks).start();
  if (name === "chromium" || name === "firefox") return new PuppeteerEngine(name, options, hooks).start();
  throw new Error(`no engine '${name}'; there are ${engineNames.join(", ")}`);
}
