// The tiling pass of build-regions --extract alone, for the scale benchmark.
//
//   node bench/tile-once.mjs --pbf EXTRACT --output COUNTRY.mbtiles --work DIR [--threads N]
import { parseArgs } from 'node:util';
import { checkExtract, extractBounds, tileExtract } from '../src/osm.mjs';
import path from 'node:path';
import { absolutePaths, inOwnFolder, main, required } from '../src/cli.mjs';

await main('tile-once', async () => {
  const { values: opt } = parseArgs({
    options: {
      pbf: { type: 'string' },
      output: { type: 'string' },
      work: { type: 'string' },
      threads: { type: 'string' },
    },
  });
  required(opt, ['pbf', 'output', 'work']);
  absolutePaths(opt, ['pbf', 'output', 'work']);
  checkExtract(opt.pbf);
  await inOwnFolder(opt.work, 'tile-once', (work) =>
    tileExtract({
      pbf: opt.pbf,
      bounds: extractBounds(opt.pbf),
      work: path.join(work, 'tiling'),
      output: opt.output,
      name: 'country',
      threads: Number(opt.threads ?? 0),
    }),
  );
});
