// Region archives from an OpenStreetMap extract (.osm.pbf): the coastline
// closed into land and sea (osmium exports it), the extract tiled once with
// tilemaker in the profile of ../osm (zoom 8 to 14) into an MBTiles file, and
// each region cut from that with the project's own PMTiles writer.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { coastPolygons } from './coast.mjs';
import { writePolygons } from './shapes.mjs';
import { BuildError } from './cli.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const profile = path.join(here, '..', 'osm');
export const OSM_MIN_ZOOM = 8,
  OSM_MAX_ZOOM = 14;
export const OSM_ATTRIBUTION = '© OpenStreetMap contributors (ODbL)';
export const OSM_LAYERS = ['earth', 'water', 'landuse', 'roads', 'buildings', 'boundaries', 'pois', 'places'];

const run = (cmd, args, options = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });

// An extract osmium can read, or a BuildError naming it.
export function checkExtract(pbf) {
  if (!fs.existsSync(pbf)) throw new BuildError(`${pbf}: no such extract`);
  try {
    execFileSync('osmium', ['fileinfo', pbf], { stdio: 'ignore' });
  } catch {
    throw new BuildError(`${pbf}: not an OpenStreetMap extract that osmium can read`);
  }
}

// The extract's own box (its header), as regional extracts are published.
export function extractBounds(pbf) {
  const text = run('osmium', ['fileinfo', '-g', 'header.boxes', pbf]).toString().trim();
  const m = text.match(/\(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\)/);
  if (!m) throw new BuildError(`${pbf}: the extract states no box (osmium fileinfo shows none); give it with --bounds`);
  return m.slice(1, 5).map(Number);
}

// The number of nodes, ways and relations, for the build's figures.
export function objectCount(pbf) {
  const { nodes, ways, relations } = JSON.parse(run('osmium', ['fileinfo', '-e', '-j', pbf]).toString()).data.count;
  return nodes + ways + relations;
}

function coastline(pbf, work) {
  const filtered = path.join(work, 'coastline.osm.pbf'),
    lines = path.join(work, 'coastline.geojson');
  run('osmium', ['tags-filter', '--overwrite', '-o', filtered, pbf, 'w/natural=coastline']);
  run('osmium', ['export', '--overwrite', '--geometry-types=linestring', '-f', 'geojson', '-o', lines, filtered]);
  return JSON.parse(fs.readFileSync(lines, 'utf8'))
    .features.filter((f) => f.geometry?.type === 'LineString')
    .map((f) => f.geometry.coordinates);
}

// Tiles an extract in one tilemaker pass into one MBTiles file: the node,
// way and relation store on disk in the work folder (--store), since in
// memory it grows with every thread; the tiles into SQLite rather than one
// file each, since an inland box has a land tile at every position. `work`
// is a folder the caller owns (one inside its own folder): it is made here and
// removed with everything in it.
export function tileExtract({ pbf, bounds, work, output, name, threads = 0 }) {
  fs.mkdirSync(path.join(work, 'store'), { recursive: true });
  const lines = coastline(pbf, work);
  const fields = [
    { name: 'kind', type: 'C', size: 8 },
    { name: 'min_zoom', type: 'N', size: 2 },
  ];
  const config = JSON.parse(fs.readFileSync(path.join(profile, 'config.json'), 'utf8'));
  const sides = { land: coastPolygons(bounds, lines, 'land'), sea: coastPolygons(bounds, lines, 'sea') };
  if (sides.land && sides.sea) {
    for (const [side, kind] of [
      ['land', 'earth'],
      ['sea', 'ocean'],
    ]) {
      writePolygons(
        path.join(work, side),
        sides[side],
        fields,
        sides[side].map(() => ({ kind, min_zoom: 0 })),
      );
    }
    config.layers.earth.source = path.join(work, 'land.shp');
    config.layers.sea.source = path.join(work, 'sea.shp');
  } else {
    // Land and sea are then the overview map's, which it draws at every zoom.
    console.warn(`${name}: the coastline breaks off inside the box; no land or sea polygons`);
    delete config.layers.earth.source;
    delete config.layers.earth.source_columns;
    delete config.layers.sea;
  }
  config.settings.name = name;
  const configFile = path.join(work, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  fs.rmSync(output, { force: true });
  try {
    run(
      'tilemaker',
      [
        '--input',
        pbf,
        '--output',
        output,
        '--config',
        configFile,
        '--process',
        path.join(profile, 'process.lua'),
        '--bbox',
        bounds.join(','),
        '--store',
        path.join(work, 'store'),
        '--threads',
        String(threads),
      ],
      { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] },
    );
  } catch {
    throw new BuildError(`${pbf}: tilemaker could not tile the extract (its messages are above)`);
  }
  fs.rmSync(work, { recursive: true, force: true });
}

export const osmMetadata = (name, description) => ({
  name,
  description: description ?? `${name}, OpenStreetMap, zoom ${OSM_MIN_ZOOM}-${OSM_MAX_ZOOM}`,
  type: 'baselayer',
  format: 'pbf',
  minzoom: OSM_MIN_ZOOM,
  maxzoom: OSM_MAX_ZOOM,
  attribution: OSM_ATTRIBUTION,
  vector_layers: OSM_LAYERS.map((id) => ({ id, fields: {}, minzoom: OSM_MIN_ZOOM, maxzoom: OSM_MAX_ZOOM })),
});

// One region's archive cut from a tiled archive (MBTiles or PMTiles) by its
// boxes at zoom 8 to 14, with the project's writer (tiles_cut). An archive
// tiled elsewhere (layersOfSource) lists its own layers in the metadata
// rather than the ones this profile makes.
export function cutArchive({ cutter, archive, boxes, bounds, output, metadata, layersOfSource = false }) {
  const args = [
    '--input',
    archive,
    '--output',
    output,
    '--boxes',
    boxes.map((b) => b.join(',')).join(';'),
    '--minzoom',
    String(OSM_MIN_ZOOM),
    '--maxzoom',
    String(OSM_MAX_ZOOM),
    '--metadata',
    JSON.stringify(metadata),
  ];
  if (bounds) args.push('--bounds', bounds.join(','));
  if (layersOfSource) args.push('--layers-of-source', 'yes');
  return new Promise((resolve, reject) => {
    const child = spawn(cutter, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '',
      stderr = '';
    child.stdout.on('data', (d) => {
      stdout += d;
    });
    child.stderr.on('data', (d) => {
      stderr += d;
    });
    child.on('error', (e) => reject(new BuildError(`${cutter}: ${e.message}`)));
    child.on('close', (status) => {
      if (status === 0) resolve(JSON.parse(stdout));
      else reject(new BuildError(`${metadata.name}: ${stderr.trim()}`));
    });
  });
}

// Runs job(item) for every item, at most `jobs` at once; the results in the
// items' order. The first failure fails the whole, after the running ones end.
export async function inParallel(items, jobs, job) {
  const results = new Array(items.length);
  let next = 0,
    failure = null;
  const worker = async () => {
    while (!failure && next < items.length) {
      const i = next++;
      try {
        results[i] = await job(items[i]);
      } catch (e) {
        failure ??= e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(jobs, items.length)) }, worker));
  if (failure) throw failure;
  return results;
}
