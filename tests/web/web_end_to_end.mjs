// Opens vanto.html from disk in headless Chromium and uses it as a person
// would: chooses files through its file input, reads the report, saves the
// image through its link, and checks the sums and the map. Also checks that
// the page asks the network for nothing, that a 256 MiB file takes no more
// memory than a small one, that a file that cannot be read gives the read
// failure and no image, and saves screenshots at a phone's and a desktop's
// width. Prints one line a case; exits non-zero when any case failed.
//   node web_end_to_end.mjs --page vanto.html --node-modules DIR
//     --chromium PATH --source DIR --work DIR [--corpus DIR]
import { createHash } from "node:crypto";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const require = createRequire(path.join(options["node-modules"], "package.json"));
const puppeteer = require("puppeteer-core");

const work = options.work;
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// --- The program's texts, written out here so that a typo fails. ---
const banner =
  "\nVANTO v1.00 by the VANTO authors\n" +
  "Utility to make ROM image from MODELA/III file.\n" +
  "Copyright (c) 2026 the VANTO authors. MIT License.\n";
const successReport = banner + "\nROM image sucessfully built. TRS80.ROM created.\n";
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
function pageClasses(written) {
  const classes = [];
  for (let page = 0; page < imageSize / 256; page++) {
    let count = 0;
    for (let i = 0; i < 256; i++) count += written[page * 256 + i];
    classes.push(count === 256 ? "loaded" : count > 0 ? "partly" : "fill");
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
function blockCase(name, blocks, extra = Buffer.alloc(0), placed = blocks) {
  const input = Buffer.concat([...blocks.map(([a, d]) => loadBlock(a, d)), extra]);
  cases.push({ name, file: writeInput(name, input), ...imageOf(placed) });
}
{
  const file = path.join(options.source, "sample", "MODELA.III");
  const image = fs.readFileSync(path.join(options.source, "tests", "data", "sample.rom"));
  cases.push({ name: "the sample", file, image });
}
blockCase("an empty file", []);
cases.push({ name: "a lone type byte", file: writeInput("lone", Buffer.from([1])), ...imageOf([]) });
blockCase("a block across 3800H", [[0x37f0, pattern(32, 5)], [0x0000, pattern(256, 9)]]);
blockCase(
  "an unknown record ends the reading",
  [[0x1000, pattern(256, 1)]],
  Buffer.concat([Buffer.from([3, 4, 0, 0x20, 1, 2]), loadBlock(0x2000, pattern(16, 3))]),
  [[0x1000, pattern(256, 1)]],
);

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

if (options.corpus && fs.existsSync(path.join(options.corpus, "expected"))) {
  for (const folder of [options.corpus, path.join(options.corpus, "edge")]) {
    for (const name of fs.readdirSync(folder).sort()) {
      if (!/\.cmd$/i.test(name)) continue;
      const expected = path.join(options.corpus, "expected", name.replace(/\.cmd$/i, ".rom"));
      cases.push({ name: `corpus ${name}`, file: path.join(folder, name), image: fs.readFileSync(expected) });
    }
  }
} else {
  console.log(`no corpus at '${options.corpus}'; its cases skipped`);
}

// --- The browser. ---
const asRoot = process.getuid?.() === 0;
const browser = await puppeteer.launch({
  executablePath: options.chromium,
  headless: true,
  userDataDir: path.join(work, "profile"),
  args: [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
    ...(asRoot ? ["--no-sandbox"] : []),
  ],
});
const page = await browser.newPage();
const pageUrl = pathToFileURL(options.page).href;
const requests = [];
page.on("request", (request) => requests.push(request.url()));
const cdp = await page.createCDPSession();
await cdp.send("Performance.enable");
const heapUsed = async () =>
  (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "JSHeapUsedSize").value;

// A hook the read-failure case uses to hold the first read until the file
// has changed on disk; the page itself is unchanged.
await page.evaluateOnNewDocument(() => {
  const stream = File.prototype.stream;
  File.prototype.stream = function () {
    const inner = stream.call(this).getReader();
    let held = window.__holdReads;
    return new ReadableStream({
      async pull(controller) {
        if (held) { await held; held = null; }
        const { done, value } = await inner.read();
        if (done) controller.close(); else controller.enqueue(value);
      },
      cancel: (reason) => inner.cancel(reason),
    });
  };
});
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
// Saves the image as a user would, by clicking the link, and waits for the
// browser to say that the download completed.
async function download() {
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

async function choose(file) {
  // Choosing the file the input holds already is no change: clear it first.
  await page.evaluate(() => {
    document.body.dataset.state = "";
    document.getElementById("file").value = "";
  });
  const input = await page.$("#file");
  await input.uploadFile(file);
  await page.waitForFunction(() => ["built", "failed"].includes(document.body.dataset.state), { timeout: 120000 });
}

async function shown() {
  return page.evaluate(() => ({
    report: document.getElementById("report").textContent,
    built: !document.getElementById("built").hidden,
    crc32: document.getElementById("crc32").textContent,
    sha1: document.getElementById("sha1").textContent,
    map: Array.from(document.querySelectorAll("#map li"), (li) => li.className),
    downloadName: document.getElementById("download").getAttribute("download"),
    href: document.getElementById("download").href,
  }));
}

async function runCase(test) {
  await choose(test.file);
  const result = await shown();
  check(test.name, result.report === successReport, `report ${JSON.stringify(result.report)}`);
  check(test.name, result.built && result.href.startsWith("blob:"), "no image offered");
  check(test.name, result.downloadName === "TRS80.ROM", `download name ${result.downloadName}`);
  check(test.name, result.crc32 === crc32(test.image), `CRC-32 ${result.crc32}`);
  check(test.name, result.sha1 === sha1(test.image), `SHA-1 ${result.sha1}`);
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
  const saved = await download();
  check(test.name, saved !== null && saved.equals(test.image), "the saved TRS80.ROM differs");
}

for (const [index, test] of cases.entries()) {
  const before = failures;
  // Several files in a row on one page: choosing another starts over.
  // Chromium refuses a tenth download from one page without a reload, so a
  // page lasts five cases.
  if (index > 0 && index % 5 === 0) await page.goto(pageUrl);
  await runCase(test);
  console.log(`${failures === before ? "ok  " : "FAIL"} ${test.name}`);
}

// The big file, in fixed memory.
{
  const name = "a 256 MiB file";
  const before = failures;
  await page.goto(pageUrl);
  const baseline = await heapUsed();
  let peak = baseline;
  const sampler = setInterval(async () => { peak = Math.max(peak, await heapUsed().catch(() => 0)); }, 25);
  await runCase({ name, file: bigFile, ...imageOf(bigBlocks) });
  clearInterval(sampler);
  const growth = (peak - baseline) / (1024 * 1024);
  check(name, growth < 32, `JS heap grew by ${growth.toFixed(1)} MiB while reading`);
  console.log(`${failures === before ? "ok  " : "FAIL"} ${name} (JS heap ${(baseline / 1048576).toFixed(1)} MiB, peak ${(peak / 1048576).toFixed(1)} MiB)`);
}

// A file that changes on disk after it was chosen can no longer be read:
// the browser fails the read part way.
{
  const name = "a file that cannot be read";
  const before = failures;
  const file = writeInput("vanishing", Buffer.concat([loadBlock(0, pattern(256, 1)), Buffer.alloc(4 << 20, 0x05)]));
  await page.evaluate(() => {
    window.__holdReads = new Promise((resolve) => { window.__releaseReads = resolve; });
  });
  await page.evaluate(() => {
    document.body.dataset.state = "";
    document.getElementById("file").value = "";
  });
  await (await page.$("#file")).uploadFile(file);
  fs.writeFileSync(file, "changed");
  await page.evaluate(() => window.__releaseReads());
  await page.waitForFunction(() => ["built", "failed"].includes(document.body.dataset.state), { timeout: 60000 });
  await page.evaluate(() => { window.__holdReads = null; });
  const result = await shown();
  check(name, result.report === readFailureReport, `report ${JSON.stringify(result.report)}`);
  check(name, !result.built && !result.href.startsWith("blob:"), "an image was offered");
  console.log(`${failures === before ? "ok  " : "FAIL"} ${name}`);
}

// Keyboard alone reaches the file chooser.
{
  const name = "keyboard";
  await page.goto(pageUrl);
  await page.keyboard.press("Tab");
  const focused = await page.evaluate(() => document.activeElement?.id);
  check(name, focused === "file", `Tab reached ${focused}`);
  const labelled = await page.evaluate(() => document.getElementById("file").labels.length > 0 && document.documentElement.lang === "en");
  check(name, labelled, "the chooser has no label, or the page no language");
  console.log(`${focused === "file" && labelled ? "ok  " : "FAIL"} ${name}`);
}

// Screenshots of a built result at a phone's and a desktop's width.
for (const [label, width, height, scheme] of [
  ["phone", 390, 844, "light"], ["desktop", 1280, 900, "light"], ["phone-dark", 390, 844, "dark"],
]) {
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  await page.setViewport({ width, height });
  await choose(cases[0].file);
  await page.screenshot({ path: path.join(work, `screenshot-${label}.png`), fullPage: true });
  const overflows = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
  check(`${label} width`, !overflows, "the page is wider than the window");
}

const foreign = requests.filter((url) => url !== pageUrl && !url.startsWith("blob:") && !url.startsWith("data:"));
check("network", foreign.length === 0, `requests made: ${foreign.join(" ")}`);
const pageSize = fs.statSync(options.page).size;
check("size", pageSize < 64 * 1024, `vanto.html is ${pageSize} bytes`);
console.log(`vanto.html: ${pageSize} bytes; ${requests.length} requests, all the page's own`);

await browser.close();
console.log(`${cases.length + 4} cases, ${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
