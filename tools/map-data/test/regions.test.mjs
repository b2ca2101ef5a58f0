// The catalogue's regions: boxes from the admin-1 features (padded, merged
// subjects together, the antimeridian kept), the rows against the list, and
// a rebuild of a few region archives that must give the built-in
// catalogue's sizes and digests byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { regionList, adminFeatures, catalogueBounds, coverBoxes, tilesCovering } from '../src/regions.mjs';
import { regionFiles } from '../src/inputs.mjs';
import { featureFilter } from '@maplibre/maplibre-gl-style-spec';
import { detailLayers } from '@trelvanis/map-style';
import { openArchive, eachTile } from './archive.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const shared = process.env.TRELVANIS_SHARED_DATA;
const byIso = adminFeatures(regionFiles(shared).geojson);
const rows = regionList();
const row = (id) => rows.find((r) => r.id === id);

function builtinCatalogue() {
  const file = path.join(here, '..', '..', '..', 'app', 'src', 'commands', 'offline_maps', 'builtin_catalog.json');
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

const within = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
const inside = ([w, s, e, n], [x, y]) => x >= w && x <= e && y >= s && y <= n;

test('the two rows with given boxes are what the data give, within the source difference', () => {
  // The given boxes come from another cut of Natural Earth 10 m: they differ
  // from these features by at most 0.0022 degrees on a side.
  for (const id of ['belgorod', 'chukotka']) {
    assert.ok(within(catalogueBounds(row(id), byIso), row(id).bounds, 0.0025), id);
  }
  assert.deepEqual(catalogueBounds(row('chukotka'), byIso).slice(0, 3), [-180.05, 61.7646, 180.05]);
});

test('merged rows cover both of their subjects, and the Ukrainian-filed rows use those features', () => {
  for (const [id, parts] of [
    ['moscow', ['RU-MOW', 'RU-MOS']],
    ['spb', ['RU-SPE', 'RU-LEN']],
    ['crimea', ['UA-43', 'UA-40']],
  ]) {
    assert.deepEqual(row(id).features, parts, id);
    const box = catalogueBounds(row(id), byIso);
    for (const iso of parts) {
      const single = catalogueBounds({ id: iso, features: [iso] }, byIso);
      assert.ok(
        box[0] <= single[0] && box[1] <= single[1] && box[2] >= single[2] && box[3] >= single[3],
        `${id} ${iso}`,
      );
    }
  }
  // Sevastopol lies inside the merged Crimea box, which a box of the city alone would not reach.
  assert.ok(inside(catalogueBounds(row('crimea'), byIso), [34.1, 45.3]));
  for (const id of ['dpr', 'lpr', 'zaporozhye', 'kherson']) {
    assert.ok(
      row(id).features.every((iso) => iso.startsWith('UA-') && byIso.get(iso).properties.adm0_a3 === 'UKR'),
      id,
    );
  }
});

test('every box is the unpadded box of the regions table plus 0.05 degrees on each side', () => {
  const table = new Map(
    fs
      .readFileSync(path.join(shared, 'regions', 'bounds.csv'), 'utf8')
      .trim()
      .split('\n')
      .slice(1)
      .map((line) => line.split(','))
      .map(([id, ...v]) => [id, v.slice(0, 4).map(Number)]),
  );
  assert.equal(table.size, rows.length);
  for (const r of rows) {
    const [w, s, e, n] = table.get(r.id);
    assert.ok(within(catalogueBounds(r, byIso), [w - 0.05, s - 0.05, e + 0.05, n + 0.05], 0.00011), r.id);
  }
});

test('Chukotka is tiled on both sides of the antimeridian, not around the globe', () => {
  const boxes = coverBoxes(row('chukotka'), byIso);
  assert.equal(boxes.length, 2);
  for (const point of [
    [-172.5, 64.4],
    [-179.5, 71.0],
    [177.5, 64.7],
  ]) {
    assert.ok(
      boxes.some((b) => inside(b, point)),
      `${point} outside`,
    );
  }
  const tiles = boxes.reduce((n, b) => n + tilesCovering(b, 10).length, 0);
  assert.ok(tiles < 10000, `${tiles} tiles at zoom 10`);
  assert.ok(!boxes.some((b) => inside(b, [0, 66])));
});

test('the built-in catalogue has the rows of the list in its order', () => {
  const catalogue = builtinCatalogue();
  assert.deepEqual(
    catalogue.regions.map((r) => [r.id, r.name, r.district]),
    rows.map((r) => [r.id, r.name, r.district]),
  );
  for (const r of catalogue.regions) {
    assert.deepEqual(r.bounds, row(r.id).bounds ?? catalogueBounds(row(r.id), byIso), r.id);
  }
});

test('rebuilt region archives match the built-in catalogue byte for byte, in the schema the detail layers draw', async () => {
  const ids = ['kaliningrad', 'moscow', 'chukotka'];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'regions-'));
  try {
    execFileSync(
      process.execPath,
      [
        path.join(here, '..', 'build-regions.mjs'),
        '--shared',
        shared,
        '--work',
        path.join(dir, 'work'),
        '--packer',
        process.env.TRELVANIS_TILES_PACK,
        '--catalog-tool',
        process.env.TRELVANIS_CATALOG_TOOL,
        '--out',
        path.join(dir, 'server'),
        '--only',
        ids.join(','),
      ],
      { stdio: ['ignore', 'ignore', 'inherit'] },
    );
    const catalogue = builtinCatalogue();
    for (const id of ids) {
      const file = path.join(dir, 'server', 'maps', `${id}.pmtiles`);
      const bytes = fs.readFileSync(file);
      const expected = catalogue.regions.find((r) => r.id === id);
      assert.equal(bytes.length, expected.size, `${id} size`);
      assert.equal(crypto.createHash('sha256').update(bytes).digest('hex'), expected.sha256, `${id} digest`);
    }
    // Zoom 8 to 14; the detail layers find land, water, rivers, region
    // borders (around Moscow; Kaliningrad has only national ones) and Russian
    // town names, and below zoom 10 still the rivers, borders and towns.
    const wanted = [
      'detail_earth',
      'detail_water',
      'detail_water_river',
      'detail_boundaries',
      'detail_places_locality',
    ];
    const deep = ['detail_water_river', 'detail_boundaries', 'detail_places_locality'];
    const layers = detailLayers().filter((l) => wanted.includes(l.id));
    const found = new Map(wanted.map((id) => [id, 0]));
    const found14 = new Map(deep.map((id) => [id, 0]));
    const zooms = new Set();
    let russian = 0;
    for (const id of ['kaliningrad', 'moscow']) {
      const archive = openArchive(path.join(dir, 'server', 'maps', `${id}.pmtiles`));
      const header = await archive.getHeader();
      assert.deepEqual([header.minZoom, header.maxZoom], [8, 14]);
      await eachTile(archive, (z, x, y, tile) => {
        zooms.add(z);
        for (const l of layers) {
          const source = tile.layers[l['source-layer']];
          if (!source || z < (l.minzoom ?? 0)) continue;
          const f = featureFilter(l.filter);
          for (let i = 0; i < source.length; ++i) {
            const feature = source.feature(i);
            if (!f.filter({ zoom: z }, feature)) continue;
            found.set(l.id, found.get(l.id) + 1);
            if (z === 14 && found14.has(l.id)) found14.set(l.id, found14.get(l.id) + 1);
            if (l.id === 'detail_places_locality' && feature.properties.name === 'Калининград') ++russian;
          }
        }
      });
    }
    assert.deepEqual(
      [...zooms].sort((a, b) => a - b),
      [8, 9, 10, 11, 12, 13, 14],
    );
    for (const [id, n] of found) assert.ok(n > 0, `${id} selects nothing`);
    for (const [id, n] of found14) assert.ok(n > 0, `${id} selects nothing at zoom 14`);
    assert.ok(russian > 0, 'no Калининград label');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
