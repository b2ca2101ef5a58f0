// Polygons written as an ESRI shapefile (.shp, .shx, .dbf), the form in which
// tilemaker takes geometry that is not in the OpenStreetMap extract.
import fs from 'node:fs';

function header(fileBytes, box) {
  const h = Buffer.alloc(100);
  h.writeInt32BE(9994, 0);
  h.writeInt32BE(fileBytes / 2, 24);
  h.writeInt32LE(1000, 28);
  h.writeInt32LE(5, 32);
  box.forEach((v, i) => h.writeDoubleLE(v, 36 + 8 * i));
  return h;
}

function boxOf(rings) {
  let w = Infinity,
    s = Infinity,
    e = -Infinity,
    n = -Infinity;
  for (const r of rings)
    for (const [x, y] of r) {
      w = Math.min(w, x);
      e = Math.max(e, x);
      s = Math.min(s, y);
      n = Math.max(n, y);
    }
  return [w, s, e, n];
}

// fields: [{ name, type: 'C' | 'N', size }]; rows: one object per polygon.
function dbf(fields, rows) {
  const recordSize = 1 + fields.reduce((n, f) => n + f.size, 0);
  const headerSize = 32 + 32 * fields.length + 1;
  const out = Buffer.alloc(headerSize + recordSize * rows.length + 1, 0x20);
  out.fill(0, 0, headerSize);
  out.writeUInt8(3, 0);
  out.writeUInt8(126, 1);
  out.writeUInt8(1, 2);
  out.writeUInt8(1, 3);
  out.writeUInt32LE(rows.length, 4);
  out.writeUInt16LE(headerSize, 8);
  out.writeUInt16LE(recordSize, 10);
  fields.forEach((f, i) => {
    const at = 32 + 32 * i;
    out.write(f.name, at, 10, 'latin1');
    out.write(f.type, at + 11, 1, 'latin1');
    out.writeUInt8(f.size, at + 16);
  });
  out.writeUInt8(0x0d, headerSize - 1);
  rows.forEach((row, r) => {
    let at = headerSize + recordSize * r + 1;
    for (const f of fields) {
      const text = String(row[f.name] ?? '');
      const cell = f.type === 'N' ? text.padStart(f.size) : text.padEnd(f.size);
      out.write(cell.slice(0, f.size), at, f.size, 'latin1');
      at += f.size;
    }
  });
  out.writeUInt8(0x1a, out.length - 1);
  return out;
}

// polygons: lists of rings ([x, y] points, first point repeated last).
export function writePolygons(base, polygons, fields, rows) {
  const records = polygons.map((rings) => {
    const points = rings.reduce((n, r) => n + r.length, 0);
    const content = Buffer.alloc(44 + 4 * rings.length + 16 * points);
    content.writeInt32LE(5, 0);
    boxOf(rings).forEach((v, i) => content.writeDoubleLE(v, 4 + 8 * i));
    content.writeInt32LE(rings.length, 36);
    content.writeInt32LE(points, 40);
    let start = 0,
      at = 44 + 4 * rings.length;
    rings.forEach((r, i) => {
      content.writeInt32LE(start, 44 + 4 * i);
      start += r.length;
      for (const [x, y] of r) {
        content.writeDoubleLE(x, at);
        content.writeDoubleLE(y, at + 8);
        at += 16;
      }
    });
    return content;
  });
  const all = polygons.flat();
  const box = all.length ? boxOf(all) : [0, 0, 0, 0];
  const shpBytes = 100 + records.reduce((n, c) => n + 8 + c.length, 0);
  const shp = [header(shpBytes, box)],
    shx = [header(100 + 8 * records.length, box)];
  let offset = 100;
  records.forEach((c, i) => {
    const head = Buffer.alloc(8);
    head.writeInt32BE(i + 1, 0);
    head.writeInt32BE(c.length / 2, 4);
    shp.push(head, c);
    const index = Buffer.alloc(8);
    index.writeInt32BE(offset / 2, 0);
    index.writeInt32BE(c.length / 2, 4);
    shx.push(index);
    offset += 8 + c.length;
  });
  fs.writeFileSync(`${base}.shp`, Buffer.concat(shp));
  fs.writeFileSync(`${base}.shx`, Buffer.concat(shx));
  fs.writeFileSync(`${base}.dbf`, dbf(fields, rows));
}
