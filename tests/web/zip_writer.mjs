// What the page's tests and its benchmark write of zip archives.
import zlib from "node:zlib";

// CRC-32 of zip, as a number.
export function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (crc & 1 ? 0xedb88320 : 0);
  }
  return ~crc >>> 0;
}

// Zip archives, written as zip writes them: a local header and the
// data of each member, the central directory, the end record. `spoil`
// changes the headers of a member as they are written; `tail` follows a
// deflated member's stream within its bytes (padding, a second stream).
export function zipFile(members) {
  const locals = [], centrals = [];
  let offset = 0;
  for (const { name, data, stored = false, flags = 0, spoil = () => {}, tail = Buffer.alloc(0) } of members) {
    const packed = stored ? data : Buffer.concat([zlib.deflateRawSync(data), tail]);
    const fields = { flags, method: stored ? 0 : 8, crc: crc32(data), packed: packed.length, size: data.length };
    spoil(fields);
    const nameBytes = Buffer.from(name, "latin1");
    const common = (header) => {
      header.writeUInt16LE(fields.flags, 0);
      header.writeUInt16LE(fields.method, 2);
      header.writeUInt32LE(fields.crc, 8);
      header.writeUInt32LE(fields.packed, 12);
      header.writeUInt32LE(fields.size, 16);
      header.writeUInt16LE(nameBytes.length, 20);
      return header;
    };
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4, 20, 0]), common(Buffer.alloc(24)), nameBytes, packed]);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    common(Buffer.alloc(24)).copy(central, 8);
    central.writeUInt32LE(offset, 42);
    centrals.push(Buffer.concat([central, nameBytes]));
    locals.push(local);
    offset += local.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
