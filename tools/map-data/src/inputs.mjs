// Reading the third-party map data: Natural Earth GeoJSON (some inside 7-Zip
// archives), the 50 m admin tables (shapefile zips, only their .dbf is read)
// and the admin-1 regions of Russia and Ukraine.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import * as shapefile from 'shapefile/dist/shapefile.js';

// Unpacks one member of an archive (7-Zip or zip) into the work folder once.
export function unpack(archive, member, work) {
  const out = path.join(work, member);
  if (!fs.existsSync(out)) {
    fs.mkdirSync(work, { recursive: true });
    execFileSync('7z', ['e', '-y', `-o${work}`, archive, member], { stdio: ['ignore', 'ignore', 'inherit'] });
    if (!fs.existsSync(out)) throw new Error(`${archive} holds no ${member}`);
  }
  return out;
}

export function readJson(file) {
  const text = file.endsWith('.gz')
    ? zlib.gunzipSync(fs.readFileSync(file)).toString('utf8')
    : fs.readFileSync(file, 'utf8');
  return JSON.parse(text);
}

// Natural Earth layer `name` (e.g. "land") at a scale ("10m", "50m", "110m").
export function naturalEarth(shared, scale, name, work) {
  const base = `ne_${scale}_${name}`;
  const plain = path.join(shared, 'natural-earth', 'geojson', scale, `${base}.json`);
  if (fs.existsSync(plain)) return readJson(plain);
  const packed = path.join(shared, 'natural-earth', 'geojson-7z', scale, `${base}.7z`);
  return readJson(unpack(packed, `${base}.json`, work));
}

// dBASE strings are padded with NULs and blanks.
function clean(value) {
  return typeof value === 'string' ? value.replace(/\u0000+$/, '').trim() : value;
}

// The attribute rows of a Natural Earth shapefile zip.
export async function dbfRows(zipFile, work) {
  const base = path.basename(zipFile, '.zip');
  const dbf = unpack(zipFile, `${base}.dbf`, work);
  const source = await shapefile.openDbf(fs.readFileSync(dbf), { encoding: 'utf-8' });
  const rows = [];
  for (;;) {
    const r = await source.read();
    if (r.done) break;
    const row = {};
    for (const [k, v] of Object.entries(r.value)) row[k] = clean(v);
    rows.push(row);
  }
  return rows;
}

export const regionFiles = (shared) => ({
  geojson: path.join(shared, 'regions', 'natural-earth-10m', 'ne_10m_admin_1_rus_ukr.geojson'),
  topojson: path.join(shared, 'regions', 'natural-earth-10m', 'ne_10m_admin_1_states_provinces.topo.json.gz'),
  ukraineOsm: path.join(shared, 'regions', 'osm-ems-ukraine', 'ukraine_regions_v1.geo.json'),
  admin1Zip: path.join(shared, 'natural-earth', 'shapefile-zip', '50m', 'ne_50m_admin_1_states_provinces.zip'),
  admin0Zip: path.join(shared, 'natural-earth', 'shapefile-zip', '50m', 'ne_50m_admin_0_countries.zip'),
});
