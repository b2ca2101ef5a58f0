// Builds one region archive from an OpenStreetMap extract (.osm.pbf): tiled
// once into an MBTiles file in a folder of its own inside the work folder
// (removed afterwards; nothing else there is touched), then cut by the box at zoom
// 8 to 14 into a PMTiles archive; prints what it took.
//
//   node build-extract.mjs --pbf EXTRACT --cutter TILES_CUT --work DIR --output ARCHIVE
//        [--bounds W,S,E,N] [--name NAME] [--threads N]
//
// Without --bounds the box is the one the extract's header states.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { checkExtract, cutArchive, extractBounds, objectCount, osmMetadata, tileExtract } from './src/osm.mjs';
import { absolutePaths, inOwnFolder, main, parseBounds, required } from './src/cli.mjs';

await main('build-extract', async () => {
  const { values: opt } = parseArgs({
    options: {
      pbf: { type: 'string' },
      cutter: { type: 'string' },
      work: { type: 'string' },
      output: { type: 'string' },
      bounds: { type: 'string' },
      name: { type: 'string' },
      threads: { type: 'string' },
    },
  });
  required(opt, ['pbf', 'cutter', 'work', 'output']);
  absolutePaths(opt, ['pbf', 'cutter', 'work', 'output']);
  checkExtract(opt.pbf);
  const bounds = opt.bounds ? parseBounds(opt.bounds) : extractBounds(opt.pbf);
  const started = process.hrtime.bigint();
  const name = opt.name ?? path.basename(opt.output, '.pmtiles');
  const { tiles, contents } = await inOwnFolder(opt.work, 'build-extract', async (work) => {
    const mbtiles = path.join(work, `${name}.mbtiles`);
    tileExtract({
      pbf: opt.pbf,
      bounds,
      work: path.join(work, 'tiling'),
      output: mbtiles,
      name,
      threads: Number(opt.threads ?? 0),
    });
    return cutArchive({
      cutter: opt.cutter,
      archive: mbtiles,
      boxes: [bounds],
      bounds,
      output: opt.output,
      metadata: osmMetadata(name),
    });
  });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const objects = objectCount(opt.pbf);
  const bytes = fs.statSync(opt.output).size;
  const perMillion = 1e6 / objects;
  console.log(
    `${name}: ${objects} OSM objects, ${tiles} tiles (${contents} distinct), ${bytes} bytes in ${seconds.toFixed(1)} s ` +
      `(per million objects: ${(seconds * perMillion).toFixed(0)} s, ${((bytes * perMillion) / 1048576).toFixed(1)} MiB)`,
  );
});
