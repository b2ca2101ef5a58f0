// Builds the overview map: zoom 0 to 7 of the whole world from Natural Earth
// (110 m for zoom 0-2, 50 m for 3-4, 10 m for 5-7) plus the first-level
// regions of Russia and Ukraine, packed as PMTiles by the project's writer.
// Unpacked sources and the tile stream live in a folder of its own inside
// DIR, removed at the end.
//
//   node build-overview.mjs --shared DATA --work DIR --packer TILES_PACK --output overview.pmtiles
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { layersAtScale, regionLayers } from './src/schema.mjs';
import { indexLayers, encodeTile, TileStream, pack, metadata } from './src/tiles.mjs';
import { inOwnFolder } from './src/cli.mjs';

const { values: opt } = parseArgs({
  options: {
    shared: { type: 'string' },
    work: { type: 'string' },
    packer: { type: 'string' },
    output: { type: 'string' },
  },
});
for (const k of ['shared', 'work', 'packer', 'output']) if (!opt[k]) throw new Error(`--${k} is required`);

const started = Date.now();
const count = await inOwnFolder(opt.work, 'build-overview', async (work) => {
  const regions = await regionLayers(opt.shared, work);
  const SCALES = [
    ['110m', 0, 2],
    ['50m', 3, 4],
    ['10m', 5, 7],
  ];
  const streamFile = path.join(work, 'overview.tiles');
  const stream = new TileStream(streamFile);
  for (const [scale, from, to] of SCALES) {
    const indexes = indexLayers(await layersAtScale(opt.shared, scale, work, regions), to);
    for (let z = from; z <= to; ++z) {
      for (let x = 0; x < 2 ** z; ++x) {
        for (let y = 0; y < 2 ** z; ++y) {
          const bytes = encodeTile(indexes, z, x, y);
          if (bytes) stream.add(z, x, y, bytes);
        }
      }
    }
  }
  stream.close();
  const tmp = `${opt.output}.tmp`;
  pack(opt.packer, streamFile, tmp, {
    metadata: metadata('overview', 'Natural Earth overview, zoom 0-7', 0, 7),
  });
  fs.renameSync(tmp, opt.output);
  return stream.count;
});
const size = fs.statSync(opt.output).size;
console.log(`overview: ${count} tiles, ${(size / 1e6).toFixed(1)} MB, ${((Date.now() - started) / 1000).toFixed(1)} s`);
