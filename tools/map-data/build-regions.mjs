// Builds the map server's region files: one PMTiles archive per catalogue row,
// covering the row's box at zoom 8 to 14, and the catalogue "regions.json"
// beside them, written by maps_catalog_tool from the files themselves. A row
// whose OpenStreetMap extract lies in the --osm folder (<id>.osm.pbf) is tiled
// from it with tilemaker (src/osm.mjs); the others carry the Natural Earth
// 10 m data in the overview's layer schema. The folder is servable as it is
// by any static HTTP server: <base>/maps/regions.json and <base>/maps/<id>.pmtiles.
//
//   node build-regions.mjs --shared DATA --work DIR --packer TILES_PACK
//        --catalog-tool MAPS_CATALOG_TOOL --out SERVER_DIR [--osm EXTRACTS_DIR]
//        [--only id,id,...] [--cpp FILE.cpp]
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { layersAtScale, regionLayers } from './src/schema.mjs';
import { indexLayers, encodeTile, TileStream, pack, metadata, LAYERS } from './src/tiles.mjs';
import { regionList, adminFeatures, catalogueBounds, coverBoxes, tilesCovering, tileBox } from './src/regions.mjs';
import { regionFiles } from './src/inputs.mjs';
import { CATALOGUE } from './src/catalogue.mjs';
import { buildOsmArchive, objectCount } from './src/osm.mjs';

const { values: opt } = parseArgs({
  options: {
    shared: { type: 'string' }, work: { type: 'string' }, packer: { type: 'string' },
    'catalog-tool': { type: 'string' }, out: { type: 'string' }, osm: { type: 'string' }, only: { type: 'string' }, cpp: { type: 'string' },
  },
});
for (const k of ['shared', 'work', 'packer', 'catalog-tool', 'out']) if (!opt[k]) throw new Error(`--${k} is required`);

const MIN_ZOOM = 8, MAX_ZOOM = 14;
// Natural Earth rows: the full layers up to this zoom; deeper tiles carry only
// what the overview map does not draw at every zoom (lakes, rivers, region
// borders, places), since its land and sea reach every zoom beneath them.
const FULL_ZOOM = 10;
// Features reaching this far (degrees) beyond a region's box still draw in its
// edge tiles' buffers.
const MARGIN = 0.5;

const started = Date.now();
const byIso = adminFeatures(regionFiles(opt.shared).geojson);
let rows = regionList();
if (opt.only) {
  const wanted = new Set(opt.only.split(','));
  rows = rows.filter((r) => wanted.has(r.id));
  if (rows.length !== wanted.size) throw new Error(`unknown ids in --only ${opt.only}`);
}
const maps = path.join(opt.out, 'maps');
fs.mkdirSync(maps, { recursive: true });
fs.mkdirSync(opt.work, { recursive: true });

const layers = await layersAtScale(opt.shared, '10m', opt.work, await regionLayers(opt.shared, opt.work));
function bboxOf(f) {
  if (f.bbox) return f.bbox;
  let w = Infinity, s = Infinity, e = -Infinity, n = -Infinity;
  const walk = (c) => {
    if (typeof c[0] === 'number') { w = Math.min(w, c[0]); e = Math.max(e, c[0]); s = Math.min(s, c[1]); n = Math.max(n, c[1]); } else c.forEach(walk);
  };
  walk(f.geometry.coordinates);
  return (f.bbox = [w, s, e, n]);
}
const near = (boxes) => (f) => {
  const [w, s, e, n] = bboxOf(f);
  return boxes.some(([bw, bs, be, bn]) => e >= bw - MARGIN && w <= be + MARGIN && n >= bs - MARGIN && s <= bn + MARGIN);
};

const overlaps = (boxes, [tw, ts, te, tn]) => boxes.some(([w, s, e, n]) => te > w && e > tw && n > ts && s < tn);

// Zoom FULL_ZOOM + 1 to MAX_ZOOM of a Natural Earth row: from each tile of
// FULL_ZOOM down through the children that have features, empty ones left out.
function deepTiles(subset, boxes, stream) {
  const deep = indexLayers({
    water: subset.water.filter((f) => f.properties.kind !== 'ocean'),
    boundaries: subset.boundaries.filter((f) => f.properties.kind_detail > 2),
    places: subset.places,
  }, MAX_ZOOM);
  const id = (z, x, y) => ((2 ** z) * y + x) * 32 + z;
  const descend = (z, x, y) => {
    for (const [cx, cy] of [[2 * x, 2 * y], [2 * x + 1, 2 * y], [2 * x, 2 * y + 1], [2 * x + 1, 2 * y + 1]]) {
      if (!overlaps(boxes, tileBox(z + 1, cx, cy))) continue;
      const bytes = encodeTile(deep, z + 1, cx, cy);
      if (!bytes) continue;
      stream.add(z + 1, cx, cy, bytes);
      if (z + 1 < MAX_ZOOM) descend(z + 1, cx, cy);
    }
    // Drop the children geojson-vt cut on the way, so memory stays that of one branch.
    for (const index of Object.values(deep)) {
      for (const [cx, cy] of [[2 * x, 2 * y], [2 * x + 1, 2 * y], [2 * x, 2 * y + 1], [2 * x + 1, 2 * y + 1]]) {
        delete index.tiles[id(z + 1, cx, cy)];
      }
    }
  };
  const seen = new Set();
  for (const box of boxes) {
    for (const [z, x, y] of tilesCovering(box, FULL_ZOOM)) {
      if (seen.has(`${x}/${y}`)) continue;
      seen.add(`${x}/${y}`);
      descend(z, x, y);
    }
  }
}

const list = [];
for (const row of rows) {
  const bounds = row.bounds ?? catalogueBounds(row, byIso);
  const clamped = [Math.max(-180, bounds[0]), bounds[1], Math.min(180, bounds[2]), bounds[3]];
  const extract = opt.osm && path.join(opt.osm, `${row.id}.osm.pbf`);
  if (extract && fs.existsSync(extract)) {
    const t0 = Date.now();
    const { tiles } = buildOsmArchive({
      pbf: extract, bounds: clamped,
      work: path.join(opt.work, row.id), packer: opt.packer, output: path.join(maps, `${row.id}.pmtiles`), name: row.id,
    });
    fs.rmSync(path.join(opt.work, row.id), { recursive: true, force: true });
    list.push({ id: row.id, name: row.name, district: row.district, bounds, maxzoom: CATALOGUE.maxzoom });
    console.log(`${row.id}: OpenStreetMap, ${objectCount(extract)} objects, ${tiles} tiles, `
      + `${fs.statSync(path.join(maps, `${row.id}.pmtiles`)).size} bytes, ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    continue;
  }
  const boxes = coverBoxes(row, byIso);
  const subset = {};
  for (const name of LAYERS) subset[name] = layers[name].filter(near(boxes));
  const indexes = indexLayers(subset, FULL_ZOOM);
  const streamFile = path.join(opt.work, `${row.id}.tiles`);
  const stream = new TileStream(streamFile);
  const seen = new Set();
  for (let z = MIN_ZOOM; z <= FULL_ZOOM; ++z) {
    for (const box of boxes) {
      for (const [tz, x, y] of tilesCovering(box, z)) {
        const key = `${tz}/${x}/${y}`;
        if (seen.has(key)) continue;
        seen.add(key);
        const bytes = encodeTile(indexes, tz, x, y);
        if (bytes) stream.add(tz, x, y, bytes);
      }
    }
  }
  deepTiles(subset, boxes, stream);
  stream.close();
  pack(opt.packer, streamFile, path.join(maps, `${row.id}.pmtiles`), {
    bounds: clamped, metadata: metadata(row.id, `${row.name}, zoom ${MIN_ZOOM}-${MAX_ZOOM}`, MIN_ZOOM, MAX_ZOOM),
  });
  fs.rmSync(streamFile);
  list.push({ id: row.id, name: row.name, district: row.district, bounds, maxzoom: CATALOGUE.maxzoom });
  console.log(`${row.id}: ${stream.count} tiles, ${fs.statSync(path.join(maps, `${row.id}.pmtiles`)).size} bytes`);
}

const listFile = path.join(opt.work, 'region-list.json');
fs.writeFileSync(listFile, JSON.stringify(list));
const args = ['--regions', listFile, '--folder', maps, '--built', CATALOGUE.built, '--source', CATALOGUE.source,
  '--attribution', CATALOGUE.attribution, '--output', path.join(maps, 'regions.json')];
if (opt.cpp) args.push('--cpp', opt.cpp);
execFileSync(opt['catalog-tool'], args, { stdio: 'inherit' });
console.log(`regions: ${list.length} archives in ${((Date.now() - started) / 1000).toFixed(1)} s`);
