// The regions of the catalogue: their Natural Earth admin-1 features, their
// boxes and the tiles that cover them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readJson } from './inputs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PADDING = 0.05;

// id, Russian name, district and admin-1 ISO codes of every row, in display order.
export function regionList() {
  return JSON.parse(fs.readFileSync(path.join(here, '..', 'regions.json'), 'utf8'));
}

export function adminFeatures(geojsonFile) {
  const byIso = new Map();
  for (const f of readJson(geojsonFile).features) byIso.set(f.properties.iso_3166_2, f);
  return byIso;
}

function* positions(geometry) {
  const walk = function* (c) {
    if (typeof c[0] === 'number') yield c;
    else for (const x of c) yield* walk(x);
  };
  yield* walk(geometry.coordinates);
}

const round4 = (v) => Math.round(v * 1e4) / 1e4;

// The catalogue box: every vertex of the region's features, padded on every
// side, four decimals. A region split at the antimeridian keeps its raw
// -180..180 span, as the catalogue states it.
export function catalogueBounds(region, byIso) {
  let w = Infinity, s = Infinity, e = -Infinity, n = -Infinity;
  for (const iso of region.features) {
    const f = byIso.get(iso);
    if (!f) throw new Error(`${region.id}: no admin-1 feature ${iso}`);
    for (const [x, y] of positions(f.geometry)) {
      w = Math.min(w, x); e = Math.max(e, x); s = Math.min(s, y); n = Math.max(n, y);
    }
  }
  return [round4(w - PADDING), round4(s - PADDING), round4(e + PADDING), round4(n + PADDING)];
}

// The boxes the region's tiles must cover: one box, or two for a region whose
// parts meet at the antimeridian (its far-west part continues east of 180).
export function coverBoxes(region, byIso) {
  const [w, s, e, n] = catalogueBounds(region, byIso);
  if (w > -180 || e < 180) return [[w, s, e, n]];
  let west = Infinity, east = -Infinity;
  for (const iso of region.features) {
    for (const [x] of positions(byIso.get(iso).geometry)) {
      const shifted = x < 0 ? x + 360 : x;
      west = Math.min(west, shifted); east = Math.max(east, shifted);
    }
  }
  west = round4(west - PADDING); east = round4(east + PADDING - 360);
  return [[west, s, 180, n], [-180, s, east, n]];
}

export function tileBox(z, x, y) {
  const n = 2 ** z;
  const lat = (row) => (Math.atan(Math.sinh(Math.PI * (1 - (2 * row) / n))) * 180) / Math.PI;
  return [(x / n) * 360 - 180, lat(y + 1), ((x + 1) / n) * 360 - 180, lat(y)];
}

// Tiles of zoom z whose box overlaps the given box strictly (touching edges do not count).
export function tilesCovering(box, z) {
  const [w, s, e, n] = box;
  const count = 2 ** z;
  const col = (lon) => Math.floor(((lon + 180) / 360) * count);
  const row = (lat) => {
    const r = (lat * Math.PI) / 180;
    return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * count);
  };
  const clampLat = (v) => Math.max(-85.0511, Math.min(85.0511, v));
  const x0 = Math.max(0, col(w)), x1 = Math.min(count - 1, col(e));
  const y0 = Math.max(0, row(clampLat(n))), y1 = Math.min(count - 1, row(clampLat(s)));
  const out = [];
  for (let x = x0; x <= x1; ++x) {
    for (let y = y0; y <= y1; ++y) {
      const [tw, ts, te, tn] = tileBox(z, x, y);
      if (te > w && e > tw && n > ts && s < tn) out.push([z, x, y]);
    }
  }
  return out;
}
