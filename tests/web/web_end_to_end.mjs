// Opens vanto.html from disk in headless Chromium or Firefox and uses it as
// a person would: chooses files through its file input (the same one again
// too) or drops them on the page, reads the report, the note and the map,
// saves the image through its link, and checks the sums. Also checks that
// the page asks the network for nothing, that a 256 MiB file shows its
// progress and takes no more memory than a small one, that a file that
// cannot be read gives the read failure and no image, that axe-core finds
// nothing to fault in any state of the page, that the keyboard reaches the
// chooser and the Save link with the focus in sight, and saves screenshots
// of each state in the light and dark colour schemes. What only the Chrome
// DevTools Protocol can observe (a download, the JavaScript heap) is
// checked in Chromium alone. Prints one line a case; exits non-zero when
// any case failed.
//   node web_end_to_end.mjs --engine chromium|firefox --browser PATH
//     --page vanto.html --node-modules DIR --source DIR --work DIR
//     [--corpus DIR]
import { createHash } from "node:crypto";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { dmk, jv3, ldosDisk } from "./disk_images.mjs";

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(path.join(options["node-modules"], "package.json"));
const puppeteer = require("puppeteer-core");

const engine = options.engine ?? "chromium";
const chromium = engine === "chromium";
const work = options.work;
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// --- The program's texts, written out here so that a typo fails. ---
const banner =
  "\nVANTO v1.00 by the VANTO authors\n" +
  "Utility to make ROM image from MODELA/III file.\n" +
  "Copyright (c) 2026 the VANTO authors. MIT License.\n";
const successReport = banner + "\nROM image sucessfully built. TRS80.ROM created.\n";
const notePrefix = "Note: ";
const readFailureReport =
  banner + "\nSystem was unable to read MODELA/III to make ROM image. Program terminated\n\n";

// --- Inputs, and the images they must give. ---
const imageSize = 0x3800;
function loadBlock(address, data) {
  const length = (data.length + 2) & 0xff;
  return Buffer.from([1, length, address & 0xff, address >> 8, ...data]);
}
function pattern(count, seed) {
  return Array.from({ length: count }, (_, i) => (seed + i * 7 + (i >> 8)) & 0xff);
}
// The image and the byte ranges that blocks wrote, from blocks given as
// [address, data]; what lies at 3800H or beyond is dropped.
function imageOf(blocks) {
  const image = Buffer.alloc(imageSize);
  const written = new Uint8Array(imageSize);
  for (const [address, data] of blocks)
    data.forEach((byte, i) => {
      if (address + i < imageSize) {
        image[address + i] = byte;
        written[address + i] = 1;
      }
    });
  image.set([0xaf, 0x32, 0x5b, 0x40], 1);
  return { image, written };
}
// The fixed bytes at 0001H-0004H are counted apart: page 0000H is loaded
// when blocks wrote its other 252 bytes.
function pageClasses(written) {
  const classes = [];
  for (let page = 0; page < imageSize / 256; page++) {
    let count = 0, room = 0;
    for (let i = 0; i < 256; i++) {
      const offset = page * 256 + i;
      if (offset >= 1 && offset <= 4) continue;
      room++;
      count += written[offset];
    }
    classes.push(count === room ? "loaded" : count > 0 ? "partly" : "fill");
  }
  return classes;
}
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (crc & 1 ? 0xedb88320 : 0);
  }
  return (~crc >>> 0).toString(16).toUpperCase().padStart(8, "0");
}
const sha1 = (bytes) => createHash("sha1").update(bytes).digest("hex").toUpperCase();

function writeInput(name, content) {
  const file = path.join(work, "inputs", name, "MODELA.III");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  return file;
}

const cases = [];
function blockCase(name, blocks, note, extra = Buffer.alloc(0), placed = blocks) {
  const input = Buffer.concat([...blocks.map(([a, d]) => loadBlock(a, d)), extra]);
  cases.push({ name, file: writeInput(name, input), note, ...imageOf(placed) });
}
const nothingPlaced = "no byte of MODELA.III fell in 0000H-37FFH; ";
const noBlock = `${nothingPlaced}no load block came before the reading ended`;
{
  const file = path.join(options.source, "sample", "MODELA.III");
  const image = fs.readFileSync(path.join(options.source, "tests", "data", "sample.rom"));
  cases.push({ name: "the sample", file, image,
    note: "8 bytes (3800H-3807H) of 1 load block lay past 37FFH and were dropped" });
}
blockCase("an empty file", [], noBlock);
cases.push({ name: "a lone type byte", file: writeInput("lone", Buffer.from([1])), note: noBlock, ...imageOf([]) });
blockCase("a block across 3800H", [[0x37f0, pattern(32, 5)], [0x0000, pattern(256, 9)]],
  "16 bytes (3800H-380FH) of 1 load block lay past 37FFH and were dropped");
blockCase(
  "an unknown record ends the reading",
  [[0x1000, pattern(256, 1)]],
  "",
  Buffer.concat([Buffer.from([3, 4, 0, 0x20, 1, 2]), loadBlock(0x2000, pattern(16, 3))]),
  [[0x1000, pattern(256, 1)]],
);
blockCase("a program at 5200H", [[0x5200, pattern(256, 1)], [0x5300, pattern(16, 2)]],
  `${nothingPlaced}2 load blocks (5200H-530FH) were dropped`);
cases.push({ name: "a PNG", file: writeInput("png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10])),
  note: noBlock, ...imageOf([]) });

// 256 MiB of 256-byte blocks sweeping the image; the last sweep is what
// stays. Written in pieces: it never exists in memory whole.
const bigFile = path.join(work, "inputs", "big", "MODELA.III");
const bigBlocks = [];
{
  fs.mkdirSync(path.dirname(bigFile), { recursive: true });
  const out = fs.openSync(bigFile, "w");
  const record = 260;
  const total = Math.ceil((256 * 1024 * 1024) / record);
  const sweep = imageSize / 256;
  const piece = [];
  for (let block = 0; block < total; block++) {
    const data = Array(256).fill((block * 31) & 0xff);
    piece.push(loadBlock((block % sweep) * 256, data));
    if (block >= total - sweep) bigBlocks.push([(block % sweep) * 256, data]);
    if (piece.length === 4096 || block === total - 1) {
      fs.writeSync(out, Buffer.concat(piece));
      piece.length = 0;
    }
  }
  fs.closeSync(out);
}

if (!options.corpus || !fs.existsSync(path.join(options.corpus, "expected"))) {
  throw new Error(`no corpus at '${options.corpus}'`);
}
{
  for (const folder of [options.corpus, path.join(options.corpus, "edge")]) {
    for (const name of fs.readdirSync(folder).sort()) {
      if (!/\.cmd$/i.test(name)) continue;
      const expected = path.join(options.corpus, "expected", name.replace(/\.cmd$/i, ".rom"));
      cases.push({ name: `corpus ${name}`, file: path.join(folder, name), image: fs.readFileSync(expected) });
    }
  }
}

// --- The browser. ---
const asRoot = process.getuid?.() === 0;
const firefoxDownloads = path.join(work, "downloads-firefox");
// Firefox takes its colour scheme from a preference; Chromium's is set on
// the page.
function launch(scheme = "light") {
  return puppeteer.launch(chromium
    ? {
      executablePath: options.browser,
      headless: true,
      userDataDir: path.join(work, `profile-${scheme}`),
      args: [
        "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
        ...(asRoot ? ["--no-sandbox"] : []),
      ],
    }
    : {
      browser: "firefox", executablePath: options.browser, headless: true,
      extraPrefsFirefox: {
        "layout.css.prefers-color-scheme.content-override": scheme === "dark" ? 0 : 1,
        // Saved files go to one folder, without asking.
        "browser.download.folderList": 2,
        "browser.download.dir": firefoxDownloads,
        "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.download.start_downloads_in_tmp_dir": false,
        "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
        // The downloads panel would take the window's focus from the page.
        "browser.download.alwaysOpenPanel": false,
      },
    });
}
const pageUrl = pathToFileURL(options.page).href;
const requests = [];

// Hooks of the test's own, the page unchanged: a read can be held until
// the test lets it go, or made to fail as a failing disk does, and a count
// of the results the page has shown tells when the next one is there.
async function openPage(browser) {
  const opened = await browser.newPage();
  opened.on("request", (request) => requests.push(request.url()));
  await opened.evaluateOnNewDocument(() => {
    const stream = File.prototype.stream;
    File.prototype.stream = function () {
      const inner = stream.call(this).getReader();
      let held = window.__holdReads;
      const fails = window.__failReads;
      let pieces = 0;
      return new ReadableStream({
        async pull(controller) {
          if (held) { await held; held = null; }
          if (fails && pieces++ > 0) {
            controller.error(new DOMException("the disk failed", "NotReadableError"));
            return;
          }
          const { done, value } = await inner.read();
          if (done) controller.close(); else controller.enqueue(value);
        },
        cancel: (reason) => inner.cancel(reason),
      });
    };
    window.__results = 0;
    window.__sawProgress = false;
    document.addEventListener("DOMContentLoaded", () => {
      new MutationObserver(() => {
        if (["built", "noted", "failed", "listed", "refused"].includes(document.body.dataset.state)) window.__results++;
        if (!document.getElementById("reading").hidden) window.__sawProgress = true;
      }).observe(document.body, { attributes: true, subtree: true, attributeFilter: ["data-state", "hidden"] });
    });
  });
  return opened;
}

let browser = await launch();
let page = await openPage(browser);
const cdp = chromium ? await page.createCDPSession() : null;
if (cdp) await cdp.send("Performance.enable");
const heapUsed = async () =>
  (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "JSHeapUsedSize").value;
await page.goto(pageUrl);

let failures = 0;
function check(name, condition, what) {
  if (!condition) {
    failures++;
    console.log(`FAIL ${name}: ${what}`);
  }
  return condition;
}

let downloads = 0;
// Saves the image as a user would, by clicking the link. Chromium says
// when the download has completed; Firefox, told by its preferences to
// save to one folder, is watched until the file has its whole size and no
// partial file is left beside it.
async function download() {
  if (!chromium) return downloadInFirefox();
  const folder = path.join(work, "downloads", String(++downloads));
  fs.mkdirSync(folder, { recursive: true });
  await cdp.send("Browser.setDownloadBehavior", {
    behavior: "allow", downloadPath: folder, eventsEnabled: true,
  });
  const finished = new Promise((resolve) => {
    const listener = (event) => {
      if (event.state === "inProgress") return;
      cdp.off("Browser.downloadProgress", listener);
      resolve(event.state);
    };
    cdp.on("Browser.downloadProgress", listener);
  });
  const link = await page.waitForSelector("#download", { visible: true });
  await link.click();
  const state = await Promise.race([
    finished, new Promise((resolve) => setTimeout(() => resolve("no download"), 30000)),
  ]);
  const file = path.join(folder, "TRS80.ROM");
  if (state !== "completed" || !fs.existsSync(file)) {
    console.log(`download ${downloads}: ${state}; ${fs.readdirSync(folder).join(", ")}`);
    return null;
  }
  return fs.readFileSync(file);
}

async function downloadInFirefox() {
  ++downloads;
  fs.rmSync(firefoxDownloads, { recursive: true, force: true });
  fs.mkdirSync(firefoxDownloads, { recursive: true });
  const link = await page.waitForSelector("#download", { visible: true });
  await link.click();
  const file = path.join(firefoxDownloads, "TRS80.ROM");
  for (let waited = 0; waited < 30000; waited += 50) {
    const names = fs.readdirSync(firefoxDownloads);
    if (names.includes("TRS80.ROM") && !names.some((name) => name.endsWith(".part")) &&
        fs.statSync(file).size === 14336) {
      return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  console.log(`download ${downloads}: none; ${fs.readdirSync(firefoxDownloads).join(", ")}`);
  return null;
}

// Waits for the page to show one more result than `before`.
async function nextResult(before, timeout = 180000) {
  await page.waitForFunction((n) => window.__results > n, { timeout }, before);
}
const results = () => page.evaluate(() => window.__results);

// Chooses a file through the page's own input, as it stands.
async function choose(file) {
  const before = await results();
  await (await page.$("#file")).uploadFile(file);
  await nextResult(before);
}

// Drops files on the page, anywhere: here on its heading.
async function dropFiles(files) {
  const before = await results();
  const prevented = await page.evaluate((files) => {
    const data = new DataTransfer();
    for (const { name, bytes } of files) data.items.add(new File([new Uint8Array(bytes)], name));
    const event = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
    document.querySelector("h1").dispatchEvent(event);
    return event.defaultPrevented;
  }, files.map(({ name, bytes }) => ({ name, bytes: [...bytes] })));
  await nextResult(before);
  return prevented;
}

async function shown() {
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    report: document.getElementById("report").textContent,
    built: !document.getElementById("built").hidden,
    crc32: document.getElementById("crc32").textContent,
    sha1: document.getElementById("sha1").textContent,
    map: Array.from(document.querySelectorAll("#map li"), (li) => li.className),
    firstCell: document.querySelector("#map li")?.title ?? "",
    note: document.getElementById("note").hidden ? "" : document.getElementById("note").textContent,
    source: document.getElementById("source").textContent,
    status: document.getElementById("status").textContent,
    downloadName: document.getElementById("download").getAttribute("download"),
    href: document.getElementById("download").href,
  }));
}

function checkResult(test, result) {
  check(test.name, result.report === successReport, `report ${JSON.stringify(result.report)}`);
  check(test.name, result.built && result.href.startsWith("blob:"), "no image offered");
  check(test.name, result.downloadName === "TRS80.ROM", `download name ${result.downloadName}`);
  check(test.name, result.crc32 === crc32(test.image), `CRC-32 ${result.crc32}`);
  check(test.name, result.sha1 === sha1(test.image), `SHA-1 ${result.sha1}`);
  if (test.note !== undefined) {
    const note = test.note ? `${notePrefix}${test.note}.` : "";
    check(test.name, result.note === note, `note ${JSON.stringify(result.note)}`);
    check(test.name, result.state === (test.note ? "noted" : "built"), `state ${result.state}`);
  }
  check(test.name, result.status.startsWith("TRS80.ROM built from "), `status ${JSON.stringify(result.status)}`);
  if (test.written) {
    const expected = pageClasses(test.written);
    check(test.name, JSON.stringify(result.map) === JSON.stringify(expected), `map ${result.map.join(",")}`);
  } else {
    // A page that holds loaded bytes cannot show as never loaded.
    check(test.name, result.map.length === 56, `map of ${result.map.length} cells`);
    result.map.forEach((cls, pageIndex) => {
      const bytes = test.image.subarray(pageIndex * 256, pageIndex * 256 + 256);
      const nonzero = bytes.some((b, i) => b !== 0 && !(pageIndex === 0 && i >= 1 && i <= 4));
      if (nonzero) check(test.name, cls !== "fill", `page ${pageIndex} shown as not loaded`);
    });
  }
  // The cell of page 0000H tells of the fixed bytes, whatever was loaded.
  check(test.name, /of 252 bytes loaded, and the 4 fixed bytes at 0001H-0004H$/.test(result.firstCell),
    `page 0000H: ${result.firstCell}`);
}

async function runCase(test) {
  await choose(test.file);
  const result = await shown();
  checkResult(test, result);
  check(test.name, result.source === `From ${path.basename(test.file)}, ${fs.statSync(test.file).size.toLocaleString("en")} byte${fs.statSync(test.file).size === 1 ? "" : "s"}.`,
    `source ${JSON.stringify(result.source)}`);
  const saved = await download();
  check(test.name, saved !== null && saved.equals(test.image), "the saved TRS80.ROM differs");
}

function report(name, before, extra = "") {
  console.log(`${failures === before ? "ok  " : "FAIL"} ${engine}: ${name}${extra}`);
}

for (const [index, test] of cases.entries()) {
  const before = failures;
  // Several files in a row on one page: choosing another starts over.
  // Chromium refuses a tenth download from one page without a reload, so a
  // page lasts five cases.
  if (index > 0 && index % 5 === 0) await page.goto(pageUrl);
  await runCase(test);
  report(test.name, before);
}

// The same file chosen again, changed on disk in between: a fresh read.
{
  const name = "the same file chosen twice";
  const before = failures;
  await page.goto(pageUrl);
  const first = [[0x0000, pattern(256, 40)]], second = [[0x0100, pattern(256, 41)]];
  const file = writeInput("twice", Buffer.concat(first.map(([a, d]) => loadBlock(a, d))));
  await choose(file);
  checkResult({ name: `${name}, first`, ...imageOf(first) }, await shown());
  fs.writeFileSync(file, Buffer.concat(second.map(([a, d]) => loadBlock(a, d))));
  await choose(file);
  checkResult({ name: `${name}, second`, ...imageOf(second) }, await shown());
  report(name, before);
}

// Dropped files, on the page rather than the box: the first is taken, and
// the page says so; the browser never opens the file in the page's place.
{
  const name = "files dropped on the page";
  const before = failures;
  const blocks = [[0x0000, pattern(256, 50)]];
  const one = Buffer.concat(blocks.map(([a, d]) => loadBlock(a, d)));
  const prevented = await dropFiles([{ name: "MODELA.III", bytes: one }, { name: "OTHER.CMD", bytes: Buffer.from([1]) }]);
  check(name, prevented, "the drop was left to the browser");
  const result = await shown();
  checkResult({ name, ...imageOf(blocks) }, result);
  check(name, result.source === "From MODELA.III, 260 bytes. 2 files were dropped; only the first was read.",
    `source ${JSON.stringify(result.source)}`);
  check(name, page.url() === pageUrl, `the page became ${page.url()}`);
  report(name, before);
}

// The big file, with its progress shown, in fixed memory (the heap is
// Chromium's to tell).
{
  const name = "a 256 MiB file";
  const before = failures;
  await page.goto(pageUrl);
  const baseline = cdp ? await heapUsed() : 0;
  let peak = baseline;
  const sampler = cdp && setInterval(async () => { peak = Math.max(peak, await heapUsed().catch(() => 0)); }, 25);
  await runCase({ name, file: bigFile, ...imageOf(bigBlocks) });
  if (sampler) clearInterval(sampler);
  const growth = (peak - baseline) / (1024 * 1024);
  if (cdp) check(name, growth < 32, `JS heap grew by ${growth.toFixed(1)} MiB while reading`);
  report(name, before, cdp ? ` (JS heap ${(baseline / 1048576).toFixed(1)} MiB, peak ${(peak / 1048576).toFixed(1)} MiB)` : " (its JS heap is measured in Chromium only: that needs the DevTools Protocol)");
}

// A read that takes longer than a moment shows its progress, and hides it
// with the result.
{
  const name = "a slow read shows its progress";
  const before = failures;
  await page.goto(pageUrl);
  await page.evaluate(() => {
    window.__holdReads = new Promise((resolve) => { window.__releaseReads = resolve; });
  });
  const results0 = await results();
  await (await page.$("#file")).uploadFile(cases[0].file);
  await page.waitForSelector("#reading", { visible: true, timeout: 10000 }).catch(() => null);
  const progress = await page.evaluate(() => ({
    shown: !document.getElementById("reading").hidden,
    text: document.getElementById("reading").textContent.replace(/\s+/g, " ").trim(),
    max: document.getElementById("progress").max,
  }));
  check(name, progress.shown, "no progress was shown");
  check(name, progress.text.startsWith("Reading MODELA.III:"), `progress says ${JSON.stringify(progress.text)}`);
  check(name, progress.max === fs.statSync(cases[0].file).size, `progress of ${progress.max}`);
  await page.evaluate(() => { window.__releaseReads(); window.__holdReads = null; });
  await nextResult(results0);
  check(name, await page.evaluate(() => document.getElementById("reading").hidden), "the progress stayed");
  report(name, before);
}

// A read that fails part way (a failing disk, a file gone): the read
// failure, and no image.
async function chooseUnreadable() {
  const file = writeInput("failing", Buffer.concat([loadBlock(0, pattern(256, 1)), Buffer.alloc(4 << 20, 0x05)]));
  await page.evaluate(() => { window.__failReads = true; });
  const before = await results();
  await (await page.$("#file")).uploadFile(file);
  await nextResult(before, 60000);
  await page.evaluate(() => { window.__failReads = false; });
}
{
  const name = "a file that cannot be read";
  const before = failures;
  await chooseUnreadable();
  const result = await shown();
  check(name, result.report === readFailureReport, `report ${JSON.stringify(result.report)}`);
  check(name, !result.built && !result.href.startsWith("blob:"), "an image was offered");
  check(name, result.status === "MODELA.III could not be read: no ROM image was made.", `status ${result.status}`);
  report(name, before);
}

// --- Disk images: told from load-module files by their contents. ---
const disksDir = path.join(options.source, "tests", "data", "trs80-disks");
const modelaBlocks = Array.from({ length: imageSize / 256 }, (_, page) => [page * 256, pattern(256, page)]);
const modela = Buffer.concat([Buffer.from([5, 6, ...Buffer.from("MODELA")]),
  ...modelaBlocks.map(([a, d]) => loadBlock(a, d)), Buffer.from([2, 2, 0x15, 0x30])]);
const otherBlocks = [[0x0000, pattern(256, 60)], [0x3000, pattern(100, 61)]];
const other = Buffer.concat(otherBlocks.map(([a, d]) => loadBlock(a, d)));
const readme = Buffer.from("Not a load module.\r".repeat(40), "latin1");
function writeDisk(name, bytes) {
  const file = path.join(work, "inputs", "disks", name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}
const withModela = [{ name: "README/TXT", content: readme }, { name: "MODELA/III", content: modela },
  { name: "OTHER/CMD", content: other }];
const dense = { perTrack: 18, perGranule: 6, dense: true, directory: 20 };
const diskCases = [
  { name: "a JV3 disk holding MODELA/III", file: writeDisk("model4.dsk", jv3(ldosDisk({ files: withModela }))) },
  { name: "a two-sided DMK disk holding MODELA/III",
    file: writeDisk("model4p.dmk", dmk(ldosDisk({ ...dense, sides: 2, files: withModela }))) },
];
async function shownFiles() {
  return page.evaluate(() => ({
    shown: !document.getElementById("disk").hidden,
    heading: document.getElementById("disk-heading").textContent,
    note: document.getElementById("disk-note").textContent,
    files: Array.from(document.querySelectorAll("#files li"), (li) =>
      [li.querySelector("button").textContent, li.lastChild.textContent]),
  }));
}
async function pick(name) {
  const before = await results();
  await page.evaluate((name) => Array.from(document.querySelectorAll("#files button"))
    .find((b) => b.textContent === name).click(), name);
  await nextResult(before);
}
for (const test of diskCases) {
  const before = failures;
  await page.goto(pageUrl);
  await choose(test.file);
  const result = await shown();
  const disk = path.basename(test.file), diskSize = fs.statSync(test.file).size.toLocaleString("en");
  checkResult({ name: test.name, note: "", ...imageOf(modelaBlocks) }, result);
  check(test.name, result.source === `From MODELA/III, ${modela.length.toLocaleString("en")} bytes, on the disk image ${disk}, ${diskSize} bytes.`,
    `source ${JSON.stringify(result.source)}`);
  check(test.name, result.status === `TRS80.ROM built from MODELA/III on ${disk}.`, `status ${JSON.stringify(result.status)}`);
  const saved = await download();
  check(test.name, saved !== null && saved.equals(imageOf(modelaBlocks).image), "the saved TRS80.ROM differs");
  report(test.name, before);
}
const withoutModela = writeDisk("tools.dsk", jv3(ldosDisk({ files: [withModela[0], withModela[2]] })));
{
  const name = "a disk without MODELA/III lists its files and builds from the one picked";
  const before = failures;
  await page.goto(pageUrl);
  await choose(withoutModela);
  const listed = await shownFiles();
  check(name, (await shown()).state === "listed", "not listed");
  check(name, listed.shown && listed.heading === "Files on tools.dsk" &&
    listed.note === "Choose the one to build TRS80.ROM from:", `heading and note ${listed.heading}; ${listed.note}`);
  check(name, (await shown()).status === "tools.dsk holds no MODELA/III, and 2 files.", "status");
  check(name, JSON.stringify(listed.files) === JSON.stringify([["README/TXT", "760 bytes"], ["OTHER/CMD", "364 bytes"]]),
    `files ${JSON.stringify(listed.files)}`);
  await pick("OTHER/CMD");
  const result = await shown();
  checkResult({ name, note: "", ...imageOf(otherBlocks) }, result);
  check(name, result.status === "TRS80.ROM built from OTHER/CMD on tools.dsk.", `status ${JSON.stringify(result.status)}`);
  check(name, (await shownFiles()).files.length === 2, "the list went away");
  const saved = await download();
  check(name, saved !== null && saved.equals(imageOf(otherBlocks).image), "the saved TRS80.ROM differs");
  report(name, before);
}
{
  const name = "utility.dsk lists as its notice says";
  const before = failures;
  const notice = fs.readFileSync(path.join(disksDir, "NOTICE.md"), "utf8").split("\n")
    .map((line) => /^\| ([A-Z0-9]+\/[A-Z0-9]+) \| (\d+) \|/.exec(line)).filter(Boolean)
    .map(([, file, bytes]) => [file, `${(+bytes).toLocaleString("en")} bytes`]);
  await page.goto(pageUrl);
  await choose(path.join(disksDir, "utility.dsk"));
  const listed = await shownFiles();
  check(name, notice.length === 37 && JSON.stringify(listed.files) === JSON.stringify(notice),
    `files ${JSON.stringify(listed.files)}`);
  await pick("CD/CMD");
  const result = await shown();
  check(name, result.state === "noted" && result.status.startsWith("TRS80.ROM built from CD/CMD on utility.dsk."),
    `status ${JSON.stringify(result.status)}`);
  report(name, before);
}
const refusals = [
  ["cpmutil.dsk is refused as CP/M", path.join(disksDir, "cpmutil.dsk"),
    "No ROM image was made from cpmutil.dsk: a CP/M disk, whose files VANTO does not read."],
  ["a CRC error inside MODELA/III", writeDisk("damaged.dmk", dmk(ldosDisk({ ...dense, files: withModela }), "1/0/7")),
    "No ROM image was made from damaged.dmk: sector 7 of cylinder 1, side 0, of MODELA/III fails its CRC."],
  ["a file that starts as a disk image does", writeDisk("blank.dsk", Buffer.alloc(4096)),
    "No ROM image was made from blank.dsk: not a disk image VANTO knows (it reads DMK, JV1 and JV3)."],
];
for (const [name, file, sentence] of refusals) {
  const before = failures;
  await page.goto(pageUrl);
  await choose(file);
  const result = await shown();
  check(name, result.state === "refused", `state ${result.state}`);
  check(name, result.status === sentence, `status ${JSON.stringify(result.status)}`);
  check(name, !result.built && !result.href.startsWith("blob:"), "an image was offered");
  check(name, await page.evaluate(() => document.getElementById("problem").textContent === document.getElementById("status").textContent &&
    document.getElementById("report").hidden), "the sentence is not shown, or a report is");
  report(name, before);
}

// Keyboard alone: Tab reaches the chooser, and after a result the Save
// link, each with its focus in sight; the result is told to screen readers.
{
  const name = "keyboard";
  const before = failures;
  await page.goto(pageUrl);
  const focus = () => page.evaluate(() => {
    const element = document.activeElement;
    const style = getComputedStyle(element);
    return { id: element?.id, outline: style.outlineStyle, width: parseFloat(style.outlineWidth) };
  });
  await page.keyboard.press("Tab");
  let focused = await focus();
  check(name, focused.id === "file", `Tab reached ${focused.id}`);
  check(name, focused.outline !== "none" && focused.width > 0, `the chooser's focus is not shown (${focused.outline})`);
  await choose(cases[0].file);
  await page.focus("#file");
  await page.keyboard.press("Tab");
  focused = await focus();
  check(name, focused.id === "download", `Tab from the chooser reached ${focused.id}`);
  check(name, focused.outline !== "none" && focused.width > 0, `the link's focus is not shown (${focused.outline})`);
  const live = await page.evaluate(() => {
    const status = document.getElementById("status");
    return { role: status.getAttribute("role"), live: status.getAttribute("aria-live"), text: status.textContent };
  });
  check(name, live.role === "status" && live.live === "polite", "the result is in no live region");
  check(name, live.text.startsWith("TRS80.ROM built from MODELA.III."), `announced ${JSON.stringify(live.text)}`);
  const labelled = await page.evaluate(() => document.getElementById("file").labels.length > 0 && document.documentElement.lang === "en");
  check(name, labelled, "the chooser has no label, or the page no language");
  // A disk's list of files: Tab from the chooser reaches its first file,
  // and Enter builds from it.
  await choose(withoutModela);
  await page.focus("#file");
  await page.keyboard.press("Tab");
  focused = await focus();
  const onFile = await page.evaluate(() => document.activeElement.closest("#files") !== null &&
    document.activeElement.textContent);
  check(name, onFile === "README/TXT", `Tab from the chooser reached ${focused.id || onFile}`);
  check(name, focused.outline !== "none" && focused.width > 0, `the file's focus is not shown (${focused.outline})`);
  const results0 = await results();
  await page.keyboard.press("Enter");
  await nextResult(results0);
  check(name, (await shown()).status.startsWith("TRS80.ROM built from README/TXT on tools.dsk."), "Enter built nothing");
  report(name, before);
}

// Every state of the page, checked by axe-core (injected through the
// driver, which the page's content security policy does not govern) and
// shot in both colour schemes.
{
  const axe = fs.readFileSync(path.join(options["node-modules"], "node_modules", "axe-core", "axe.min.js"), "utf8");
  const states = [
    ["start", async () => {}],
    ["built", async () => choose(cases[0].file)],
    ["failed", chooseUnreadable],
    ["empty-image", async () => choose(cases.find((c) => c.name === "a program at 5200H").file)],
    ["disk-built", async () => choose(diskCases[0].file)],
    ["disk-listed", async () => choose(withoutModela)],
    ["disk-refused", async () => choose(path.join(disksDir, "cpmutil.dsk"))],
  ];
  fs.mkdirSync(path.join(work, "screenshots"), { recursive: true });
  for (const scheme of ["light", "dark"]) {
    if (chromium) {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    } else if (scheme !== "light") {
      await browser.close();
      browser = await launch(scheme);
      page = await openPage(browser);
    }
    for (const [state, reach] of states) {
      const name = `axe-core, ${state}, ${scheme}`;
      const before = failures;
      await page.goto(pageUrl);
      await page.setViewport({ width: 800, height: 900 });
      await reach();
      const dark = await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches);
      check(name, dark === (scheme === "dark"), `the page is not in the ${scheme} scheme`);
      await page.evaluate(axe);
      const violations = await page.evaluate(async () =>
        (await window.axe.run(document)).violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`));
      check(name, violations.length === 0, violations.join("; "));
      await page.screenshot({ path: path.join(work, "screenshots", `${engine}-${state}-${scheme}.png`), fullPage: true });
      report(name, before);
    }
  }
  if (chromium) await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
}

// A phone's and a desktop's width: nothing wider than the window.
for (const [label, width, height] of [["phone", 390, 844], ["desktop", 1280, 900]]) {
  await page.setViewport({ width, height });
  await choose(cases[0].file);
  await page.screenshot({ path: path.join(work, "screenshots", `${engine}-${label}.png`), fullPage: true });
  const overflows = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
  check(`${label} width`, !overflows, "the page is wider than the window");
}

const foreign = requests.filter((url) => url !== pageUrl && !url.startsWith("blob:") && !url.startsWith("data:"));
check("network", foreign.length === 0, `requests made: ${foreign.join(" ")}`);
const pageSize = fs.statSync(options.page).size;
check("size", pageSize < 40 * 1024, `vanto.html is ${pageSize} bytes`);
console.log(`vanto.html: ${pageSize} bytes; ${requests.length} requests, all the page's own`);

await browser.close();
console.log(`${engine}: ${failures} failures; screenshots in ${path.join(work, "screenshots")}`);
process.exit(failures === 0 ? 0 : 1);
