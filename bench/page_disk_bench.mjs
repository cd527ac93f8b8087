// How long the page takes, in headless Chromium, from choosing a file to
// showing its result: reading the file into the module, telling what it is,
// reading the disk's directory or the archive's, inflating, reading
// MODELA/III off it and decoding it. Timed in the page, from the chooser's
// change event to the result's state, over several runs; prints, for each
// input, the median, the fastest and the slowest, beside a plain read of
// the same file in the same page (File.arrayBuffer) as the yardstick, and
// the file's first read on a page that only reads it as it is chosen.
// Inputs: a 1 MB DMK with MODELA/III after other files and the real
// L631BIN.DSK (the first choice on a freshly opened page, and later
// choices on the same page), and the
// hostile shapes (bench/make_page_bench_inputs.cpp writes the disks; the
// zip and gzip archives are made here; TD0 both forms, of the 1 MB DMK's
// disk).
//   node bench/page_disk_bench.mjs --page build/web/vanto.html
//     --node-modules tests/web
//     --inputs-maker build/default/bench/make_page_bench_inputs
//     [--browser /usr/bin/chromium|/usr/bin/firefox-esr] [--runs 20]
//     [--only REGEX]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";
import { zipFile } from "../tests/web/zip_writer.mjs";

const options = { browser: "/usr/bin/chromium", runs: "20" };
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(path.join(path.resolve(options["node-modules"]), "package.json"));
const puppeteer = require("puppeteer-core");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "vanto-bench-"));
execFileSync(path.resolve(options["inputs-maker"]), [work], { stdio: "inherit" });

const megabyte = path.join(work, "megabyte.dmk");
const writeZip = (name, members) => {
  fs.writeFileSync(path.join(work, name), zipFile(members));
  return path.join(work, name);
};
const zipped = writeZip("megabyte.zip", [{ name: "MEGABYTE.DMK", data: fs.readFileSync(megabyte) }]);
// The most members a zip holds without ZIP64, each a small disk-like file.
const many = writeZip("many-members.zip", Array.from({ length: 65534 },
  (_, n) => ({ name: `M${n}.DSK`, data: Buffer.alloc(64, n & 0xff) })));
// One member of 16 MiB, inflated and checked whole.
const big = writeZip("16-mib-member.zip", [{ name: "ZEROS.DSK", data: Buffer.alloc(16 << 20) }]);
const zeros = path.join(work, "16-mib-of-zeros.dsk");
fs.writeFileSync(zeros, Buffer.alloc(16 << 20));

// A real 1 MB DMK that other tools made (no MODELA/III on it: its files
// are listed).
const real = path.join(path.dirname(new URL(import.meta.url).pathname), "..", "tests", "data", "trs80-disks", "L631BIN.DSK");
const gzipped = path.join(work, "megabyte.dmk.gz");
fs.writeFileSync(gzipped, zlib.gzipSync(fs.readFileSync(megabyte)));
// The SCP with a footer of zeros (which keeps its sum) to the largest SCP
// read, 100 MiB: a hole in the file on disk.
const hundred = path.join(work, "100-mib.scp");
fs.copyFileSync(path.join(work, "megabyte.scp"), hundred);
fs.truncateSync(hundred, 100 * 1024 * 1024);
const inputs = [
  ["1 MB DMK, built", megabyte, "built"],
  ["the 1 MB DMK's disk as plain TD0, built", path.join(work, "megabyte.td0"), "built"],
  ["the 1 MB DMK's disk as TD0 with advanced compression, built", path.join(work, "megabyte-advanced.td0"), "built"],
  ["1 MB DMK gzipped, built", gzipped, "built"],
  ["real 1 MB DMK (L631BIN.DSK), listed", real, "listed"],
  ["1 MB DMK in a zip, built", zipped, "built"],
  ["HFE of the 1 MB DMK's disk, built", path.join(work, "megabyte.hfe"), "built"],
  ["SCP of two revolutions, 40 cylinders, two sides, built", path.join(work, "two-revolutions.scp"), "built"],
  ["SCP of two revolutions of the 1 MB DMK's disk (80 cylinders, two sides), built", path.join(work, "megabyte.scp"), "built"],
  ["the same SCP with a footer to 100 MiB, built", hundred, "built"],
  ["JV3, both header blocks, extents re-reading two cylinders", path.join(work, "rereading.jv3"), "noted"],
  ["DMK, tracks full of bad copies", path.join(work, "bad-copies.dmk"), "built"],
  ["IMD, 255 sectors a track", path.join(work, "255-sectors.imd"), "refused"],
  ["zip of 65,534 members", many, "listed"],
  ["zip of one 16 MiB member", big, "noted"],
  ["16 MiB of zeros", zeros, "noted"],
];

// Firefox is driven by its own protocol; any other browser is taken for
// Chromium.
const browser = await puppeteer.launch(/firefox/.test(path.basename(options.browser))
  // Firefox rounds performance.now() to the millisecond unless told not to.
  ? { browser: "firefox", executablePath: options.browser, headless: true,
    extraPrefsFirefox: { "privacy.reduceTimerPrecision": false } }
  : {
    executablePath: options.browser, headless: true,
    userDataDir: path.join(work, "profile"),
    args: ["--disable-gpu", "--no-first-run", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
  });
const pageUrl = pathToFileURL(path.resolve(options.page)).href;
const runs = Number(options.runs);
const summary = (times) => {
  times.sort((a, b) => a - b);
  return `median ${times[times.length >> 1].toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms, ` +
    `slowest ${times[times.length - 1].toFixed(1)} ms`;
};
try {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    document.addEventListener("change", () => { window.__chosen = performance.now(); window.__took = undefined; }, true);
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
  // Chooses `file` on the page as it stands; the time to its result.
  const chooseOnce = async (file, wanted) => {
    await page.evaluate(() => { document.getElementById("file").value = ""; window.__took = undefined; });
    await (await page.$("#file")).uploadFile(file);
    await page.waitForFunction(() => window.__took !== undefined, { timeout: 60000 });
    const { took, state } = await page.evaluate(() => ({ took: window.__took, state: window.__state }));
    if (state !== wanted) throw new Error(`${path.basename(file)}: the page ended in state ${state}, not ${wanted}`);
    return took;
  };
  // A plain read of the file chosen, in the same page.
  const plainRead = () => page.evaluate(async () => {
    const file = document.getElementById("file").files[0];
    const start = performance.now();
    await file.arrayBuffer();
    return performance.now() - start;
  });
  // The same file's first read on a page that does nothing else as it is
  // chosen: a browser reads a file just chosen slower than it reads it
  // again. Timed after the page's runs, the first run again left out.
  const readerPage = path.join(work, "reader.html");
  fs.writeFileSync(readerPage, "<!DOCTYPE html><title>reader</title><input type=file id=file>");
  const firstRead = async (file) => {
    await page.goto(pathToFileURL(readerPage).href);
    await page.evaluate(() => {
      const chooser = document.getElementById("file");
      chooser.addEventListener("change", async () => {
        const start = performance.now();
        await chooser.files[0].arrayBuffer();
        window.__read = performance.now() - start;
      });
    });
    await (await page.$("#file")).uploadFile(file);
    await page.waitForFunction(() => window.__read !== undefined, { timeout: 60000 });
    return page.evaluate(() => window.__read);
  };
  for (const [name, file, wanted] of inputs) {
    if (!new RegExp(options.only ?? "").test(name)) continue;
    const fresh = [], plain = [], first = [];
    for (let run = 0; run < runs + 1; run++) {
      await page.goto(pageUrl);
      await page.waitForFunction(() => document.readyState === "complete");
      const took = await chooseOnce(file, wanted);
      if (run === 0) continue;  // the first run warms the browser's caches
      fresh.push(took);
      plain.push(await plainRead());
    }
    for (let run = 0; run < runs + 1; run++) {
      const took = await firstRead(file);
      if (run > 0) first.push(took);
    }
    console.log(`${name} (${fs.statSync(file).size.toLocaleString("en")} bytes), first choice on a fresh page, ` +
      `${runs} runs: ${summary(fresh)}; a plain read of it: ${summary(plain)}; ` +
      `its first read on choosing it: ${summary(first)}`);
    if (file !== megabyte && file !== real) continue;
    await page.goto(pageUrl);
    await chooseOnce(file, wanted);
    const later = [], laterPlain = [];
    for (let run = 0; run < runs; run++) {
      later.push(await chooseOnce(file, wanted));
      laterPlain.push(await plainRead());
    }
    console.log(`${name}, later choices on the same page, ${runs} runs: ${summary(later)}; ` +
      `a plain read of it: ${summary(laterPlain)}`);
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
