// The big-file case's input: 256 MiB of load-module records, 256-byte
// load blocks sweeping the image again and again, so that the last sweep
// is what stays. Written once, before the engines' tests, which all read
// the same file; written in pieces, so that it never exists in memory
// whole, under a temporary name renamed into place once whole.
//   node big_input.mjs FILE
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const imageSize = 0x3800;
const blockSize = 256;
const recordSize = blockSize + 4;
const recordCount = Math.ceil((256 * 1024 * 1024) / recordSize);
const sweep = imageSize / blockSize;

function blockAt(index) {
  return { address: (index % sweep) * blockSize, data: Array(blockSize).fill((index * 31) & 0xff) };
}

// A load block (type 01H): its length counts the address's two bytes too.
function record({ address, data }) {
  return Buffer.from([1, (data.length + 2) & 0xff, address & 0xff, address >> 8, ...data]);
}

// The blocks that the image keeps, as [address, data]: the last sweep's.
export function bigInputBlocks() {
  const blocks = [];
  for (let index = recordCount - sweep; index < recordCount; index++) {
    const { address, data } = blockAt(index);
    blocks.push([address, data]);
  }
  return blocks;
}

export function writeBigInput(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = fs.openSync(part, "w");
  const piece = [];
  for (let index = 0; index < recordCount; index++) {
    piece.push(record(blockAt(index)));
    if (piece.length === 4096 || index === recordCount - 1) {
      fs.writeSync(out, Buffer.concat(piece));
      piece.length = 0;
    }
  }
  fs.closeSync(out);
  fs.renameSync(part, file);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  if (!process.argv[2]) throw new Error("usage: node big_input.mjs FILE");
  writeBigInput(process.argv[2]);
}
