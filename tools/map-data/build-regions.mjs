// Builds the map server's region files: one PMTiles archive per catalogue row,
// covering the row's box at zoom 8 to 14, and the catalogue "regions.json"
// beside them, written by maps_catalog_tool from the files themselves.
//
// With an OpenStreetMap extract (--extract, say the whole country's), the
// extract is tiled once with tilemaker into one MBTiles file (src/osm.mjs)
// and every row is cut from it by its boxes (two for a row across the
// antimeridian) with tiles_cut; --archive gives such an archive (MBTiles or
// PMTiles in the same layers) made elsewhere, by any tiler. Without either,
// the rows carry the Natural Earth 10 m data in the overview's layer schema.
// --rows replaces the catalogue's rows with a file of its own (a JSON list of
// id, name, district, bounds and optionally boxes). The folder is servable as
// it is by any static HTTP server: <base>/maps/regions.json and <base>/maps/<id>.pmtiles.
// The files are built in a fresh folder beside --out and put in place only
// when every row is built, so a failed rebuild leaves a served folder as it
// was; temporary files live in a folder of the build's own inside --work.
//
//   node build-regions.mjs --shared DATA --work DIR --packer TILES_PACK
//        --catalog-tool MAPS_CATALOG_TOOL --out SERVER_DIR
//        [--extract EXTRACT.osm.pbf [--bounds W,S,E,N] | --archive COUNTRY.mbtiles|.pmtiles] [--cutter TILES_CUT]
//        [--rows ROWS.json] [--only id,id,...] [--built YYYY-MM-DD] [--jobs N] [--catalogue FILE.json]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { layersAtScale, regionLayers } from './src/schema.mjs';
import { indexLayers, encodeTile, TileStream, pack, metadata, LAYERS } from './src/tiles.mjs';
import {
  regionList,
  adminFeatures,
  catalogueBounds,
  coverBoxes,
  tilesCovering,
  tileBox,
  readRows,
  headerBounds,
  catalogueRow,
} from './src/regions.mjs';
import { regionFiles } from './src/inputs.mjs';
import { CATALOGUE } from './src/catalogue.mjs';
import {
  checkExtract,
  cutArchive,
  extractBounds,
  inParallel,
  objectCount,
  osmMetadata,
  tileExtract,
} from './src/osm.mjs';
import { absolutePaths, BuildError, inOwnFolder, main, parseBounds, required } from './src/cli.mjs';
import { replaceServerFiles } from './src/server.mjs';

await main('build-regions', async () => {
  const { values: opt } = parseArgs({
    options: {
      shared: { type: 'string' },
      work: { type: 'string' },
      packer: { type: 'string' },
      'catalog-tool': { type: 'string' },
      out: { type: 'string' },
      only: { type: 'string' },
      catalogue: { type: 'string' },
      extract: { type: 'string' },
      archive: { type: 'string' },
      cutter: { type: 'string' },
      rows: { type: 'string' },
      built: { type: 'string' },
      bounds: { type: 'string' },
      jobs: { type: 'string' },
    },
  });
  const fromOsm = Boolean(opt.extract || opt.archive);
  // The Natural Earth features give the catalogue rows' boxes; a rows file
  // cut from an archive needs none of them.
  required(opt, [
    'work',
    'catalog-tool',
    'out',
    ...(fromOsm ? ['cutter'] : ['packer']),
    ...(fromOsm && opt.rows ? [] : ['shared']),
  ]);
  if (opt.extract && opt.archive) throw new BuildError('give --extract or --archive, not both');
  if (opt.rows && !fromOsm) throw new BuildError('--rows needs --extract or --archive');
  absolutePaths(opt, [
    'shared',
    'work',
    'packer',
    'catalog-tool',
    'out',
    'catalogue',
    'extract',
    'archive',
    'cutter',
    'rows',
  ]);
  const built = opt.built ?? CATALOGUE.built;
  if (!/^\d{4}-\d{2}-\d{2}$/.test(built)) throw new BuildError(`--built ${built}: not a date YYYY-MM-DD`);
  if (opt.extract) checkExtract(opt.extract);
  // Each cut holds its region's tiles in memory: four at most by default.
  const jobs = Number(opt.jobs ?? Math.min(4, os.availableParallelism()));
  if (!Number.isInteger(jobs) || jobs < 1) throw new BuildError(`--jobs ${opt.jobs}: not a positive whole number`);
  if (opt.archive && !fs.existsSync(opt.archive)) throw new BuildError(`${opt.archive}: no such archive`);

  const MIN_ZOOM = 8,
    MAX_ZOOM = 14;
  // Natural Earth rows: the full layers up to this zoom; deeper tiles carry only
  // what the overview map does not draw at every zoom (lakes, rivers, region
  // borders, places), since its land and sea reach every zoom beneath them.
  const FULL_ZOOM = 10;
  // Features reaching this far (degrees) beyond a region's box still draw in its
  // edge tiles' buffers.
  const MARGIN = 0.5;

  const started = Date.now();
  const byIso = opt.shared ? adminFeatures(regionFiles(opt.shared).geojson) : null;
  let rows = opt.rows ? readRows(opt.rows) : regionList();
  if (opt.only) {
    const wanted = opt.only.split(',');
    const unknown = wanted.filter((id) => !rows.some((r) => r.id === id));
    if (unknown.length) throw new BuildError(`--only: no row ${unknown.join(', ')}`);
    rows = rows.filter((r) => wanted.includes(r.id));
  }
  const count = await inOwnFolder(opt.work, 'build-regions', (work) =>
    replaceServerFiles(opt.out, (maps) => build(work, maps)),
  );
  if (opt.catalogue) fs.copyFileSync(path.join(opt.out, 'maps', 'regions.json'), opt.catalogue);
  console.log(`regions: ${count} archives in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  async function build(work, maps) {
    const layers = fromOsm ? null : await layersAtScale(opt.shared, '10m', work, await regionLayers(opt.shared, work));
    function bboxOf(f) {
      if (f.bbox) return f.bbox;
      let w = Infinity,
        s = Infinity,
        e = -Infinity,
        n = -Infinity;
      const walk = (c) => {
        if (typeof c[0] === 'number') {
          w = Math.min(w, c[0]);
          e = Math.max(e, c[0]);
          s = Math.min(s, c[1]);
          n = Math.max(n, c[1]);
        } else c.forEach(walk);
      };
      walk(f.geometry.coordinates);
      return (f.bbox = [w, s, e, n]);
    }
    const near = (boxes) => (f) => {
      const [w, s, e, n] = bboxOf(f);
      return boxes.some(
        ([bw, bs, be, bn]) => e >= bw - MARGIN && w <= be + MARGIN && n >= bs - MARGIN && s <= bn + MARGIN,
      );
    };

    const overlaps = (boxes, [tw, ts, te, tn]) => boxes.some(([w, s, e, n]) => te > w && e > tw && n > ts && s < tn);

    // Zoom FULL_ZOOM + 1 to MAX_ZOOM of a Natural Earth row: from each tile of
    // FULL_ZOOM down through the children that have features, empty ones left out.
    function deepTiles(subset, boxes, stream) {
      const deep = indexLayers(
        {
          water: subset.water.filter((f) => f.properties.kind !== 'ocean'),
          boundaries: subset.boundaries.filter((f) => f.properties.kind_detail > 2),
          places: subset.places,
        },
        MAX_ZOOM,
      );
      const id = (z, x, y) => (2 ** z * y + x) * 32 + z;
      const descend = (z, x, y) => {
        for (const [cx, cy] of [
          [2 * x, 2 * y],
          [2 * x + 1, 2 * y],
          [2 * x, 2 * y + 1],
          [2 * x + 1, 2 * y + 1],
        ]) {
          if (!overlaps(boxes, tileBox(z + 1, cx, cy))) continue;
          const bytes = encodeTile(deep, z + 1, cx, cy);
          if (!bytes) continue;
          stream.add(z + 1, cx, cy, bytes);
          if (z + 1 < MAX_ZOOM) descend(z + 1, cx, cy);
        }
        // Drop the children geojson-vt cut on the way, so memory stays that of one branch.
        for (const index of Object.values(deep)) {
          for (const [cx, cy] of [
            [2 * x, 2 * y],
            [2 * x + 1, 2 * y],
            [2 * x, 2 * y + 1],
            [2 * x + 1, 2 * y + 1],
          ]) {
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

    // One tiling pass over the extract; every row is then cut from its archive.
    let country = opt.archive;
    if (opt.extract) {
      const t0 = Date.now();
      country = path.join(work, 'country.mbtiles');
      tileExtract({
        pbf: opt.extract,
        bounds: opt.bounds ? parseBounds(opt.bounds) : extractBounds(opt.extract),
        work: path.join(work, 'tiling'),
        output: country,
        name: 'country',
      });
      console.log(
        `${path.basename(opt.extract)}: ${objectCount(opt.extract)} objects tiled into ${fs.statSync(country).size} bytes ` +
          `in ${((Date.now() - t0) / 1000).toFixed(1)} s`,
      );
    }

    const list = [];
    const boundsOf = (row) => row.bounds ?? catalogueBounds(row, byIso);
    const boxesOf = (row) =>
      row.boxes ?? (byIso && row.features ? coverBoxes(row, byIso) : [headerBounds(boundsOf(row))]);
    if (fromOsm) {
      // The cuts read one archive and write one file each: several at once.
      await inParallel(rows, jobs, async (row) => {
        const output = path.join(maps, `${row.id}.pmtiles`);
        const { tiles, contents } = await cutArchive({
          cutter: opt.cutter,
          archive: country,
          boxes: boxesOf(row),
          bounds: headerBounds(boundsOf(row)),
          output,
          layersOfSource: Boolean(opt.archive),
          metadata: osmMetadata(row.id, `${row.name}, OpenStreetMap, zoom ${MIN_ZOOM}-${MAX_ZOOM}`),
        });
        console.log(`${row.id}: ${tiles} tiles (${contents} distinct), ${fs.statSync(output).size} bytes`);
      });
    }
    for (const row of rows) {
      const bounds = boundsOf(row);
      if (fromOsm) {
        list.push(catalogueRow(row, bounds, boxesOf(row), CATALOGUE.maxzoom));
        continue;
      }
      const boxes = coverBoxes(row, byIso);
      const subset = {};
      for (const name of LAYERS) subset[name] = layers[name].filter(near(boxes));
      const indexes = indexLayers(subset, FULL_ZOOM);
      const streamFile = path.join(work, `${row.id}.tiles`);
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
        bounds: headerBounds(bounds),
        metadata: metadata(row.id, `${row.name}, zoom ${MIN_ZOOM}-${MAX_ZOOM}`, MIN_ZOOM, MAX_ZOOM),
      });
      fs.rmSync(streamFile);
      list.push(catalogueRow(row, bounds, boxes, CATALOGUE.maxzoom));
      console.log(`${row.id}: ${stream.count} tiles, ${fs.statSync(path.join(maps, `${row.id}.pmtiles`)).size} bytes`);
    }

    const listFile = path.join(work, 'region-list.json');
    fs.writeFileSync(listFile, JSON.stringify(list));
    const args = [
      '--regions',
      listFile,
      '--folder',
      maps,
      '--built',
      built,
      '--source',
      CATALOGUE.source,
      '--attribution',
      CATALOGUE.attribution,
      '--output',
      path.join(maps, 'regions.json'),
    ];
    try {
      execFileSync(opt['catalog-tool'], args, { stdio: 'inherit' });
    } catch {
      throw new BuildError(`${opt['catalog-tool']} could not write the catalogue (its message is above)`);
    }
    return list.length;
  }
});
