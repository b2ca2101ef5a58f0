// A region archive from an OpenStreetMap extract (.osm.pbf): the coastline
// closed into land and sea (osmium exports it), tiled with tilemaker in the
// profile of ../osm (zoom 8 to 14, clipped to the box), packed by the
// project's own PMTiles writer.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { coastPolygons } from './coast.mjs';
import { writePolygons } from './shapes.mjs';
import { TileStream, pack } from './tiles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const profile = path.join(here, '..', 'osm');
export const OSM_MIN_ZOOM = 8, OSM_MAX_ZOOM = 14;
export const OSM_ATTRIBUTION = '© OpenStreetMap contributors (ODbL)';
export const OSM_LAYERS = ['earth', 'water', 'landuse', 'roads', 'buildings', 'boundaries', 'pois', 'places'];

const run = (cmd, args, options = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });

// The extract's own box (its header), as regional extracts are published.
export function extractBounds(pbf) {
  const text = run('osmium', ['fileinfo', '-g', 'header.boxes', pbf]).toString().trim();
  const m = text.match(/\(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\)/);
  if (!m) throw new Error(`${pbf}: the extract states no box`);
  return m.slice(1, 5).map(Number);
}

// The number of nodes, ways and relations, for the build's figures.
export function objectCount(pbf) {
  const { nodes, ways, relations } = JSON.parse(run('osmium', ['fileinfo', '-e', '-j', pbf]).toString()).data.count;
  return nodes + ways + relations;
}

function coastline(pbf, work) {
  const filtered = path.join(work, 'coastline.osm.pbf'), lines = path.join(work, 'coastline.geojson');
  run('osmium', ['tags-filter', '--overwrite', '-o', filtered, pbf, 'w/natural=coastline']);
  run('osmium', ['export', '--overwrite', '--geometry-types=linestring', '-f', 'geojson', '-o', lines, filtered]);
  return JSON.parse(fs.readFileSync(lines, 'utf8')).features
    .filter((f) => f.geometry?.type === 'LineString').map((f) => f.geometry.coordinates);
}

// Tiles of tilemaker's output folder ({z}/{x}/{y}.pbf), empty ones left out.
function streamFolder(folder, stream) {
  for (const z of fs.readdirSync(folder).filter((d) => /^\d+$/.test(d))) {
    for (const x of fs.readdirSync(path.join(folder, z))) {
      for (const file of fs.readdirSync(path.join(folder, z, x))) {
        const bytes = fs.readFileSync(path.join(folder, z, x, file));
        if (bytes.length) stream.add(Number(z), Number(x), Number(path.basename(file, '.pbf')), bytes);
      }
    }
  }
}

export function buildOsmArchive({ pbf, bounds, work, packer, output, name, threads = 0 }) {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const lines = coastline(pbf, work);
  const fields = [{ name: 'kind', type: 'C', size: 8 }, { name: 'min_zoom', type: 'N', size: 2 }];
  const config = JSON.parse(fs.readFileSync(path.join(profile, 'config.json'), 'utf8'));
  const sides = { land: coastPolygons(bounds, lines, 'land'), sea: coastPolygons(bounds, lines, 'sea') };
  if (sides.land && sides.sea) {
    for (const [side, kind] of [['land', 'earth'], ['sea', 'ocean']]) {
      writePolygons(path.join(work, side), sides[side], fields, sides[side].map(() => ({ kind, min_zoom: 0 })));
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
  const configFile = path.join(work, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const tiles = path.join(work, 'tiles');
  run('tilemaker', ['--input', pbf, '--output', tiles, '--config', configFile, '--process',
    path.join(profile, 'process.lua'), '--bbox', bounds.join(','), '--threads', String(threads)],
  { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
  const streamFile = path.join(work, 'tiles.stream');
  const stream = new TileStream(streamFile);
  streamFolder(tiles, stream);
  stream.close();
  pack(packer, streamFile, output, {
    bounds,
    metadata: {
      name, description: `${name}, OpenStreetMap, zoom ${OSM_MIN_ZOOM}-${OSM_MAX_ZOOM}`, type: 'baselayer',
      format: 'pbf', minzoom: OSM_MIN_ZOOM, maxzoom: OSM_MAX_ZOOM, attribution: OSM_ATTRIBUTION,
      vector_layers: OSM_LAYERS.map((id) => ({ id, fields: {}, minzoom: OSM_MIN_ZOOM, maxzoom: OSM_MAX_ZOOM })),
    },
  });
  return { tiles: stream.count };
}
