// Tiling with geojson-vt and vt-pbf, and packing through the project's own
// PMTiles writer (the tiles_pack tool), which reads a stream of tiles.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import GeoJSONVT from 'geojson-vt';
import vtpbf from 'vt-pbf';

export const LAYERS = ['earth', 'water', 'boundaries', 'places'];

// One geojson-vt index per layer of a set of features, tiled up to maxZoom.
export function indexLayers(layers, maxZoom) {
  const out = {};
  for (const name of LAYERS) {
    out[name] = new GeoJSONVT(
      { type: 'FeatureCollection', features: layers[name] ?? [] },
      {
        maxZoom,
        indexMaxZoom: Math.min(maxZoom, 5),
        indexMaxPoints: 100000,
        tolerance: 3,
        extent: 4096,
        buffer: 64,
      },
    );
  }
  return out;
}

// A feature is in the tiles from its minimum zoom on; a place from one zoom
// before, so the style's collision and sort keys choose among it and its
// neighbours.
const shownAt = (z, layer) => (f) => !(f.tags.min_zoom > z + (layer === 'places' ? 1 : 0));

// The vector tile (z, x, y) of an index set, or null when no layer has a feature there.
export function encodeTile(indexes, z, x, y) {
  const layers = {};
  let any = false;
  for (const name of LAYERS) {
    const t = indexes[name].getTile(z, x, y);
    if (!t) continue;
    const features = t.features.filter(shownAt(z, name));
    if (features.length === 0) continue;
    layers[name] = { ...t, features };
    any = true;
  }
  if (!any) return null;
  return Buffer.from(vtpbf.fromGeojsonVt(layers, { version: 2, extent: 4096 }));
}

// Tiles as the packer reads them: z (1 byte), x, y, length (4 bytes each,
// little-endian), then the tile's bytes.
export class TileStream {
  constructor(file) {
    this.fd = fs.openSync(file, 'w');
    this.count = 0;
  }
  add(z, x, y, bytes) {
    const head = Buffer.alloc(13);
    head.writeUInt8(z, 0);
    head.writeUInt32LE(x, 1);
    head.writeUInt32LE(y, 5);
    head.writeUInt32LE(bytes.length, 9);
    fs.writeSync(this.fd, head);
    fs.writeSync(this.fd, bytes);
    ++this.count;
  }
  close() {
    fs.closeSync(this.fd);
  }
}

export function pack(packer, stream, output, { bounds, metadata }) {
  const args = ['--tiles', stream, '--output', output, '--metadata', JSON.stringify(metadata)];
  if (bounds) args.push('--bounds', bounds.join(','));
  execFileSync(packer, args, { stdio: ['ignore', 'inherit', 'inherit'] });
}

// The TileJSON-style metadata of an archive with these layers.
export function metadata(name, description, minzoom, maxzoom) {
  return {
    name,
    description,
    type: 'baselayer',
    format: 'pbf',
    minzoom,
    maxzoom,
    attribution: 'Natural Earth',
    vector_layers: LAYERS.map((id) => ({ id, fields: {}, minzoom, maxzoom })),
  };
}
