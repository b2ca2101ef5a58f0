// Decoding of 8-bit RGBA, non-interlaced PNG images (what the icon sheets
// are), enough to compare icons by their pixels.
import fs from 'node:fs';
import { inflateSync } from 'node:zlib';

export function readPng(file) {
  const b = fs.readFileSync(file);
  let at = 8,
    width = 0,
    height = 0;
  const idat = [];
  while (at < b.length) {
    const length = b.readUInt32BE(at),
      type = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 6 || data[12] !== 0)
        throw new Error(`${file}: not 8-bit RGBA without interlace`);
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4,
    pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)],
      line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const left = i >= 4 ? pixels[y * stride + i - 4] : 0,
        up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const corner = i >= 4 && y > 0 ? pixels[(y - 1) * stride + i - 4] : 0;
      let v = line[i];
      if (filter === 1) v += left;
      else if (filter === 2) v += up;
      else if (filter === 3) v += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner,
          pa = Math.abs(p - left),
          pb = Math.abs(p - up),
          pc = Math.abs(p - corner);
        v += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + i] = v & 255;
    }
  }
  return { width, height, pixels };
}

// Mean colour of the clearly visible pixels of a box, and how many there are.
export function meanColour({ width, pixels }, { x, y, width: w, height: h }) {
  let r = 0,
    g = 0,
    b = 0,
    n = 0;
  for (let j = y; j < y + h; ++j) {
    for (let i = x; i < x + w; ++i) {
      const o = (j * width + i) * 4;
      if (pixels[o + 3] < 128) continue;
      r += pixels[o];
      g += pixels[o + 1];
      b += pixels[o + 2];
      ++n;
    }
  }
  return n ? { rgb: [r / n, g / n, b / n], n } : { rgb: null, n };
}
