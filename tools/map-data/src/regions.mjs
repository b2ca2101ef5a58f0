// The regions of the catalogue: their Natural Earth admin-1 features, their
// boxes and the tiles that cover them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readJson } from './inputs.mjs';
import { BuildError } from './cli.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PADDING = 0.05;

// id, Russian name, district and admin-1 ISO codes of every row, in display order.
export function regionList() {
  return JSON.parse(fs.readFileSync(path.join(here, '..', 'regions.json'), 'utf8'));
}

const round4 = (v) => Math.round(v * 1e4) / 1e4;

// A file name and a URL path segment on every system.
const ROW_ID = /^[a-z0-9][a-z0-9_-]{0,63}$/;
const isBox = (b) =>
  Array.isArray(b) &&
  b.length === 4 &&
  b.every(Number.isFinite) &&
  b[0] < b[2] &&
  b[1] < b[3] &&
  b[1] >= -90 &&
  b[3] <= 90;

// Rows of an organisation's own (regions that are not the catalogue's, such
// as Monaco): a JSON list of { id, name, district, bounds } and optionally
// boxes (the parts a box across the antimeridian is tiled in, each within
// -180..180). A row the build cannot use is an error naming it.
export function readRows(file) {
  let rows;
  try {
    rows = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new BuildError(`${file}: ${e.code === 'ENOENT' ? 'no such file' : `not JSON (${e.message})`}`);
  }
  if (!Array.isArray(rows) || !rows.length) throw new BuildError(`${file}: not a list of rows`);
  const seen = new Set();
  rows.forEach((r, i) => {
    const what = `${file}: row ${i + 1}${typeof r?.id === 'string' ? ` (${r.id})` : ''}`;
    if (typeof r?.id !== 'string' || !ROW_ID.test(r.id)) {
      throw new BuildError(`${what}: the id must be 1 to 64 lower-case Latin letters, digits, "-" or "_"`);
    }
    if (seen.has(r.id)) throw new BuildError(`${what}: the id is given twice`);
    seen.add(r.id);
    for (const k of ['name', 'district']) {
      if (typeof r[k] !== 'string' || !r[k].trim()) throw new BuildError(`${what}: no ${k}`);
    }
    if (!isBox(r.bounds)) throw new BuildError(`${what}: bounds must be [west, south, east, north] in degrees`);
    if (
      r.boxes !== undefined &&
      !(Array.isArray(r.boxes) && r.boxes.length && r.boxes.every((b) => isBox(b) && b[0] >= -180 && b[2] <= 180))
    ) {
      throw new BuildError(`${what}: boxes must be a list of [west, south, east, north] within -180..180`);
    }
    if (r.boxes === undefined && crossesAntimeridian(r.bounds)) {
      const [w, s, e, n] = r.bounds;
      const sides =
        e > 180
          ? [
              [w, s, 180, n],
              [-180, s, e - 360, n],
            ]
          : [
              [w + 360, s, 180, n],
              [-180, s, e, n],
            ];
      throw new BuildError(
        `${what}: bounds cross the antimeridian; give the two sides as boxes too, ` +
          `"boxes": ${JSON.stringify(sides.map((b) => b.map(round4)))}`,
      );
    }
  });
  return rows;
}

// Bounds that run past 180 degrees east or west take in the far side of the
// antimeridian.
export const crossesAntimeridian = ([w, , e]) => w < -180 || e > 180;

// The bounds an archive's header states: a row across the antimeridian
// covers -180 to 180 (the two sides of its tiles, as a header can say no
// better), every other row its own box.
export const headerBounds = (bounds) => (crossesAntimeridian(bounds) ? [-180, bounds[1], 180, bounds[3]] : bounds);

// The row of the region list that maps_catalog_tool reads. A row across the
// antimeridian states its span as the header does and its two sides as
// `boxes`, by which the program tells where it has tiles; the catalogue's
// own rows keep the bounds it has always stated.
export function catalogueRow(row, bounds, boxes, maxzoom) {
  const entry = { id: row.id, name: row.name, district: row.district, bounds, maxzoom };
  if (!crossesAntimeridian(bounds)) return entry;
  return { ...entry, bounds: row.features ? bounds : headerBounds(bounds), boxes };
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

// The catalogue box: every vertex of the region's features, padded on every
// side, four decimals. A region split at the antimeridian keeps its raw
// -180..180 span, as the catalogue states it.
export function catalogueBounds(region, byIso) {
  let w = Infinity,
    s = Infinity,
    e = -Infinity,
    n = -Infinity;
  for (const iso of region.features) {
    const f = byIso.get(iso);
    if (!f) throw new Error(`${region.id}: no admin-1 feature ${iso}`);
    for (const [x, y] of positions(f.geometry)) {
      w = Math.min(w, x);
      e = Math.max(e, x);
      s = Math.min(s, y);
      n = Math.max(n, y);
    }
  }
  return [round4(w - PADDING), round4(s - PADDING), round4(e + PADDING), round4(n + PADDING)];
}

// The boxes the region's tiles must cover: one box, or two for a region whose
// parts meet at the antimeridian (its far-west part continues east of 180).
export function coverBoxes(region, byIso) {
  const [w, s, e, n] = catalogueBounds(region, byIso);
  if (w > -180 || e < 180) return [[w, s, e, n]];
  let west = Infinity,
    east = -Infinity;
  for (const iso of region.features) {
    for (const [x] of positions(byIso.get(iso).geometry)) {
      const shifted = x < 0 ? x + 360 : x;
      west = Math.min(west, shifted);
      east = Math.max(east, shifted);
    }
  }
  west = round4(west - PADDING);
  east = round4(east + PADDING - 360);
  return [
    [west, s, 180, n],
    [-180, s, east, n],
  ];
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
  const x0 = Math.max(0, col(w)),
    x1 = Math.min(count - 1, col(e));
  const y0 = Math.max(0, row(clampLat(n))),
    y1 = Math.min(count - 1, row(clampLat(s)));
  const out = [];
  for (let x = x0; x <= x1; ++x) {
    for (let y = y0; y <= y1; ++y) {
      const [tw, ts, te, tn] = tileBox(z, x, y);
      if (te > w && e > tw && n > ts && s < tn) out.push([z, x, y]);
    }
  }
  return out;
}
