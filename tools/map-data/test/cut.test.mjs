// tiles_cut on sources it must not copy: raster tiles, however they are
// labelled, and MBTiles files whose "tiles" is not a table are refused with
// one line naming the file; an archive's own layers reach the cut's metadata.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { TileStream, pack } from '../src/tiles.mjs';
import { openArchive } from './archive.mjs';
import { vectorTile } from './fixtures.mjs';

const cutter = process.env.TRELVANIS_TILES_CUT;
// Tile 8/150/72 and its box, inside which every source below has its tiles.
const TILE = [8, 150, 72];
const BOX = '31,61,31.2,61.2';
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

function withDir(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cut-'));
  return Promise.resolve(body(dir)).finally(() => fs.rmSync(dir, { recursive: true, force: true }));
}

// An MBTiles file from SQL run by the sqlite3 program; tiles given as bytes.
function mbtiles(dir, name, { format, json, tiles, schema }) {
  const file = path.join(dir, `${name}.mbtiles`);
  const meta = [
    ['name', name],
    ...(format ? [['format', format]] : []),
    ...(json ? [['json', JSON.stringify(json)]] : []),
  ];
  const [z, x, y] = TILE;
  const sql = [
    'CREATE TABLE metadata (name TEXT, value TEXT);',
    ...meta.map(([k, v]) => `INSERT INTO metadata VALUES ('${k}', '${v.replaceAll("'", "''")}');`),
    schema ?? 'CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);',
    ...(schema
      ? []
      : (tiles ?? []).map((b) => `INSERT INTO tiles VALUES (${z}, ${x}, ${2 ** z - 1 - y}, X'${b.toString('hex')}');`)),
  ].join('\n');
  execFileSync('sqlite3', [file], { input: sql });
  return file;
}

function pmtiles(dir, name, tile, tileType) {
  const stream = path.join(dir, `${name}.tiles`);
  const s = new TileStream(stream);
  s.add(...TILE, tile);
  s.close();
  const file = path.join(dir, `${name}.pmtiles`);
  pack(process.env.TRELVANIS_TILES_PACK, stream, file, {
    metadata: { name, vector_layers: [{ id: 'own', fields: {}, minzoom: 8, maxzoom: 8 }] },
  });
  if (tileType !== undefined) {
    const bytes = fs.readFileSync(file);
    bytes[99] = tileType;
    fs.writeFileSync(file, bytes);
  }
  return file;
}

const cut = (input, output, extra = []) =>
  spawnSync(
    cutter,
    [
      '--input',
      input,
      '--output',
      output,
      '--boxes',
      BOX,
      '--minzoom',
      '8',
      '--maxzoom',
      '8',
      '--metadata',
      JSON.stringify({ name: 'cut', vector_layers: [{ id: 'given' }] }),
      ...extra,
    ],
    { encoding: 'utf8' },
  );

test('a source of raster tiles or with a view for its tiles is refused in one line naming it', async () => {
  await withDir(async (dir) => {
    const mvt = vectorTile(['earth']);
    for (const [file, message] of [
      [mbtiles(dir, 'png-format', { format: 'png', tiles: [PNG] }), /tiles in the format "png", not vector tiles/],
      [mbtiles(dir, 'png-unlabelled', { tiles: [PNG] }), /tile 8\/150\/72 is a PNG image, not a vector tile/],
      [
        mbtiles(dir, 'png-as-pbf', { format: 'pbf', tiles: [gzipSync(PNG)] }),
        /tile 8\/150\/72 is a PNG image, not a vector tile/,
      ],
      // A recursive view never ends when it is read.
      [
        mbtiles(dir, 'view', {
          format: 'pbf',
          schema:
            'CREATE VIEW tiles AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) ' +
            "SELECT 8 AS zoom_level, 150 AS tile_column, 185 AS tile_row, X'00' AS tile_data FROM n;",
        }),
        /"tiles" is a view, not a table; give an MBTiles file whose tiles are a table, or a PMTiles archive/,
      ],
      [
        mbtiles(dir, 'no-tiles', { format: 'pbf', schema: 'CREATE TABLE images (tile_data BLOB);' }),
        /not an MBTiles archive \(no table "tiles"\)/,
      ],
      [pmtiles(dir, 'png-type', mvt, 2), /tiles of type 2 in the header, not vector tiles \(MVT, type 1\)/],
      [pmtiles(dir, 'png-content', PNG), /tile 8\/150\/72 is a PNG image, not a vector tile/],
    ]) {
      const output = path.join(dir, 'out.pmtiles');
      const run = cut(file, output);
      assert.equal(run.status, 1, `${file}: ${run.stderr}`);
      assert.match(run.stderr, message, file);
      assert.equal(run.stderr.trim().split('\n').length, 1, run.stderr);
      assert.ok(run.stderr.startsWith(`${file}: `), run.stderr);
      assert.ok(!fs.existsSync(output), file);
    }
  });
});

test("vector tiles, gzip or plain, are cut; the source's own layers replace the given ones on request", async () => {
  await withDir(async (dir) => {
    const layers = [
      { id: 'earth', fields: {}, minzoom: 8, maxzoom: 8 },
      { id: 'roads', fields: { kind: 'String' } },
    ];
    for (const [file, own] of [
      [
        mbtiles(dir, 'gzip', {
          format: 'pbf',
          json: { vector_layers: layers },
          tiles: [gzipSync(vectorTile(['earth', 'roads']))],
        }),
        layers,
      ],
      [pmtiles(dir, 'plain', vectorTile(['own'])), [{ id: 'own', fields: {}, minzoom: 8, maxzoom: 8 }]],
    ]) {
      for (const [extra, expected] of [
        [[], [{ id: 'given' }]],
        [['--layers-of-source', 'yes'], own],
      ]) {
        const output = path.join(dir, 'out.pmtiles');
        const run = cut(file, output, extra);
        assert.equal(run.status, 0, run.stderr);
        assert.deepEqual(JSON.parse(run.stdout), { tiles: 1, contents: 1 });
        const archive = openArchive(output);
        assert.deepEqual((await archive.getMetadata()).vector_layers, expected, `${file} ${extra}`);
        assert.ok(await archive.getZxy(...TILE), file);
      }
    }
  });
});
