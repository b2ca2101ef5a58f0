// Region archives cut from one country archive: the README's commands with
// relative paths on the Monaco extract and on a synthetic one, Chukotka's
// cut and a row of one's own at the antimeridian, a rebuild of a served
// folder that fails or succeeds, the user's files in --work that every tool
// keeps, and the inputs the build refuses by name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TileStream, pack } from '../src/tiles.mjs';
import { writeSyntheticExtract, syntheticRows } from '../bench/synthetic.mjs';
import { openArchive } from './archive.mjs';
import { vectorTile } from './fixtures.mjs';

const tools = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const shared = process.env.TRELVANIS_SHARED_DATA;
const monacoPbf = path.join(shared, 'osm', 'monaco-2019-09-30.osm.pbf');
const rel = (p) => path.relative(tools, p);

// build-regions run from tools/map-data, every path relative to it.
function buildRegions(dir, args) {
  return spawnSync(
    process.execPath,
    [
      'build-regions.mjs',
      '--work',
      rel(path.join(dir, 'work')),
      '--cutter',
      rel(process.env.TRELVANIS_TILES_CUT),
      '--catalog-tool',
      rel(process.env.TRELVANIS_CATALOG_TOOL),
      '--out',
      rel(path.join(dir, 'server')),
      ...args,
    ],
    { cwd: tools, encoding: 'utf8' },
  );
}

function withDir(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'country-'));
  return Promise.resolve(body(dir)).finally(() => fs.rmSync(dir, { recursive: true, force: true }));
}

// Every row of the served catalogue has its file, with its size and digest.
function servedRows(dir) {
  const maps = path.join(dir, 'server', 'maps');
  const catalogue = JSON.parse(fs.readFileSync(path.join(maps, 'regions.json'), 'utf8'));
  for (const r of catalogue.regions) {
    const bytes = fs.readFileSync(path.join(maps, r.file));
    assert.equal(r.size, bytes.length, r.id);
    assert.equal(r.sha256, crypto.createHash('sha256').update(bytes).digest('hex'), r.id);
  }
  return catalogue.regions;
}

test("the README's commands build the Monaco and a synthetic extract once and cut their rows", async () => {
  await withDir(async (dir) => {
    const monaco = buildRegions(dir, [
      '--extract',
      rel(monacoPbf),
      '--rows',
      'examples/monaco-rows.json',
      '--built',
      '2026-10-01',
    ]);
    assert.equal(monaco.status, 0, monaco.stderr);
    const [row] = servedRows(dir);
    assert.equal(row.id, 'monaco');
    const header = await openArchive(path.join(dir, 'server', 'maps', 'monaco.pmtiles')).getHeader();
    assert.deepEqual([header.minZoom, header.maxZoom], [8, 14]);
    assert.equal(
      JSON.parse(fs.readFileSync(path.join(dir, 'server', 'maps', 'regions.json'), 'utf8')).built,
      '2026-10-01',
    );
    // The country archive, the tiling folder and the region list are temporary.
    assert.deepEqual(fs.readdirSync(path.join(dir, 'work')), []);

    const pbf = path.join(dir, 'synthetic.osm.pbf');
    const { box } = writeSyntheticExtract(0.02, pbf);
    const rows = syntheticRows(box, 2);
    fs.writeFileSync(path.join(dir, 'rows.json'), JSON.stringify(rows));
    const synthetic = buildRegions(dir, ['--extract', rel(pbf), '--rows', rel(path.join(dir, 'rows.json'))]);
    assert.equal(synthetic.status, 0, synthetic.stderr);
    assert.deepEqual(
      servedRows(dir).map((r) => r.id),
      rows.map((r) => r.id),
    );
  });
});

const tileAt = (z, [lon, lat]) => {
  const n = 2 ** z,
    r = (lat * Math.PI) / 180;
  return [z, Math.floor(((lon + 180) / 360) * n), Math.floor(((1 - Math.asinh(Math.tan(r)) / Math.PI) / 2) * n)];
};

// A source archive with one tile at each zoom 8 to 14 under each point, all
// with the same bytes (a vector tile of the one layer `layer`), as the
// land-only tiles of an inland region.
function pointArchive(dir, points, layer = 'earth') {
  const stream = new TileStream(path.join(dir, `${layer}.tiles`));
  for (let z = 8; z <= 14; ++z) {
    for (const point of points) stream.add(...tileAt(z, point), vectorTile([layer]));
  }
  stream.close();
  const file = path.join(dir, `${layer}.pmtiles`);
  pack(process.env.TRELVANIS_TILES_PACK, path.join(dir, `${layer}.tiles`), file, {
    metadata: { name: 'points', vector_layers: [{ id: layer, fields: {}, minzoom: 8, maxzoom: 14 }] },
  });
  return file;
}

// A cut of a pointArchive holds the tile under each point inside at every
// zoom, and none under a point outside.
async function assertTilesOnlyInside(cut, inside, outside) {
  for (let z = 8; z <= 14; ++z) {
    for (const point of [...inside, ...outside]) {
      assert.equal(Boolean(await cut.getZxy(...tileAt(z, point))), inside.includes(point), `${point} at zoom ${z}`);
    }
  }
}

// Every file under a folder with its bytes.
function snapshot(dir) {
  const out = {};
  for (const name of fs.readdirSync(dir, { recursive: true })) {
    const p = path.join(dir, name);
    if (fs.statSync(p).isFile()) out[name] = crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex');
  }
  return out;
}

test('Chukotka is cut in its two boxes at the antimeridian, its identical tiles stored once', async () => {
  await withDir(async (dir) => {
    const inside = [
      [177.5, 64.7],
      [-172.5, 64.4],
    ];
    const outside = [
      [0, 66],
      [100, 66],
      [-150, 66],
    ];
    const source = pointArchive(dir, [...inside, ...outside]);
    const run = buildRegions(dir, ['--archive', rel(source), '--shared', rel(shared), '--only', 'chukotka']);
    assert.equal(run.status, 0, run.stderr);
    const cut = openArchive(path.join(dir, 'server', 'maps', 'chukotka.pmtiles'));
    const header = await cut.getHeader();
    assert.equal(header.numAddressedTiles, 7 * inside.length);
    assert.equal(header.numTileContents, 1);
    await assertTilesOnlyInside(cut, inside, outside);
    // The header spans both sides; the catalogue also states the two sides.
    assert.deepEqual([header.minLon, header.maxLon], [-180, 180]);
    const [row] = servedRows(dir);
    assert.deepEqual(row.bounds, [-180.05, 61.7646, 180.05, 71.65]);
    assert.equal(row.boxes.length, 2);
    assert.ok(inside.every((p) => row.boxes.some(([w, s, e, n]) => p[0] >= w && p[0] <= e && p[1] >= s && p[1] <= n)));
    // An archive tiled elsewhere lists its own layers.
    assert.deepEqual(
      (await cut.getMetadata()).vector_layers.map((l) => l.id),
      ['earth'],
    );
  });
});

test("a row of one's own whose bounds run past 180 degrees is cut, stated and headed on both sides", async () => {
  await withDir(async (dir) => {
    const inside = [
      [179.9, 64.5],
      [-179.9, 64.5],
    ];
    const outside = [
      [178, 64.5],
      [-178, 64.5],
    ];
    const source = pointArchive(dir, [...inside, ...outside]);
    const boxes = [
      [179.75, 64, 180, 65],
      [-180, 64, -179.75, 65],
    ];
    const rows = path.join(dir, 'rows.json');
    fs.writeFileSync(
      rows,
      JSON.stringify([{ id: 'far-east', name: 'Край', district: 'Восток', bounds: [179.75, 64, 180.25, 65], boxes }]),
    );
    const run = buildRegions(dir, ['--archive', rel(source), '--rows', rel(rows)]);
    assert.equal(run.status, 0, run.stderr);
    const cut = openArchive(path.join(dir, 'server', 'maps', 'far-east.pmtiles'));
    const header = await cut.getHeader();
    assert.deepEqual([header.minLon, header.minLat, header.maxLon, header.maxLat], [-180, 64, 180, 65]);
    await assertTilesOnlyInside(cut, inside, outside);
    const [row] = servedRows(dir);
    assert.deepEqual(row.bounds, [-180, 64, 180, 65]);
    assert.deepEqual(row.boxes, boxes);
  });
});

test('a failing rebuild leaves the served folder byte for byte; a good one replaces the files it makes', async () => {
  await withDir(async (dir) => {
    const here = [[31.1, 61.1]];
    const rows = (list) => {
      const file = path.join(dir, 'rows.json');
      fs.writeFileSync(file, JSON.stringify(list));
      return rel(file);
    };
    const region = { id: 'onega', name: 'Онега', district: 'Север', bounds: [31, 61, 31.2, 61.2] };
    const first = buildRegions(dir, ['--archive', rel(pointArchive(dir, here, 'earth')), '--rows', rows([region])]);
    assert.equal(first.status, 0, first.stderr);
    // What the server's owner keeps beside the files.
    fs.writeFileSync(path.join(dir, 'server', 'index.html'), '© OpenStreetMap contributors, ODbL 1.0');
    fs.writeFileSync(path.join(dir, 'server', 'maps', 'README.txt'), 'regions');
    const before = snapshot(path.join(dir, 'server'));

    // New tiles for the row, and a row with no tile, which fails the build
    // after the first row's cut is done.
    const source = rel(pointArchive(dir, here, 'water'));
    const far = { ...region, id: 'far', bounds: [100, 10, 100.1, 10.1] };
    const failed = buildRegions(dir, ['--archive', source, '--rows', rows([region, far]), '--jobs', '1']);
    assert.equal(failed.status, 1, failed.stderr);
    assert.match(failed.stderr, /far: .*holds no tile/);
    assert.deepEqual(snapshot(path.join(dir, 'server')), before);
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.startsWith('.server')),
      [],
    );

    const good = buildRegions(dir, ['--archive', source, '--rows', rows([region])]);
    assert.equal(good.status, 0, good.stderr);
    const after = snapshot(path.join(dir, 'server'));
    assert.notEqual(after['maps/onega.pmtiles'], before['maps/onega.pmtiles']);
    assert.equal(after['index.html'], before['index.html']);
    assert.equal(after['maps/README.txt'], before['maps/README.txt']);
    assert.deepEqual(
      servedRows(dir).map((r) => r.id),
      ['onega'],
    );
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.startsWith('.server')),
      [],
    );
  });
});

test("a user's file and folder in --work survive every build tool, whether it succeeds or fails", async () => {
  await withDir(async (dir) => {
    const work = path.join(dir, 'work');
    fs.mkdirSync(path.join(work, 'photos'), { recursive: true });
    fs.writeFileSync(path.join(work, 'my-notes.txt'), 'notes');
    fs.writeFileSync(path.join(work, 'photos', 'DJI_0001.JPG'), 'photo');
    const kept = snapshot(work);
    const source = pointArchive(dir, [[31.1, 61.1]]);
    const far = path.join(dir, 'far.json');
    fs.writeFileSync(
      far,
      JSON.stringify([{ id: 'far', name: 'Далеко', district: 'Нигде', bounds: [100, 10, 100.1, 10.1] }]),
    );
    for (const [args, status, env] of [
      [
        [
          'build-extract.mjs',
          '--pbf',
          monacoPbf,
          '--cutter',
          process.env.TRELVANIS_TILES_CUT,
          '--output',
          path.join(dir, 'monaco.pmtiles'),
        ],
        0,
      ],
      [
        [
          'build-regions.mjs',
          '--extract',
          monacoPbf,
          '--rows',
          'examples/monaco-rows.json',
          '--cutter',
          process.env.TRELVANIS_TILES_CUT,
          '--catalog-tool',
          process.env.TRELVANIS_CATALOG_TOOL,
          '--out',
          path.join(dir, 'server'),
        ],
        0,
      ],
      [
        [
          'build-regions.mjs',
          '--archive',
          source,
          '--rows',
          far,
          '--cutter',
          process.env.TRELVANIS_TILES_CUT,
          '--catalog-tool',
          process.env.TRELVANIS_CATALOG_TOOL,
          '--out',
          path.join(dir, 'server'),
        ],
        1,
      ],
      [
        [
          'build-overview.mjs',
          '--shared',
          shared,
          '--packer',
          process.env.TRELVANIS_TILES_PACK,
          '--output',
          path.join(dir, 'overview.pmtiles'),
        ],
        0,
      ],
      [['bench/tile-once.mjs', '--pbf', monacoPbf, '--output', path.join(dir, 'country.mbtiles')], 0],
      [
        [
          'bench/scale.mjs',
          '--cutter',
          process.env.TRELVANIS_TILES_CUT,
          '--catalog-tool',
          process.env.TRELVANIS_CATALOG_TOOL,
        ],
        0,
        { TRELVANIS_BENCH_SHORT: '1' },
      ],
    ]) {
      const run = spawnSync(process.execPath, [...args, '--work', work], {
        cwd: tools,
        encoding: 'utf8',
        env: { ...process.env, ...env },
      });
      assert.equal(run.status, status, `${args[0]}: ${run.stderr}`);
      assert.deepEqual(snapshot(work), kept, args[0]);
      assert.deepEqual(fs.readdirSync(work).sort(), ['my-notes.txt', 'photos'], `${args[0]} left files behind`);
    }
  });
});

test('inputs the build cannot use are errors that name them', async () => {
  await withDir(async (dir) => {
    const rowsFile = (rows) => {
      const file = path.join(dir, `rows-${crypto.randomUUID()}.json`);
      fs.writeFileSync(file, typeof rows === 'string' ? rows : JSON.stringify(rows));
      return rel(file);
    };
    const good = { id: 'monaco', name: 'Монако', district: 'Зарубежье', bounds: [7.4092, 43.7234, 7.4486, 43.7517] };
    const monaco = ['--extract', rel(monacoPbf)];
    for (const [args, message] of [
      [['--extract', 'no-such.osm.pbf', '--rows', rowsFile([good])], /no-such\.osm\.pbf: no such extract/],
      [
        ['--extract', 'examples/monaco-rows.json', '--rows', rowsFile([good])],
        /monaco-rows\.json: not an OpenStreetMap extract/,
      ],
      [[...monaco, '--rows', rowsFile('[')], /rows-.*\.json: not JSON/],
      [[...monaco, '--rows', rowsFile([{ ...good, id: '../monaco' }])], /row 1 \(\.\.\/monaco\): the id must be/],
      [[...monaco, '--rows', rowsFile([good, good])], /row 2 \(monaco\): the id is given twice/],
      [[...monaco, '--rows', rowsFile([{ ...good, district: '' }])], /row 1 \(monaco\): no district/],
      [
        [...monaco, '--rows', rowsFile([{ ...good, bounds: [7.5, 43.7, 7.4, 43.8] }])],
        /row 1 \(monaco\): bounds must be/,
      ],
      [
        [...monaco, '--rows', rowsFile([{ ...good, bounds: [170, 60, 190, 70] }])],
        /cross the antimeridian; give the two sides as boxes too, "boxes": \[\[170,60,180,70\],\[-180,60,-170,70\]\]/,
      ],
      [[...monaco, '--rows', rowsFile([good]), '--only', 'monaco,atlantis'], /--only: no row atlantis/],
      [
        [...monaco, '--rows', rowsFile([good, { ...good, id: 'far', bounds: [30, 50, 31, 51] }])],
        /far: .*holds no tile in 30,50,31,51/,
      ],
      [[...monaco, '--rows', rowsFile([good]), '--built', '1.10.2026'], /--built 1\.10\.2026: not a date/],
      [['--osm', 'extracts'], /Unknown option '--osm'/],
    ]) {
      const run = buildRegions(dir, args);
      assert.equal(run.status, 1, `${args.join(' ')}: ${run.stderr}`);
      assert.match(run.stderr, message);
      assert.ok(!run.stderr.includes('    at '), `${args.join(' ')}: a trace\n${run.stderr}`);
    }
  });
});
