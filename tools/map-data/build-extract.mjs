// Builds one region archive from an OpenStreetMap extract (.osm.pbf) and
// prints what it took: the extract's objects, the time and the archive's size.
//
//   node build-extract.mjs --pbf EXTRACT --packer TILES_PACK --work DIR --output ARCHIVE
//        [--bounds W,S,E,N] [--name NAME]
//
// Without --bounds the box is the one the extract's header states.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { buildOsmArchive, extractBounds, objectCount } from './src/osm.mjs';

const { values: opt } = parseArgs({
  options: {
    pbf: { type: 'string' }, packer: { type: 'string' }, work: { type: 'string' }, output: { type: 'string' },
    bounds: { type: 'string' }, name: { type: 'string' },
  },
});
for (const k of ['pbf', 'packer', 'work', 'output']) if (!opt[k]) throw new Error(`--${k} is required`);

const started = process.hrtime.bigint();
const bounds = opt.bounds ? opt.bounds.split(',').map(Number) : extractBounds(opt.pbf);
const name = opt.name ?? path.basename(opt.output, '.pmtiles');
const { tiles } = buildOsmArchive({ pbf: opt.pbf, bounds, work: opt.work, packer: opt.packer, output: opt.output, name });
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
const objects = objectCount(opt.pbf);
const bytes = fs.statSync(opt.output).size;
const perMillion = 1e6 / objects;
console.log(`${name}: ${objects} OSM objects, ${tiles} tiles, ${bytes} bytes in ${seconds.toFixed(1)} s `
  + `(per million objects: ${(seconds * perMillion).toFixed(0)} s, ${((bytes * perMillion) / 1048576).toFixed(1)} MiB)`);
