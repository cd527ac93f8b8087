// Disk images for the page's tests, written here rather than kept: an
// LDOS-family directory laid out as LS-DOS lays one out (boot sector, GAT,
// HIT, a primary entry a file, each file in one run of granules), in a
// JV3 or a DMK double-density container.
const sectorSize = 256;

// The HIT's hash of an entry's 11-byte name and extension.
function nameHash(name11) {
  let h = 0;
  for (const byte of name11) {
    h ^= byte;
    h = ((h << 1) | (h >> 7)) & 0xff;
  }
  return h === 0 ? 1 : h;
}

function name11(name) {
  const [base, extension = ""] = name.split("/");
  return Buffer.from(base.padEnd(8) + extension.padEnd(3), "latin1");
}

// files: [{ name: "MODELA/III", content: Buffer }]
export function ldosDisk({ cylinders = 40, sides = 1, perTrack = 10, perGranule = 5,
  dense = false, directory = 17, files }) {
  const sectors = new Map();
  const key = (c, s, id) => `${c}/${s}/${id}`;
  for (let c = 0; c < cylinders; c++)
    for (let s = 0; s < sides; s++)
      for (let id = 0; id < perTrack; id++) sectors.set(key(c, s, id), Buffer.alloc(sectorSize, 0xe5));
  const logical = (c, l) => sectors.get(key(c, Math.floor(l / perTrack), l % perTrack));
  const gpc = (perTrack / perGranule) * sides;
  const used = new Array(cylinders * gpc).fill(false);
  for (let g = 0; g < gpc; g++) used[g] = used[directory * gpc + g] = true;
  const records = Math.min(32, perTrack * sides - 2);
  const entries = [];
  const hit = Buffer.alloc(sectorSize);
  files.forEach(({ name, content }, n) => {
    const granules = Math.max(1, Math.ceil(content.length / (perGranule * sectorSize)));
    let first = 0;
    while (used.slice(first, first + granules).some(Boolean)) first++;
    for (let g = first; g < first + granules; g++) used[g] = true;
    for (let at = 0, i = 0; at < content.length; at += sectorSize, i++) {
      const g = first + Math.floor(i / perGranule);
      content.copy(logical(Math.floor(g / gpc), (g % gpc) * perGranule + (i % perGranule)), 0, at,
        Math.min(at + sectorSize, content.length));
    }
    const entry = Buffer.alloc(32, 0xff);
    entry.fill(0, 0, 22);
    entry[0] = 0x10;
    entry[3] = content.length % 256;
    name11(name).copy(entry, 5);
    entry.writeUInt16LE(Math.ceil(content.length / 256), 20);
    entry[22] = Math.floor(first / gpc);
    entry[23] = ((first % gpc) << 5) | (granules - 1);
    const code = (Math.floor((n + 2) / records) << 5) | ((n + 2) % records);
    entries.push([code, entry]);
    hit[code] = nameHash(name11(name));
  });
  sectors.get(key(0, 0, 0)).set([0x00, 0xfe, directory]);
  const gat = Buffer.alloc(sectorSize, 0xff);
  const above = (0xff << gpc) & 0xff;
  for (let c = 0; c < cylinders; c++) {
    let bits = above;
    for (let g = 0; g < gpc; g++) if (used[c * gpc + g]) bits |= 1 << g;
    gat[c] = bits;
    gat[0x60 + c] = above;
  }
  gat[0xcb] = 0x62;
  gat[0xcc] = cylinders - 35;
  gat[0xcd] = (perTrack / perGranule - 1) | (sides === 2 ? 0x20 : 0) | (dense ? 0x40 : 0);
  gat.write("TESTDISK", 0xd0, "latin1");
  gat.copy(logical(directory, 0));
  hit.copy(logical(directory, 1));
  for (let l = 2; l < records + 2; l++) logical(directory, l).fill(0);
  for (const [code, entry] of entries) entry.copy(logical(directory, (code & 0x1f) + 2), code & 0xe0);
  return { sectors, cylinders, sides, perTrack, dense, directory };
}

// JV3: the headers, the write-protect byte, the data in header order.
export function jv3(disk) {
  const headers = Buffer.alloc(2901 * 3 + 1, 0xff);
  const data = [];
  let n = 0;
  for (const [where, bytes] of disk.sectors) {
    const [c, s, id] = where.split("/").map(Number);
    const mark = c === disk.directory ? (disk.dense ? 0x20 : 0x60) : 0;
    headers.set([c, id, (disk.dense ? 0x80 : 0) | mark | (s ? 0x10 : 0)], 3 * n++);
    data.push(bytes);
  }
  return Buffer.concat([headers, ...data]);
}

function crc16(crc, bytes) {
  for (const byte of bytes) {
    crc ^= byte << 8;
    for (let bit = 0; bit < 8; bit++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc;
}

// DMK, double density: a 16-byte header, then each track's pointers to its
// ID marks and its raw bytes. `damaged` ("c/s/id") gets a wrong data CRC.
export function dmk(disk, damaged = "") {
  const trackLength = 0x1900;
  const header = Buffer.alloc(16);
  header[1] = disk.cylinders;
  header.writeUInt16LE(trackLength, 2);
  header[4] = disk.sides === 1 ? 0x10 : 0;
  const tracks = [];
  for (let c = 0; c < disk.cylinders; c++)
    for (let s = 0; s < disk.sides; s++) {
      const track = Buffer.alloc(trackLength, 0x4e);
      track.fill(0, 0, 128);
      let at = 160;
      for (let id = 0; id < disk.perTrack; id++) {
        track.fill(0, at, at + 12);
        track.fill(0xa1, at + 12, at + 15);
        at += 15;
        track.writeUInt16LE(0x8000 | at, 2 * id);
        const idField = [0xfe, c, s, id, 1];
        track.set(idField, at);
        track.writeUInt16BE(crc16(0xcdb4, idField), at + 5);
        at += 7 + 22;
        track.fill(0, at, at + 12);
        track.fill(0xa1, at + 12, at + 15);
        at += 15;
        const field = Buffer.concat([Buffer.from([c === disk.directory ? 0xf8 : 0xfb]),
          disk.sectors.get(`${c}/${s}/${id}`)]);
        field.copy(track, at);
        const crc = crc16(0xcdb4, field) ^ (damaged === `${c}/${s}/${id}` ? 0x5a5a : 0);
        track.writeUInt16BE(crc, at + field.length);
        at += field.length + 2 + 24;
      }
      tracks.push(track);
    }
  return Buffer.concat([header, ...tracks]);
}
