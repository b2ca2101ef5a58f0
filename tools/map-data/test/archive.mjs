// Reading every tile of an archive through the pmtiles package and decoding it.
import fs from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { PMTiles } from 'pmtiles';
import { VectorTile } from '@mapbox/vector-tile';
import Pbf from 'pbf';

export function openArchive(file) {
  const buf = fs.readFileSync(file);
  const source = {
    getKey: () => file,
    getBytes: async (offset, length) => ({
      data: buf.buffer.slice(buf.byteOffset + offset, buf.byteOffset + offset + length),
    }),
  };
  return new PMTiles(source, undefined, async (b) => {
    const out = gunzipSync(new Uint8Array(b));
    return out.buffer.slice(out.byteOffset, out.byteOffset + out.byteLength);
  });
}

// Calls visit(z, x, y, VectorTile) for every tile the archive has.
export async function eachTile(archive, visit) {
  const h = await archive.getHeader();
  for (let z = h.minZoom; z <= h.maxZoom; ++z) {
    const n = 2 ** z;
    const col = (lon) => Math.min(n - 1, Math.max(0, Math.floor(((lon + 180) / 360) * n)));
    const row = (lat) => {
      const r = (Math.max(-85.0511, Math.min(85.0511, lat)) * Math.PI) / 180;
      return Math.min(n - 1, Math.max(0, Math.floor(((1 - Math.asinh(Math.tan(r)) / Math.PI) / 2) * n)));
    };
    for (let x = col(h.minLon); x <= col(h.maxLon); ++x) {
      for (let y = row(h.maxLat); y <= row(h.minLat); ++y) {
        const t = await archive.getZxy(z, x, y);
        if (t) visit(z, x, y, new VectorTile(new Pbf(new Uint8Array(t.data))));
      }
    }
  }
}
