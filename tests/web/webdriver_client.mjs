// A small client of W3C WebDriver (classic), over plain HTTP, for a driver
// that offers nothing else: WebKitWebDriver, which drives MiniBrowser.
// Only the commands the page's tests use; each failure is thrown with the
// driver's own words.
import { spawn } from "node:child_process";
import net from "node:net";

// A free port on the loopback, for the driver to listen on.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Ends a program started in a group of its own, and what it started.
export function stopGroup(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch (error) {
    if (error.code !== "ESRCH") throw error;
  }
}

// WebDriver names an element by this key in what it returns.
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverSession {
  constructor(base, id, stop) {
    this.base = base;
    this.id = id;
    this.stop = stop;
  }

  // Starts the driver and opens one session with these capabilities.
  static async start(driverPath, capabilities, environment) {
    const port = await freePort();
    // In a process group of its own, so that the browser it starts ends
    // with it.
    const driver = spawn(driverPath, [`--port=${port}`], {
      env: environment, stdio: ["ignore", "ignore", "inherit"], detached: true,
    });
    const stop = () => {
      process.off("exit", stop);
      stopGroup(driver);
    };
    process.on("exit", stop);
    const exited = new Promise((resolve) => driver.once("exit", (code) => resolve(code)));
    const base = `http://127.0.0.1:${port}`;
    for (let waited = 0; ; waited += 50) {
      const ready = await fetch(`${base}/status`).then((r) => r.ok, () => false);
      if (ready) break;
      if (driver.exitCode !== null || waited > 20000) {
        stop();
        throw new Error(`${driverPath} did not start (exit ${await exited})`);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const opened = await send(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, opened.sessionId, stop);
  }

  command(method, route, body) {
    return send(this.base, method, `/session/${this.id}${route}`, body);
  }

  async close() {
    try {
      await this.command("DELETE", "");
    } finally {
      this.stop();
    }
  }

  navigate(url) { return this.command("POST", "/url", { url }); }
  currentUrl() { return this.command("GET", "/url"); }

  // Runs a function in the page and returns what it returns (a promise is
  // waited for); its arguments travel as JSON.
  execute(fn, ...args) {
    return this.command("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments);`, args });
  }
  // Runs a script given as text (a library injected whole).
  executeText(script) { return this.command("POST", "/execute/sync", { script, args: [] }); }

  async find(selector) {
    const found = await this.command("POST", "/element", { using: "css selector", value: selector });
    if (!found?.[elementKey]) throw new Error(`WebDriver gave no element for ${selector}: ${JSON.stringify(found)}`);
    return found[elementKey];
  }
  async sendKeys(selector, text) {
    return this.command("POST", `/element/${await this.find(selector)}/value`, { text });
  }
  async click(selector) {
    return this.command("POST", `/element/${await this.find(selector)}/click`, {});
  }
  // Presses and releases a key; `key` as WebDriver codes it ("\uE004" is
  // Tab, "\uE007" Enter).
  pressKey(key) {
    return this.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
  }

  windowRect() { return this.command("GET", "/window/rect"); }
  setWindowRect(rect) { return this.command("POST", "/window/rect", rect); }
  async switchToFrame(selector) {
    return this.command("POST", "/frame", { id: { [elementKey]: await this.find(selector) } });
  }
  switchToTop() { return this.command("POST", "/frame", { id: null }); }

  // A PNG of what the window shows.
  async screenshot() { return Buffer.from(await this.command("GET", "/screenshot"), "base64"); }
}

// No command of the tests takes a minute: one that does has hung.
const commandTimeout = 60000;

async function send(base, method, route, body) {
  const response = await fetch(`${base}${route}`, {
    method,
    headers: { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(commandTimeout),
  }).catch((error) => {
    throw new Error(`WebDriver ${method} ${route}: no answer (${error.message})`);
  });
  const answer = await response.json();
  if (!response.ok) {
    const { error, message } = answer.value ?? {};
    throw new Error(`WebDriver ${method} ${route}: ${error}: ${message}`);
  }
  return answer.value;
}
