// Opens vanto.html from disk in Chromium, Firefox or WebKit and uses it as
// a person would: chooses files through its file input (the same one again
// too) or drops them on the page, reads the report, the note and the map,
// saves the image through its link, and checks the sums. Also checks that
// the page asks the network for nothing, that a 256 MiB file shows its
// progress and takes no more memory than a small one, that a file that
// cannot be read gives the read failure and no image, that axe-core finds
// nothing to fault in any state of the page, that the keyboard reaches the
// chooser and the Save link with the focus in sight, and saves screenshots
// of each state in the light and dark colour schemes. Disk images too: the
// disks that the C++ corpus maker writes (fuzz/disk_corpus, each container)
// build from the MODELA/III on them, the real utility.dsk lists its files
// as its notice says and builds from the one picked (by the keyboard too),
// and unreadable disks (cpmutil.dsk, a CRC error, no container) are
// refused in one sentence. Zip archives, made here: one member is built at
// once, several are listed to pick from, and each kind of archive or
// member the page does not read is refused in its sentence; gzip files
// (Node's zlib) and tar archives (Debian's tar), plain and gzipped, build
// from the disk they hold, and damaged ones are refused.
// The JavaScript heap is measured in Chromium alone: only its DevTools
// Protocol tells it.
// The engines are driven through browser_engines.mjs; the cases are the
// list `scenarios` below, each run on a page of its own. Prints one line a
// case; exits non-zero when any case failed.
//   node web_end_to_end.mjs --engine chromium|firefox|webkit --browser PATH
//     --page vanto.html --node-modules DIR --source DIR --work DIR
//     --corpus DIR --big FILE [--driver WebKitWebDriver --xvfb Xvfb]
//     [--only REGEX]
// (--only runs just the cases whose names match.)
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { bigInputBlocks } from "./big_input.mjs";
import { launchEngine } from "./browser_engines.mjs";
import { crc32 as crc32Of, zipFile } from "./zip_writer.mjs";

// Stopped (by CTest's timeout, or ^C), the test still ends the browsers,
// drivers and displays it started: they listen for the process's exit.
for (const signal of ["SIGTERM", "SIGINT"]) process.once(signal, () => process.exit(1));

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];

const engineName = options.engine ?? "chromium";
const work = options.work;
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// --- The program's texts, from the one list that every test reads, so
// that a typo in the program fails. ---
const printed = Object.fromEntries(
  fs.readFileSync(path.join(options.source, "tests", "data", "reports.txt"), "utf8")
    .split("\n")
    .filter((line) => /^[a-z_]+ /.test(line))
    .map((line) => {
      const space = line.indexOf(" ");
      return [line.slice(0, space), line.slice(space + 1).replaceAll("\\n", "\n")];
    }));
const banner = printed.banner;
// A text with each "{slot}" filled: the notes.
const filled = (name, slots) => printed[name].replace(/\{(\w+)\}/g, (_, slot) => slots[slot]);
const successReport = banner + printed.built + "\n";
const notePrefix = "Note: ";
const readFailureReport = banner + printed.input_unreadable + "\n";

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
const crc32 = (bytes) => crc32Of(bytes).toString(16).toUpperCase().padStart(8, "0");
const sizeText = (bytes) => `${bytes.toLocaleString("en")} byte${bytes === 1 ? "" : "s"}`;
const sha1 = (bytes) => createHash("sha1").update(bytes).digest("hex").toUpperCase();

function writeInput(name, content) {
  const file = path.join(work, "inputs", name, "MODELA.III");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  return file;
}

// Files chosen in the page, each with the image (and note) it must give.
const fileCases = [];
function blockCase(name, blocks, note, extra = Buffer.alloc(0), placed = blocks) {
  const input = Buffer.concat([...blocks.map(([a, d]) => loadBlock(a, d)), extra]);
  fileCases.push({ name, file: writeInput(name, input), note, ...imageOf(placed) });
}
const noBlock = filled("note_nothing_read", { input: "MODELA.III" });
const pastTheImage = (bytes, range) => filled("note_past_the_image", { bytes, range, blocks: "1 load block", were: "were" });
{
  const file = path.join(options.source, "sample", "MODELA.III");
  const image = fs.readFileSync(path.join(options.source, "tests", "data", "sample.rom"));
  fileCases.push({ name: "the sample", file, image,
    note: pastTheImage("8 bytes", "3800H-3807H") });
}
blockCase("an empty file", [], noBlock);
fileCases.push({ name: "a lone type byte", file: writeInput("lone", Buffer.from([1])), note: noBlock, ...imageOf([]) });
blockCase("a block across 3800H", [[0x37f0, pattern(32, 5)], [0x0000, pattern(256, 9)]],
  pastTheImage("16 bytes", "3800H-380FH"));
blockCase(
  "an unknown record ends the reading",
  [[0x1000, pattern(256, 1)]],
  "",
  Buffer.concat([Buffer.from([3, 4, 0, 0x20, 1, 2]), loadBlock(0x2000, pattern(16, 3))]),
  [[0x1000, pattern(256, 1)]],
);
// The first cell counts what blocks wrote of page 0000H, the fixed bytes
// apart, whether or not they wrote 0001H-0004H.
blockCase("a block over the fixed bytes", [[0x0000, pattern(17, 3)]], "");
fileCases.at(-1).firstCell = "0000H-00FFH: 13 of 252 bytes loaded, and the 4 fixed bytes at 0001H-0004H";
blockCase("a block after the fixed bytes", [[0x0005, pattern(251, 4)]], "");
fileCases.at(-1).firstCell = "0000H-00FFH: 251 of 252 bytes loaded, and the 4 fixed bytes at 0001H-0004H";
blockCase("a program at 5200H", [[0x5200, pattern(256, 1)], [0x5300, pattern(16, 2)]],
  filled("note_nothing_placed", { input: "MODELA.III", blocks: "2 load blocks", range: "5200H-530FH", were: "were" }));
fileCases.push({ name: "a PNG", file: writeInput("png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10])),
  note: noBlock, ...imageOf([]) });

// 256 MiB of 256-byte blocks sweeping the image, written once for every
// engine (big_input.mjs, before the tests); the last sweep is what stays.
const bigFile = options.big;
const bigBlocks = bigInputBlocks();

if (!options.corpus || !fs.existsSync(path.join(options.corpus, "expected"))) {
  throw new Error(`no corpus at '${options.corpus}'`);
}
{
  for (const folder of [options.corpus, path.join(options.corpus, "edge")]) {
    for (const name of fs.readdirSync(folder).sort()) {
      if (!/\.cmd$/i.test(name)) continue;
      const expected = path.join(options.corpus, "expected", name.replace(/\.cmd$/i, ".rom"));
      fileCases.push({ name: `corpus ${name}`, file: path.join(folder, name), image: fs.readFileSync(expected) });
    }
  }
}

// Disk images, told from load-module files by their contents: those the
// C++ corpus maker writes (fuzz/make_disk_corpus.cpp; CI checks them for
// drift), and the real ones of tests/data/trs80-disks.
const disksDir = path.join(options.source, "tests", "data", "trs80-disks");
const corpusDir = path.join(options.source, "fuzz", "disk_corpus");
// The MODELA/III on each of them: three blocks of 254 bytes at 0000H,
// 0100H and 0200H, byte i of block b being b * 31 + i.
const modelaBlocks = [0, 1, 2].map((b) => [b * 256, Array.from({ length: 254 }, (_, i) => (b * 31 + i) & 0xff)]);
const modela = Buffer.concat([Buffer.from([5, 6, ...Buffer.from("MODELA")]),
  ...modelaBlocks.map(([a, d]) => Buffer.from([1, 0, a & 0xff, a >> 8, ...d])), Buffer.from([2, 2, 0, 0])]);
const other = Buffer.concat([loadBlock(0x0000, pattern(256, 60)), loadBlock(0x3000, pattern(100, 61))]);
const diskCases = [
  ["a JV3 disk holding MODELA/III", "jv3_dd_two_sides", "JV3, 6 cylinders, two sides"],
  ["a two-sided DMK disk holding MODELA/III", "dmk_dd_two_sides", "DMK, 6 cylinders, two sides"],
  ["a single-density DMK disk, bytes stored twice", "dmk_sd_twice", "DMK, 8 cylinders, one side"],
  ["a single-density DMK disk, bytes stored once", "dmk_sd_once", "DMK, 8 cylinders, one side"],
  // One side, as its IDs are; its last track missing, which a note names.
  ["a DMK disk whose header claims two sides", "dmk_claims_two_sides", "DMK, 6 cylinders, one side",
    printed.disk_cut_header_note],
  ["a JV1 disk holding MODELA/III", "jv1", "JV1, 8 cylinders, one side"],
  ["a plain TD0 disk holding MODELA/III", "td0_sd_plain", "TD0, 8 cylinders, one side"],
  ["a TD0 disk in the advanced form holding MODELA/III", "td0_dd_advanced",
    "TD0 (advanced compression), 6 cylinders, two sides"],
  ["an HFE disk holding MODELA/III", "hfe_dd", "HFE bitstream, MFM at 250 kbit/s, 3 cylinders, one side"],
].map(([name, corpus, container, note = ""]) => ({ name, file: path.join(corpusDir, corpus), container, note }));
// An SCP past the bound of other disk images, read by offset once its
// first bytes show an SCP header: the made one, with zeros after its tracks
// (a capture's footer, which leaves its sum as it was) to 24 MB.
const scpHolding = fs.readFileSync(path.join(corpusDir, "scp_dd_modela"));
diskCases.push({ name: "a 24 MB two-revolution SCP holding MODELA/III",
  file: writeDisk("L631BOOT.SCP", Buffer.concat([scpHolding, Buffer.alloc(24e6 - scpHolding.length)])),
  container: "SCP flux, 2 revolutions, 96 tpi, 3 cylinders, one side", note: "" });
// The SCP with its tracks moved `by` bytes further on, zeros before them,
// its table and sum made to say so.
function scpTracksFrom(scp, by) {
  const tableEnd = 16 + 4 * 168;
  const head = Buffer.from(scp.subarray(0, tableEnd));
  for (let at = 16; at < tableEnd; at += 4) {
    const offset = head.readUInt32LE(at);
    if (offset !== 0) head.writeUInt32LE(offset + by, at);
  }
  let sum = 0;
  for (const byte of [...head.subarray(16), ...scp.subarray(tableEnd)]) sum = (sum + byte) >>> 0;
  head.writeUInt32LE(sum, 12);
  return Buffer.concat([head, Buffer.alloc(by), scp.subarray(tableEnd)]);
}
const utilityDisk = path.join(disksDir, "utility.dsk");
const cpmDisk = path.join(disksDir, "cpmutil.dsk");
function writeDisk(name, bytes) {
  const file = path.join(work, "inputs", "disks", name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}
const refusals = [
  ["cpmutil.dsk is refused as CP/M", cpmDisk,
    "No ROM image was made from cpmutil.dsk: a CP/M disk, whose files VANTO does not read."],
  ["a CRC error inside MODELA/III", writeDisk("damaged.dmk", fs.readFileSync(path.join(corpusDir, "crc_errors"))),
    "No ROM image was made from damaged.dmk: sector 2 of cylinder 1, side 0, of MODELA/III fails its CRC."],
];

const writeZip = (name, members) => writeDisk(name, zipFile(members));
const ld4Disk = fs.readFileSync(diskCases[1].file);
const readme = Buffer.from("Not a load module.\r".repeat(40), "latin1");
const zipCases = [
  { name: "a zip of one disk image builds from its MODELA/III", file: writeZip("LD4-631.zip", [{ name: "LD4-631.DSK", data: ld4Disk }]),
    blocks: modelaBlocks,
    source: `From LD4-631.zip, LD4-631.DSK (DMK, 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
    status: "TRS80.ROM built from MODELA/III on LD4-631.DSK in LD4-631.zip." },
  { name: "a zip of one load module, stored, builds from it", file: writeZip("rom.zip", [{ name: "ROM/MODELA.III", data: other, stored: true }]),
    blocks: [[0x0000, pattern(256, 60)], [0x3000, pattern(100, 61)]],
    source: `From rom.zip, ROM/MODELA.III (${sizeText(other.length)}).`,
    status: "TRS80.ROM built from ROM/MODELA.III in rom.zip." },
];
// gzip files and tar archives: gzip by Node's zlib, tar by Debian's tar.
function tarFile(name, members) {
  const folder = path.join(work, "inputs", "tar", name);
  fs.rmSync(folder, { recursive: true, force: true });
  for (const member of members) {
    fs.mkdirSync(path.dirname(path.join(folder, member.name)), { recursive: true });
    fs.writeFileSync(path.join(folder, member.name), member.data);
  }
  const file = path.join(work, "inputs", "disks", name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("tar", ["-cf", file, "--owner=0", "--group=0", "-C", folder, ...members.map((m) => m.name)]);
  return file;
}
const plainTar = fs.readFileSync(tarFile("plain.tar", [{ name: "DISKS/LD4-631.DSK", data: ld4Disk }]));
zipCases.push(
  { name: "a gzip file of a disk image builds from its MODELA/III",
    file: writeDisk("LD4-631.DSK.gz", zlib.gzipSync(ld4Disk)), blocks: modelaBlocks,
    source: `From LD4-631.DSK.gz, LD4-631.DSK (DMK, 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
    status: "TRS80.ROM built from MODELA/III on LD4-631.DSK in LD4-631.DSK.gz." },
  { name: "a tar archive of one disk image builds from its MODELA/III",
    file: tarFile("LD4-631.tar", [{ name: "DISKS/LD4-631.DSK", data: ld4Disk }]), blocks: modelaBlocks,
    source: `From LD4-631.tar, DISKS/LD4-631.DSK (DMK, 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
    status: "TRS80.ROM built from MODELA/III on DISKS/LD4-631.DSK in LD4-631.tar." },
  { name: "a gzipped tar archive of one TD0 disk builds from its MODELA/III",
    file: writeDisk("disks.tar.gz", zlib.gzipSync(fs.readFileSync(tarFile("td0.tar",
      [{ name: "LD4-631.TD0", data: fs.readFileSync(path.join(corpusDir, "td0_dd_advanced")) }])))),
    blocks: modelaBlocks,
    source: `From disks.tar.gz, LD4-631.TD0 (TD0 (advanced compression), 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
    status: "TRS80.ROM built from MODELA/III on LD4-631.TD0 in disks.tar.gz." },
);
{
  const badCrc = zlib.gzipSync(ld4Disk);
  badCrc[badCrc.length - 8] ^= 1;
  const bigSize = zlib.gzipSync(ld4Disk);
  bigSize.writeUInt32LE(16 * 1024 * 1024 + 1, bigSize.length - 4);
  refusals.push(
    ["a gzip file whose CRC-32 fails", writeDisk("crc.dsk.gz", badCrc),
      "No ROM image was made from crc.dsk.gz: crc.dsk.gz fails its CRC-32 check once inflated: the file is damaged."],
    ["a gzip file that claims more than 16 MiB", writeDisk("huge.dsk.gz", bigSize),
      "No ROM image was made from huge.dsk.gz: huge.dsk.gz inflates to more than 16 MiB, more than any disk image holds."],
    ["a TD0 cut short", writeDisk("cut.td0", fs.readFileSync(path.join(corpusDir, "td0_sd_plain")).subarray(0, 3000)),
      "No ROM image was made from cut.td0: a damaged disk image: a track or sector in it fails its check, is coded otherwise than its container codes one, or is cut short."],
    ["a tar archive inside a zip", writeZip("tar.zip", [{ name: "PLAIN.TAR", data: plainTar }]),
      "No ROM image was made from tar.zip: PLAIN.TAR in the archive is itself an archive, which VANTO does not open: unpack it first."],
  );
}
// A deflate stream that more bytes follow, which the browsers' inflater
// refuses: read as unzip reads it, the first stream alone.
for (const [what, tail] of [["padding", Buffer.alloc(64)], ["a second stream", zlib.deflateRawSync(Buffer.from("more"))]]) {
  const file = writeZip(`tail-${tail.length}.zip`, [{ name: "LD4-631.DSK", data: ld4Disk, tail }]);
  zipCases.push({ name: `a zip member's deflate stream followed by ${what} builds from it`, file,
    blocks: modelaBlocks,
    source: `From ${path.basename(file)}, LD4-631.DSK (DMK, 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
    status: `TRS80.ROM built from MODELA/III on LD4-631.DSK in ${path.basename(file)}.` });
}
{
  // A member of exactly the largest size read is used; one byte more is
  // refused (below, with the zip refusals).
  const cap = Buffer.alloc(16 * 1024 * 1024);
  loadBlock(0x0000, pattern(256, 62)).copy(cap);
  zipCases.push({ name: "a zip's member of exactly 16 MiB builds from it",
    file: writeZip("cap.zip", [{ name: "CAP.DSK", data: cap }]),
    blocks: [[0x0000, pattern(256, 62)]],
    source: "From cap.zip, CAP.DSK (16,777,216 bytes).",
    status: "TRS80.ROM built from CAP.DSK in cap.zip." });
}
const severalZip = writeZip("set.zip", [
  { name: "README.TXT", data: readme },
  { name: "DISKS/", data: Buffer.alloc(0), stored: true },
  { name: "DISKS/LD4-631.DSK", data: ld4Disk },
  { name: "MODELA.III", data: modela, stored: true },
  { name: "SECRET.DSK", data: ld4Disk, flags: 1 },
]);
const severalListed = [
  ["README.TXT", `${sizeText(readme.length)}, text`],
  ["DISKS/LD4-631.DSK", `${sizeText(ld4Disk.length)}, a disk image`],
  ["MODELA.III", `${sizeText(modela.length)}, a load module`],
  ["SECRET.DSK", `${sizeText(ld4Disk.length)}, not readable here`],
];
const bigClaim = (fields) => { fields.size = 16 * 1024 * 1024 + 1; };
const zipRefusals = [
  ["a zip's encrypted member", "secret.zip", [{ name: "SECRET.DSK", data: ld4Disk, flags: 1 }],
    "SECRET.DSK in the archive is encrypted, which VANTO does not read"],
  ["a zip's member that fails its CRC-32", "crc.zip", [{ name: "LD4.DSK", data: ld4Disk, spoil: (f) => { f.crc = (f.crc ^ 1) >>> 0; } }],
    "LD4.DSK in the archive fails its CRC-32 check once inflated: the archive is damaged"],
  // A stored one is checked before any byte of it is used.
  ["a zip's stored member that fails its CRC-32", "stored-crc.zip",
    [{ name: "LD4.DSK", data: ld4Disk, stored: true, spoil: (f) => { f.crc = (f.crc ^ 1) >>> 0; } }],
    "LD4.DSK in the archive fails its CRC-32 check once inflated: the archive is damaged"],
  ["a zip's member over 16 MiB", "huge.zip", [{ name: "HUGE.DSK", data: ld4Disk, spoil: bigClaim }],
    "HUGE.DSK in the archive is larger than 16 MiB, more than any disk image holds"],
  // 64 MiB of zeros that claim to be 1,000 bytes: stopped past 1,000.
  ["a zip bomb", "bomb.zip", [{ name: "BOMB.DSK", data: Buffer.alloc(64 << 20), spoil: (f) => { f.size = 1000; } }],
    "BOMB.DSK in the archive does not inflate to the size that the archive records: the archive is damaged"],
  ["a zip inside the zip", "outer.zip", [{ name: "INNER.ZIP", data: zipFile([{ name: "LD4.DSK", data: ld4Disk }]) }],
    "INNER.ZIP in the archive is itself a zip archive, which VANTO does not open: unpack it first"],
].map(([name, file, members, sentence]) => [name, writeZip(file, members), `No ROM image was made from ${file}: ${sentence}.`]);
{
  const zip64 = zipFile([{ name: "LD4.DSK", data: ld4Disk }]);
  zip64.writeUInt16LE(0xffff, zip64.length - 12);
  zipRefusals.push(["a ZIP64 archive", writeDisk("big64.zip", zip64),
    "No ROM image was made from big64.zip: a ZIP64 archive, which VANTO does not read (it reads zip archives up to 4 GB with up to 65,535 entries)."]);
  // One member named by 100 entries of the directory, as zip bombs do:
  // refused at once, rather than read a hundred times.
  const one = zipFile([{ name: "LD4.DSK", data: ld4Disk, stored: true }]);
  const endAt = one.length - 22, directoryAt = one.readUInt32LE(endAt + 16);
  const entry = one.subarray(directoryAt, endAt);
  const bomb = Buffer.concat([one.subarray(0, endAt), ...Array(99).fill(entry), one.subarray(endAt)]);
  bomb.writeUInt16LE(100, bomb.length - 14);
  bomb.writeUInt16LE(100, bomb.length - 12);
  bomb.writeUInt32LE(entry.length * 100, bomb.length - 10);
  zipRefusals.push(["a member named by 100 entries", writeDisk("overlap.zip", bomb),
    "No ROM image was made from overlap.zip: a damaged zip archive: its entries share bytes, as a zip bomb's do."]);
  const split = zipFile([{ name: "LD4.DSK", data: ld4Disk }]);
  split.writeUInt16LE(1, split.length - 18);
  zipRefusals.push(["a part of a split archive", writeDisk("set.z02", split),
    "No ROM image was made from set.z02: one part of a zip archive split over several files, which VANTO does not read: join the parts into one archive first."]);
}

// --- The engine. ---
// Hooks of the test's own, run in the page once it has loaded, the page
// unchanged: a read can be held until the test lets it go, or made to fail
// as a failing disk does; a count of the results the page has shown tells
// when the next one is there; the page's errors are kept (WebKit reports no
// console messages under automation), and the URLs its policy blocked
// (what a WebAssembly module's start is refused as is no URL).
function pageHooks() {
  window.__errors = [];
  window.__blocked = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    if (/^[a-z-]+:/.test(event.blockedURI)) window.__blocked.push(event.blockedURI);
  });
  window.addEventListener("error", (event) => window.__errors.push(`${event.message}`));
  window.addEventListener("unhandledrejection", (event) => window.__errors.push(`unhandled: ${event.reason}`));
  // The page reads a file a slice at a time: each slice's read can be held,
  // and every one after the first fails while reads fail.
  const arrayBuffer = Blob.prototype.arrayBuffer;
  let pieces = 0;
  window.__reads = 0;
  Blob.prototype.arrayBuffer = async function () {
    window.__reads++;
    const held = window.__holdReads;
    if (held) await held;
    if (!window.__failReads) pieces = 0;
    else if (pieces++ > 0) throw new DOMException("the disk failed", "NotReadableError");
    return arrayBuffer.call(this);
  };
  window.__results = 0;
  new MutationObserver(() => {
    if (["built", "noted", "failed", "broken", "listed", "refused"].includes(document.body.dataset.state)) window.__results++;
  }).observe(document.body, { attributes: true, attributeFilter: ["data-state"] });
}

const engine = await launchEngine(engineName, {
  browser: options.browser, work, nodeModules: options["node-modules"],
  driver: options.driver, xvfb: options.xvfb,
}, pageHooks);
const pageUrl = pathToFileURL(options.page).href;

let failures = 0;
function check(name, condition, what) {
  if (!condition) {
    failures++;
    console.log(`FAIL ${name}: ${what}`);
  }
  return condition;
}

// --- What a person does on the page, and what it shows. ---
const results = () => engine.evaluate(() => window.__results);
// Each result comes within seconds (the 256 MiB file's within the time it
// names): a page that shows none fails its case at once, rather than
// holding the run until its timeout.
const resultWait = 20000;
// Waits for the page to show one more result than `before`.
// A script error in the page ends the wait at once.
async function nextResult(before, timeout = resultWait) {
  await engine.waitFor((n) => window.__results > n || window.__errors.length > 0, [before], timeout);
  const errors = await engine.evaluate(() => window.__errors.splice(0));
  if (errors.length > 0) throw new Error(`the page failed: ${errors.join("; ")}`);
  // The page makes the image's URL a task after the result shows; a timer
  // set now runs after that one.
  await engine.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

// Chooses a file through the page's own input, as it stands.
async function choose(file, timeout = resultWait) {
  const before = await results();
  await engine.chooseFile("#file", file);
  await nextResult(before, timeout);
}

// Drops files on the page, anywhere: here on its heading.
async function dropFiles(files) {
  const before = await results();
  const prevented = await engine.evaluate((files) => {
    const data = new DataTransfer();
    for (const { name, bytes } of files) data.items.add(new File([new Uint8Array(bytes)], name));
    const event = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
    document.querySelector("h1").dispatchEvent(event);
    return event.defaultPrevented;
  }, files.map(({ name, bytes }) => ({ name, bytes: [...bytes] })));
  await nextResult(before);
  return prevented;
}

const imageBytes = 14336;
// A page that offers no image fails here at once: the engines' click
// would wait for the link to show.
async function saveImage() {
  const offered = await engine.evaluate(() => {
    const link = document.getElementById("download");
    return link.href.startsWith("blob:") && link.offsetParent !== null;
  });
  if (!offered) {
    console.log("download: the page offers no TRS80.ROM");
    return null;
  }
  return engine.download("#download", "TRS80.ROM", imageBytes);
}

async function shown() {
  return engine.evaluate(() => ({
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
    // What the chooser names beside the result ("" when it would say that
    // no file is chosen).
    chosen: Array.from(document.getElementById("file").files, (file) => file.name).join(", "),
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
  check(test.name, result.chosen === (test.chosen ?? "MODELA.III"), `the chooser names ${JSON.stringify(result.chosen)}`);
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
  check(test.name, test.firstCell ? result.firstCell === test.firstCell
    : /of 252 bytes loaded, and the 4 fixed bytes at 0001H-0004H$/.test(result.firstCell),
  `page 0000H: ${result.firstCell}`);
}


// Chooses the file of a case, checks what the page shows, saves the image
// and compares it byte for byte.
async function runFileCase(test) {
  await choose(test.file, test.timeout);
  const result = await shown();
  checkResult({ chosen: path.basename(test.file), ...test }, result);
  check(test.name, result.source === `From ${path.basename(test.file)} (${sizeText(fs.statSync(test.file).size)}).`,
    `source ${JSON.stringify(result.source)}`);
  const saved = await saveImage();
  check(test.name, saved !== null && saved.equals(test.image), "the saved TRS80.ROM differs");
}

// What a click on the chooser does in the page before the browser shows its
// dialog; a plain event, which opens no dialog.
const openChooser = () => engine.evaluate(() => document.getElementById("file").dispatchEvent(new Event("click")));

// A read that fails part way (a failing disk, a file gone).
async function chooseUnreadable() {
  const file = writeInput("failing", Buffer.concat([loadBlock(0, pattern(256, 1)), Buffer.alloc(4 << 20, 0x05)]));
  await engine.evaluate(() => { window.__failReads = true; });
  const before = await results();
  await engine.chooseFile("#file", file);
  await nextResult(before, 60000);
  await engine.evaluate(() => { window.__failReads = false; });
}

// The list of a disk's files, as shown.
const shownFiles = () => engine.evaluate(() => ({
  shown: !document.getElementById("disk").hidden,
  heading: document.getElementById("disk-heading").textContent,
  note: document.getElementById("disk-note").textContent,
  files: Array.from(document.querySelectorAll("#files li"), (li) =>
    [li.querySelector("button").textContent, li.lastChild.textContent]),
}));

// Picks a file of the list shown, by its name.
async function pick(name) {
  const before = await results();
  await engine.evaluate((name) => Array.from(document.querySelectorAll("#files button"))
    .find((b) => b.textContent === name).click(), name);
  await nextResult(before);
}

// The element in focus, and whether its focus is drawn.
const focused = () => engine.evaluate(() => {
  const element = document.activeElement;
  const style = getComputedStyle(element);
  return { id: element?.id, outline: style.outlineStyle, width: parseFloat(style.outlineWidth) };
});

const screenshots = path.join(work, "screenshots");
fs.mkdirSync(screenshots, { recursive: true });
const axeSource = fs.readFileSync(path.join(options["node-modules"], "node_modules", "axe-core", "axe.min.js"), "utf8");

// The page with its policy changed so that the module may not start.
const brokenPage = path.join(work, "vanto-without-wasm.html");
{
  const text = fs.readFileSync(options.page, "utf8");
  const changed = text.replace(" 'wasm-unsafe-eval'", "");
  if (changed === text) throw new Error("no 'wasm-unsafe-eval' in the page's policy to take away");
  fs.writeFileSync(brokenPage, changed);
}
const brokenPageUrl = pathToFileURL(brokenPage).href;

// --- The cases. ---
// Each runs on a page opened afresh (`page`, or vanto.html; unless it says
// `samePage`), in the
// colour scheme and at the size it names (light, 800 by 600 unless said).
const scenarios = [];

// Files in a row on one page: choosing another starts over. Chromium
// refuses a tenth download from one page without a reload, so a page lasts
// five cases.
for (const [index, test] of fileCases.entries()) {
  scenarios.push({ name: test.name, samePage: index % 5 !== 0, run: () => runFileCase(test) });
}

scenarios.push({
  // The same file chosen again, changed on disk in between: a fresh read.
  name: "the same file chosen twice",
  async run(name) {
    const first = [[0x0000, pattern(256, 40)]], second = [[0x0100, pattern(256, 41)]];
    const file = writeInput("twice", Buffer.concat(first.map(([a, d]) => loadBlock(a, d))));
    await choose(file);
    checkResult({ name: `${name}, first`, ...imageOf(first) }, await shown());
    fs.writeFileSync(file, Buffer.concat(second.map(([a, d]) => loadBlock(a, d))));
    await openChooser();
    await choose(file);
    checkResult({ name: `${name}, second`, ...imageOf(second) }, await shown());
  },
}, {
  // Dropped files, on the page rather than the box: the first is taken,
  // and the page says so; the browser never opens the file in the page's
  // place.
  name: "files dropped on the page",
  async run(name) {
    const blocks = [[0x0000, pattern(256, 50)]];
    const one = Buffer.concat(blocks.map(([a, d]) => loadBlock(a, d)));
    const prevented = await dropFiles([{ name: "MODELA.III", bytes: one }, { name: "OTHER.CMD", bytes: Buffer.from([1]) }]);
    check(name, prevented, "the drop was left to the browser");
    const result = await shown();
    checkResult({ name, ...imageOf(blocks) }, result);
    check(name, result.source === "From MODELA.III (260 bytes). 2 files were dropped; only the first was read.",
      `source ${JSON.stringify(result.source)}`);
    const at = await engine.evaluate(() => location.href);
    check(name, at === pageUrl, `the page became ${at}`);
  },
}, {
  // The big file, with its progress shown, in fixed memory (where the
  // engine can tell its heap).
  name: "a 256 MiB file",
  async run(name) {
    const baseline = await engine.heapUsed();
    let peak = baseline;
    const sampler = baseline !== null && setInterval(async () => {
      peak = Math.max(peak, await engine.heapUsed().catch(() => 0));
    }, 25);
    await runFileCase({ name, file: bigFile, timeout: 180000, ...imageOf(bigBlocks) });
    if (sampler) clearInterval(sampler);
    if (baseline === null) return " (its JS heap is measured in Chromium only: that needs the DevTools Protocol)";
    const growth = (peak - baseline) / (1024 * 1024);
    check(name, growth < 32, `JS heap grew by ${growth.toFixed(1)} MiB while reading`);
    return ` (JS heap ${(baseline / 1048576).toFixed(1)} MiB, peak ${(peak / 1048576).toFixed(1)} MiB)`;
  },
}, {
  // An SCP file of the largest size read by offset: the module's memory
  // grows by its store of ranges, never by the file. Its tracks lie past
  // the first bytes that the store keeps from the pass through the file,
  // so that they are read as ranges (the footer of zeros is a hole in the
  // file on disk, written in no time).
  name: "a 100 MiB SCP in bounded memory",
  async run(name) {
    const file = writeDisk("L631HUGE.SCP", scpTracksFrom(scpHolding, 8 << 20));
    fs.truncateSync(file, 100 * 1024 * 1024);
    const moduleMemory = () => engine.evaluate(() => module.then((vanto) => vanto.memory.buffer.byteLength));
    const baseline = await moduleMemory();
    const readsBefore = await engine.evaluate(() => window.__reads);
    await choose(file);
    const result = await shown();
    // The pass reads the file in slices of 1 MiB; every read past them is a
    // range the module asked for.
    const ranges = (await engine.evaluate(() => window.__reads)) - readsBefore - 100;
    check(name, ranges >= 1 && ranges <= 4, `ranges read: ${ranges}`);
    checkResult({ name, note: "", chosen: path.basename(file), ...imageOf(modelaBlocks) }, result);
    check(name, result.source === `From L631HUGE.SCP (SCP flux, 2 revolutions, 96 tpi, 3 cylinders, one side), MODELA/III (${sizeText(modela.length)}).`,
      `source ${JSON.stringify(result.source)}`);
    const growth = ((await moduleMemory()) - baseline) / (1024 * 1024);
    check(name, growth <= 8, `the module's memory grew by ${growth.toFixed(1)} MiB`);
    return ` (the module's memory grew by ${growth.toFixed(1)} MiB, ranges read: ${ranges})`;
  },
}, {
  // A read that takes longer than a moment shows its progress, and hides
  // it with the result.
  name: "a slow read shows its progress",
  async run(name) {
    await engine.evaluate(() => {
      window.__holdReads = new Promise((resolve) => { window.__releaseReads = resolve; });
    });
    const before = await results();
    const file = fileCases[0].file;
    await engine.chooseFile("#file", file);
    await engine.waitFor(() => !document.getElementById("reading").hidden, [], 10000).catch(() => null);
    const progress = await engine.evaluate(() => ({
      shown: !document.getElementById("reading").hidden,
      text: document.getElementById("reading").textContent.replace(/\s+/g, " ").trim(),
      max: document.getElementById("progress").max,
    }));
    check(name, progress.shown, "no progress was shown");
    check(name, progress.text.startsWith("Reading MODELA.III:"), `progress says ${JSON.stringify(progress.text)}`);
    check(name, progress.max === fs.statSync(file).size, `progress of ${progress.max}`);
    await engine.evaluate(() => { window.__releaseReads(); window.__holdReads = null; });
    await nextResult(before);
    check(name, await engine.evaluate(() => document.getElementById("reading").hidden), "the progress stayed");
  },
}, {
  // The read failure, and no image.
  name: "a file that cannot be read",
  async run(name) {
    await chooseUnreadable();
    const result = await shown();
    check(name, result.report === readFailureReport, `report ${JSON.stringify(result.report)}`);
    check(name, !result.built && !result.href.startsWith("blob:"), "an image was offered");
    check(name, result.status === "MODELA.III could not be read: no ROM image was made.", `status ${result.status}`);
  },
}, {
  // Keyboard alone: Tab reaches the chooser, and after a result the Save
  // link, each with its focus in sight; the result is told to screen
  // readers.
  name: "keyboard",
  async run(name) {
    await engine.press("Tab");
    let focus = await focused();
    check(name, focus.id === "file", `Tab reached ${focus.id}`);
    check(name, focus.outline !== "none" && focus.width > 0, `the chooser's focus is not shown (${focus.outline})`);
    await choose(fileCases[0].file);
    await engine.focus("#file");
    await engine.press("Tab");
    focus = await focused();
    check(name, focus.id === "download", `Tab from the chooser reached ${focus.id}`);
    check(name, focus.outline !== "none" && focus.width > 0, `the link's focus is not shown (${focus.outline})`);
    const live = await engine.evaluate(() => {
      const status = document.getElementById("status");
      return { role: status.getAttribute("role"), live: status.getAttribute("aria-live"), text: status.textContent };
    });
    check(name, live.role === "status" && live.live === "polite", "the result is in no live region");
    check(name, live.text.startsWith("TRS80.ROM built from MODELA.III."), `announced ${JSON.stringify(live.text)}`);
    const labelled = await engine.evaluate(() => document.getElementById("file").labels.length > 0 && document.documentElement.lang === "en");
    check(name, labelled, "the chooser has no label, or the page no language");
    // A disk's list of files: Tab from the chooser reaches its first file,
    // with its focus in sight, and Enter builds from it.
    await choose(utilityDisk);
    await engine.focus("#file");
    await engine.press("Tab");
    focus = await focused();
    const onFile = await engine.evaluate(() => document.activeElement.closest("#files") !== null &&
      document.activeElement.textContent);
    const firstFile = utilityListing()[0][0];
    check(name, onFile === firstFile, `Tab from the chooser reached ${focus.id || onFile}`);
    check(name, focus.outline !== "none" && focus.width > 0, `the file's focus is not shown (${focus.outline})`);
    const before = await results();
    await engine.press("Enter");
    await nextResult(before);
    const status = (await shown()).status;
    check(name, status.startsWith(`TRS80.ROM built from ${firstFile} on utility.dsk.`), `Enter gave ${JSON.stringify(status)}`);
    // An archive's list too: Tab, Tab, Enter builds from its second member.
    await choose(severalZip);
    await engine.focus("#file");
    await engine.press("Tab");
    await engine.press("Tab");
    const second = await engine.evaluate(() => document.activeElement.textContent);
    check(name, second === "DISKS/LD4-631.DSK", `the second Tab reached ${JSON.stringify(second)}`);
    const picked = await results();
    await engine.press("Enter");
    await nextResult(picked);
    const fromDisk = (await shown()).status;
    check(name, fromDisk === "TRS80.ROM built from MODELA/III on DISKS/LD4-631.DSK in set.zip.", `Enter gave ${JSON.stringify(fromDisk)}`);
  },
}, {
  // Beside a result the chooser names the file it came from, never "no
  // file chosen": after a choice, a drop, a failed read, and a choice
  // begun and cancelled.
  name: "the chooser names the file on show",
  async run(name) {
    const chosen = () => engine.evaluate(() => Array.from(document.getElementById("file").files, (file) => file.name).join(", "));
    await choose(fileCases[0].file);
    check(name, (await chosen()) === "MODELA.III", `after a choice it names ${JSON.stringify(await chosen())}`);
    await openChooser();
    await engine.evaluate(() => document.getElementById("file").dispatchEvent(new Event("cancel")));
    check(name, (await chosen()) === "MODELA.III", `after a cancelled choice it names ${JSON.stringify(await chosen())}`);
    await dropFiles([{ name: "DROPPED.CMD", bytes: loadBlock(0, pattern(16, 60)) }]);
    check(name, (await chosen()) === "DROPPED.CMD", `after a drop it names ${JSON.stringify(await chosen())}`);
    await chooseUnreadable();
    check(name, (await chosen()) === "MODELA.III", `after a failed read it names ${JSON.stringify(await chosen())}`);
  },
}, {
  // A page whose policy keeps the module from starting (here the page
  // with 'wasm-unsafe-eval' taken from it) says so at once, and again for
  // a file chosen, instead of reading for ever.
  name: "a module that cannot start",
  page: brokenPageUrl,
  async run(name) {
    const state = () => engine.evaluate(() => ({
      state: document.body.dataset.state,
      status: document.getElementById("status").textContent,
      result: !document.getElementById("result").hidden,
      reading: !document.getElementById("reading").hidden,
    }));
    const why = "the browser did not let the page start its WebAssembly module (";
    await engine.waitFor(() => document.body.dataset.state === "broken", [], 10000).catch(() => null);
    let shownNow = await state();
    check(name, shownNow.state === "broken", `state ${shownNow.state} at the start`);
    check(name, shownNow.status.startsWith(`This page cannot make TRS80.ROM here: ${why}`), `status at the start ${JSON.stringify(shownNow.status)}`);
    await choose(fileCases[0].file, 10000);
    shownNow = await state();
    check(name, shownNow.state === "broken", `state ${shownNow.state} after a choice`);
    check(name, shownNow.status.startsWith(`MODELA.III was not read: ${why}`), `status after a choice ${JSON.stringify(shownNow.status)}`);
    check(name, !shownNow.result && !shownNow.reading, "a result or the progress is on show");
  },
});

// Disks holding MODELA/III build from it at once, and say which disk and
// file.
for (const test of diskCases) {
  scenarios.push({
    name: test.name,
    async run(name) {
      await choose(test.file);
      const result = await shown();
      const disk = path.basename(test.file);
      checkResult({ name, note: test.note, chosen: disk, ...imageOf(modelaBlocks) }, result);
      check(name, result.source === `From ${disk} (${test.container}), MODELA/III (${sizeText(modela.length)}).`,
        `source ${JSON.stringify(result.source)}`);
      const noted = test.note ? ` ${notePrefix}${test.note}.` : "";
      check(name, result.status === `TRS80.ROM built from MODELA/III on ${disk}.${noted}`,
        `status ${JSON.stringify(result.status)}`);
      const saved = await saveImage();
      check(name, saved !== null && saved.equals(imageOf(modelaBlocks).image), "the saved TRS80.ROM differs");
    },
  });
}
// The files of a real disk as its notice lists them, in its section.
function noticeListing(disk) {
  const notice = fs.readFileSync(path.join(disksDir, "NOTICE.md"), "utf8");
  return notice.split(/^## /m).find((section) => section.startsWith(disk)).split("\n")
    .map((line) => /^\| ([A-Z0-9]+\/[A-Z0-9]+) \| (\d+) \|/.exec(line)).filter(Boolean)
    .map(([, file, bytes]) => [file, sizeText(+bytes)]);
}
const utilityListing = () => noticeListing("utility.dsk");
scenarios.push({
  // A DMK that other tools made.
  name: "L631BIN.DSK lists as its notice says",
  async run(name) {
    const notice = noticeListing("L631BIN.DSK");
    await choose(path.join(disksDir, "L631BIN.DSK"));
    const listed = await shownFiles();
    const result = await shown();
    check(name, notice.length === 63 && JSON.stringify(listed.files) === JSON.stringify(notice),
      `files ${JSON.stringify(listed.files)}`);
    check(name, result.source === "From L631BIN.DSK (DMK, 80 cylinders, two sides).", `source ${JSON.stringify(result.source)}`);
  },
});
scenarios.push({
  name: "utility.dsk lists as its notice says and builds from the one picked",
  async run(name) {
    const notice = utilityListing();
    await choose(utilityDisk);
    const listed = await shownFiles();
    const first = await shown();
    check(name, first.state === "listed", `state ${first.state}`);
    check(name, listed.shown && listed.heading === "Files on utility.dsk" &&
      listed.note === "Choose the one to build TRS80.ROM from:", `heading and note ${listed.heading}; ${listed.note}`);
    check(name, first.status === `utility.dsk holds no MODELA/III, and ${notice.length} files.`, `status ${JSON.stringify(first.status)}`);
    check(name, first.chosen === "utility.dsk", `the chooser names ${JSON.stringify(first.chosen)}`);
    check(name, notice.length === 37 && JSON.stringify(listed.files) === JSON.stringify(notice),
      `files ${JSON.stringify(listed.files)}`);
    await pick("CD/CMD");
    const result = await shown();
    check(name, result.state === "noted" && result.status.startsWith("TRS80.ROM built from CD/CMD on utility.dsk."),
      `status ${JSON.stringify(result.status)}`);
    // The note names the file the image came from.
    const cdNote = filled("note_nothing_placed", { input: "CD/CMD", blocks: "", range: "", were: "" });
    check(name, result.note.startsWith(`Note: ${cdNote.slice(0, cdNote.indexOf("; ") + 2)}`), `note ${JSON.stringify(result.note)}`);
    check(name, /^From utility\.dsk \(JV3, \d+ cylinders, (one side|two sides)\), CD\/CMD \([\d,]+ bytes\)\.$/.test(result.source),
      `source ${JSON.stringify(result.source)}`);
    check(name, (await shownFiles()).files.length === notice.length, "the list went away");
  },
});
// A file that is no disk image by its structure is a load module, whatever
// its first bytes, and the note names it.
scenarios.push({
  name: "a file of zeros is read as a load module",
  async run(name) {
    const file = writeDisk("blank.dsk", Buffer.alloc(4096));
    await choose(file);
    const result = await shown();
    check(name, result.state === "noted", `state ${result.state}`);
    check(name, result.note === `Note: ${filled("note_nothing_read", { input: "blank.dsk" })}.`,
      `note ${JSON.stringify(result.note)}`);
    check(name, result.source === "From blank.dsk (4,096 bytes).", `source ${JSON.stringify(result.source)}`);
  },
});
// Zip archives of one file build from it at once.
for (const test of zipCases) {
  scenarios.push({
    name: test.name,
    async run(name) {
      await choose(test.file);
      const result = await shown();
      checkResult({ name, note: "", chosen: path.basename(test.file), ...imageOf(test.blocks) }, result);
      check(name, result.source === test.source, `source ${JSON.stringify(result.source)}`);
      check(name, result.status === test.status, `status ${JSON.stringify(result.status)}`);
      const saved = await saveImage();
      check(name, saved !== null && saved.equals(imageOf(test.blocks).image), "the saved TRS80.ROM differs");
    },
  });
}
scenarios.push({
  name: "a zip of several files lists them, each with what it is",
  async run(name) {
    await choose(severalZip);
    const listed = await shownFiles();
    const first = await shown();
    check(name, first.state === "listed", `state ${first.state}`);
    check(name, listed.heading === "Files in set.zip", `heading ${listed.heading}`);
    check(name, first.status === "set.zip holds 4 files.", `status ${JSON.stringify(first.status)}`);
    check(name, JSON.stringify(listed.files) === JSON.stringify(severalListed), `files ${JSON.stringify(listed.files)}`);
    await pick("MODELA.III");
    checkResult({ name, note: "", chosen: "set.zip", ...imageOf(modelaBlocks) }, await shown());
    await pick("SECRET.DSK");
    const secret = await shown();
    check(name, secret.state === "refused" &&
      secret.status === "No ROM image was made from set.zip: SECRET.DSK in the archive is encrypted, which VANTO does not read.",
    `status ${JSON.stringify(secret.status)}`);
    await pick("DISKS/LD4-631.DSK");
    const result = await shown();
    checkResult({ name, note: "", chosen: "set.zip", ...imageOf(modelaBlocks) }, result);
    check(name, result.source === `From set.zip, DISKS/LD4-631.DSK (DMK, 6 cylinders, two sides), MODELA/III (${sizeText(modela.length)}).`,
      `source ${JSON.stringify(result.source)}`);
  },
}, {
  // A file chosen while the one before is still being read: the later
  // choice's result shows, and stays once the earlier read goes on.
  name: "a second file chosen during a read shows the second's result",
  async run(name) {
    for (const firstFile of [diskCases[1].file, zipCases[0].file, fileCases[0].file]) {
      await engine.evaluate(() => {
        window.__holdReads = new Promise((resolve) => { window.__releaseReads = resolve; });
      });
      await engine.chooseFile("#file", firstFile);
      await engine.evaluate(() => { window.__holdReads = null; });
      const second = fileCases.find((c) => c.name === "a block across 3800H");
      await choose(second.file);
      await engine.evaluate(() => window.__releaseReads());
      await new Promise((resolve) => setTimeout(resolve, 500));
      const result = await shown();
      checkResult({ ...second, name: `${name} (${path.basename(firstFile)} first)` }, result);
    }
  },
});
for (const [name, file, sentence] of zipRefusals) refusals.push([name, file, sentence]);
// Disks that cannot be used: one sentence, no report and no image.
for (const [name, file, sentence] of refusals) {
  scenarios.push({
    name,
    async run() {
      await choose(file);
      const result = await shown();
      check(name, result.state === "refused", `state ${result.state}`);
      check(name, result.status === sentence, `status ${JSON.stringify(result.status)}`);
      check(name, result.chosen === path.basename(file), `the chooser names ${JSON.stringify(result.chosen)}`);
      check(name, !result.built && !result.href.startsWith("blob:"), "an image was offered");
      check(name, await engine.evaluate(() => document.getElementById("problem").textContent === document.getElementById("status").textContent &&
        document.getElementById("report").hidden), "the sentence is not shown, or a report is");
    },
  });
}

// The states a disk image leads to, for axe-core and the narrow screens.
const diskStates = [
  ["disk-built", async () => choose(diskCases[0].file)],
  ["disk-listed", async () => choose(utilityDisk)],
  ["zip-listed", async () => choose(severalZip)],
  ["disk-refused", async () => choose(cpmDisk)],
];

// Every state of the page, checked by axe-core (injected through the
// driver, which the page's content security policy does not govern) and
// shot, in both colour schemes.
const pageStates = [
  ["start", async () => {}],
  ["broken", async () => engine.waitFor(() => document.body.dataset.state === "broken", [], 10000), brokenPageUrl],
  ["built", async () => choose(fileCases[0].file)],
  ["failed", chooseUnreadable],
  ["empty-image", async () => choose(fileCases.find((c) => c.name === "a program at 5200H").file)],
  ...diskStates,
];
for (const scheme of ["light", "dark"]) {
  for (const [state, reach, page] of pageStates) {
    scenarios.push({
      name: `axe-core, ${state}, ${scheme}`, scheme, viewport: [800, 900], page,
      async run(name) {
        await reach();
        const dark = await engine.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches);
        check(name, dark === (scheme === "dark"), `the page is not in the ${scheme} scheme`);
        await engine.evaluate(new Function(axeSource));
        const violations = await engine.evaluate(async () =>
          (await window.axe.run(document)).violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`));
        check(name, violations.length === 0, violations.join("; "));
        await engine.screenshot(path.join(screenshots, `${engineName}-${state}-${scheme}.png`));
      },
    });
  }
}

// Where a line of the page breaks inside MODELA/III (the name is one word
// to the reader): the text around each such break. With `widths`, the
// page's body is laid out at each of them in turn (CSS pixels), since
// where a line breaks shifts with every few pixels of width.
function brokenNames(widths = [null]) {
  const broken = new Set();
  for (const width of widths) {
    document.body.style.width = width ? `${width}px` : "";
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let at = node.data.indexOf("MODELA/III"); at >= 0; at = node.data.indexOf("MODELA/III", at + 1)) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + "MODELA/III".length);
        const lines = new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top)));
        if (lines.size > 1) broken.add(`${width ?? innerWidth} px: ${node.data.slice(Math.max(0, at - 20), at + 20).replace(/\s+/g, " ").trim()}`);
      }
    }
  }
  document.body.style.width = "";
  return [...broken];
}

// A phone's and a desktop's width, a result, a read failure and each
// disk's state on show (a refusal that names MODELA/III too): nothing
// wider than the window, and no line broken inside MODELA/III, at the
// phone's width or any narrower one down to 280 pixels.
const narrowStates = [["built", () => choose(fileCases[0].file)], ["failed", chooseUnreadable], ...diskStates,
  ["disk-refused-crc", () => choose(refusals[1][1])]];
for (const [label, width, height] of [["phone", 390, 844], ["small phone", 320, 568], ["desktop", 1280, 900]]) {
  scenarios.push({
    name: `${label} width`, viewport: [width, height],
    async run(name) {
      for (const [state, reach] of narrowStates) {
        await reach();
        await engine.screenshot(path.join(screenshots, `${engineName}-${label.replace(" ", "-")}-${state}.png`));
        const overflows = await engine.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        check(name, !overflows, `the page is wider than the window (${state})`);
        const widths = width < 800 ? Array.from({ length: (width - 280) / 2 + 1 }, (_, i) => 280 + 2 * i) : [null];
        const broken = await engine.evaluate(brokenNames, widths);
        check(name, broken.length === 0,
          `lines break inside MODELA/III (${state}), ${broken.length} times: ${broken.slice(0, 4).join(" | ")}`);
      }
    },
  });
}

// --- Running them. ---
let scheme = "light";
let viewport = null;
const only = new RegExp(options.only ?? "");
let previous = null;
let stuck = false;
// A page that shows no result in three cases in a row is broken: the cases
// left fail unrun rather than each waiting its time.
let timeoutsInARow = 0;
for (const [index, scenario] of scenarios.entries()) {
  if (!only.test(scenario.name)) continue;
  if (timeoutsInARow >= 3) {
    check(scenario.name, false, "not run: the page showed no result in the three cases before");
    console.log(`FAIL ${engineName}: ${scenario.name}`);
    continue;
  }
  // A case that goes on from the one before it needs that one run first.
  const fresh = !scenario.samePage || previous !== index - 1;
  previous = index;
  const before = failures;
  let extra = "";
  try {
    const wanted = scenario.viewport ?? [800, 600];
    if ((scenario.scheme ?? "light") !== scheme) {
      scheme = scenario.scheme ?? "light";
      await engine.setScheme(scheme);
      viewport = null;
    }
    if (String(wanted) !== String(viewport)) {
      viewport = wanted;
      await engine.setViewport(...wanted);
    }
    if (fresh || stuck) await engine.open(scenario.page ?? pageUrl);
    stuck = false;
    // A case that hangs fails within its time, and the next one starts on
    // a page of its own.
    let timer;
    const limit = scenario.name === "a 256 MiB file" ? 240000 : 90000;
    const timedOut = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`the case took more than ${limit / 1000} s`)), limit);
    });
    try {
      extra = (await Promise.race([scenario.run(scenario.name), timedOut])) ?? "";
    } finally {
      clearTimeout(timer);
    }
    timeoutsInARow = 0;
  } catch (error) {
    stuck = true;
    timeoutsInARow = /timed out|took more than/.test(error.message) ? timeoutsInARow + 1 : 0;
    check(scenario.name, false, error.stack);
  }
  console.log(`${failures === before ? "ok  " : "FAIL"} ${engineName}: ${scenario.name}${extra}`);
}

const requests = await engine.requests();
const foreign = requests.filter((url) => ![pageUrl, brokenPageUrl].includes(url) && !url.startsWith("blob:") && !url.startsWith("data:"));
check("network", foreign.length === 0, `requests made: ${foreign.join(" ")}`);
await engine.close();
check("page errors", engine.errors.length === 0, engine.errors.join("; "));
const pageSize = fs.statSync(options.page).size;
check("size", pageSize <= 56 * 1024, `vanto.html is ${pageSize} bytes`);
console.log(`vanto.html: ${pageSize} bytes; ${requests.length} requests seen, all the page's own`);
console.log(`${engineName}: ${failures} failures; screenshots in ${screenshots}`);
process.exit(failures === 0 ? 0 : 1);
