// How long the page takes, in headless Chromium, from choosing a 1 MB disk
// image (DMK, 80 cylinders, two sides of 18 double-density sectors, with
// MODELA/III on it) to showing the built TRS80.ROM: reading the file,
// reading the disk's directory, reading MODELA/III off it and decoding it.
// Timed in the page, from the chooser's change event to the built state,
// over several runs; prints the median, the fastest and the slowest.
//   node bench/page_disk_bench.mjs --page build/web/vanto.html
//     --node-modules tests/web [--browser /usr/bin/chromium]
//     [--runs 20]
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { dmk, ldosDisk } from "../tests/web/disk_images.mjs";

const options = { browser: "/usr/bin/chromium", runs: "20" };
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(path.join(path.resolve(options["node-modules"]), "package.json"));
const puppeteer = require("puppeteer-core");

// MODELA/III: 56 blocks of 256 bytes over 0000H-37FFH, between a header
// and an end record, placed after 576 KB of other files.
const blocks = [];
for (let page = 0; page < 56; page++)
  blocks.push(Buffer.from([1, 2, 0, page, ...Array.from({ length: 256 }, (_, i) => (i * 7 + page) & 0xff)]));
const modela = Buffer.concat([Buffer.from([5, 6, ...Buffer.from("MODELA")]), ...blocks, Buffer.from([2, 2, 0, 0])]);
// Files before it: a run of at most 32 granules each.
const fillers = Array.from({ length: 12 }, (_, n) => ({ name: `FILLER${n}/DAT`, content: Buffer.alloc(48 * 1024, n) }));
const disk = dmk(ldosDisk({
  cylinders: 80, sides: 2, perTrack: 18, perGranule: 6, dense: true, directory: 20,
  files: [...fillers, { name: "MODELA/III", content: modela }],
}));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "vanto-bench-"));
const file = path.join(work, "model4p.dmk");
fs.writeFileSync(file, disk);

const browser = await puppeteer.launch({
  executablePath: options.browser, headless: true,
  userDataDir: path.join(work, "profile"),
  args: ["--disable-gpu", "--no-first-run", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
});
try {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    document.addEventListener("change", () => { window.__chosen = performance.now(); }, true);
    document.addEventListener("DOMContentLoaded", () => {
      new MutationObserver(() => {
        const state = document.body.dataset.state;
        if (state !== "reading" && window.__chosen !== undefined && window.__took === undefined) {
          window.__took = performance.now() - window.__chosen;
          window.__state = state;
        }
      }).observe(document.body, { attributes: true, attributeFilter: ["data-state"] });
    });
  });
  const times = [];
  for (let run = 0; run < Number(options.runs) + 1; run++) {
    await page.goto(pathToFileURL(path.resolve(options.page)).href);
    await (await page.$("#file")).uploadFile(file);
    await page.waitForFunction(() => window.__took !== undefined, { timeout: 60000 });
    const { took, state } = await page.evaluate(() => ({ took: window.__took, state: window.__state }));
    if (state !== "built") throw new Error(`the page ended in state ${state}`);
    if (run > 0) times.push(took);  // the first run warms the browser's caches
  }
  times.sort((a, b) => a - b);
  console.log(`${(disk.length / 1e6).toFixed(2)} MB DMK image, read and built, ${times.length} runs: ` +
    `median ${times[times.length >> 1].toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms, ` +
    `slowest ${times[times.length - 1].toFixed(1)} ms`);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
