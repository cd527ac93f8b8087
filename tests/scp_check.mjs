// Has the trs80-base package, a peer disk tool this project did not write,
// read SCP files and write every sector it finds as a JV3 image, for the
// core to list beside the image the SCP was made from.
//   node scp_check.mjs NODE_MODULES SCP JV3
import { readFileSync, writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import path from "node:path";

const [modules, input, output] = process.argv.slice(2);
const load = async (name) =>
  import(pathToFileURL(path.join(modules, "trs80-base", "dist", name)).href);
const scp = await load("ScpFloppyDisk.js");
const base = await load("FloppyDisk.js");
const disk = scp.decodeScpFloppyDisk(new Uint8Array(readFileSync(input)));
if (disk === undefined || disk.tracks.length === 0) {
  console.error(`trs80-base did not read ${input} as SCP`);
  process.exit(1);
}

// JV3: 2901 headers (track, sector, flags), a write-protect byte, then the
// data in header order.
const headers = new Uint8Array(2901 * 3).fill(0xff);
const data = [];
let count = 0;
const sizeCodes = { 256: 0, 128: 1, 1024: 2, 512: 3 };
for (const track of disk.tracks) {
  for (let id = 0; id < 256; id++) {
    const sector = disk.readSector(track.trackNumber, track.side, id);
    if (sector === undefined || count === 2901) continue;
    const double = sector.density === base.Density.DOUBLE;
    headers[3 * count] = track.trackNumber;
    headers[3 * count + 1] = id;
    headers[3 * count + 2] =
      (double ? 0x80 : 0) |
      (sector.deleted ? (double ? 0x20 : 0x60) : 0) |
      (track.side === base.Side.BACK ? 0x10 : 0) |
      (sector.crcError ? 0x08 : 0) |
      sizeCodes[sector.data.length];
    data.push(sector.data);
    count++;
  }
}
const parts = [headers, new Uint8Array([0xff]), ...data];
writeFileSync(output, Buffer.concat(parts.map((part) => Buffer.from(part))));
console.error(`${input}: ${count} sectors`);
