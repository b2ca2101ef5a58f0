// The detail map built from the Monaco extract (tilemaker with the profile
// in ../osm), read tile by tile through the pmtiles package and run through
// the filters and label expressions of the layers the page draws (the style
// specification's own evaluator).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { featureFilter, createPropertyExpression, v8 } from '@maplibre/maplibre-gl-style-spec';
import { detailLayers } from '@trelvanis/map-style';
import { tilesCovering } from '../src/regions.mjs';
import { polygonContains } from '../src/coast.mjs';
import { openArchive, eachTile } from './archive.mjs';

const archive = openArchive(process.env.TRELVANIS_MONACO);
const header = await archive.getHeader();
const layers = detailLayers().filter((l) => l['source-layer']);
const compiled = layers.map((l) => ({ l, f: featureFilter(l.filter) }));

// Features each layer selects from the zoom-14 tiles at zoom 14 and, enlarged,
// at zoom 17; and every tile present by zoom.
const selected = new Map(
  layers.flatMap((l) => [
    [l.id, []],
    [`${l.id}@17`, []],
  ]),
);
const present = new Set();
await eachTile(archive, (z, x, y, tile) => {
  present.add(`${z}/${x}/${y}`);
  if (z !== 14) return;
  for (const { l, f } of compiled) {
    const source = tile.layers[l['source-layer']];
    if (!source) continue;
    for (let i = 0; i < source.length; ++i) {
      const feature = source.feature(i);
      if (f.filter({ zoom: 14 }, feature)) selected.get(l.id).push(feature);
      if (f.filter({ zoom: 17 }, feature)) selected.get(`${l.id}@17`).push(feature);
    }
  }
});

const count = (id) => selected.get(id).length;

test("the archive covers zoom 8 to 14 over the extract's box, every tile there present", () => {
  assert.deepEqual([header.minZoom, header.maxZoom], [8, 14]);
  const box = [header.minLon, header.minLat, header.maxLon, header.maxLat];
  // The extract's own box, as its header states it.
  assert.deepEqual(
    box.map((v) => Math.round(v * 1e4) / 1e4),
    [7.4092, 43.7234, 7.4486, 43.7517],
  );
  for (let z = 8; z <= 14; ++z) {
    const missing = tilesCovering(box, z).filter(([tz, x, y]) => !present.has(`${tz}/${x}/${y}`));
    assert.deepEqual(missing, [], `zoom ${z}`);
  }
});

test('at zoom 14 the style draws roads of several kinds, buildings, water, land, land use and places', () => {
  for (const [id, min] of [
    ['detail_roads_major', 50],
    ['detail_roads_minor', 50],
    ['detail_roads_minor_service', 20],
    ['detail_roads_other', 100],
    ['detail_roads_link', 5],
    ['detail_roads_rail', 1],
    ['detail_roads_tunnels_major', 1],
    ['detail_roads_bridges_minor', 1],
    ['detail_buildings', 500],
    ['detail_earth', 1],
    ['detail_water', 1],
    ['detail_landuse_park', 10],
    ['detail_landuse_pedestrian', 5],
    ['detail_landuse_hospital', 1],
    ['detail_boundaries', 1],
    ['detail_pois', 20],
    ['detail_pois@17', 150],
    ['detail_places_locality', 1],
    ['detail_places_subplace', 3],
    ['detail_roads_labels_minor', 50],
    ['detail_roads_labels_major', 20],
  ]) {
    assert.ok(count(id) >= min, `${id}: ${count(id)} features, expected at least ${min}`);
  }
});

// Which of the zoom-14 polygons of a layer and kind hold a point.
async function holds(sourceLayer, kind, point) {
  let found = false;
  await eachTile(archive, (z, x, y, tile) => {
    const source = tile.layers[sourceLayer];
    if (z !== 14 || !source) return;
    for (let i = 0; i < source.length; ++i) {
      const f = source.feature(i);
      if (f.type !== 3 || f.properties.kind !== kind) continue;
      const g = f.toGeoJSON(x, y, z).geometry;
      const polygons = g.type === 'Polygon' ? [g.coordinates] : g.coordinates;
      if (polygons.some((rings) => polygonContains(rings, point))) found = true;
    }
  });
  return found;
}

test('the coastline divides sea (water of kind ocean) from land (earth)', async () => {
  const harbour = [7.4262, 43.7355],
    offshore = [7.44, 43.73],
    palace = [7.4204, 43.7313],
    casino = [7.4283, 43.7393];
  for (const p of [harbour, offshore]) {
    assert.ok(await holds('water', 'ocean', p), `${p} not at sea`);
    assert.ok(!(await holds('earth', 'earth', p)), `${p} on land`);
  }
  for (const p of [palace, casino]) {
    assert.ok(await holds('earth', 'earth', p), `${p} not on land`);
    assert.ok(!(await holds('water', 'ocean', p)), `${p} at sea`);
  }
});

// The label text a layer's text-field gives a feature at zoom 14.
function label(layerId, feature) {
  const layer = layers.find((l) => l.id === layerId);
  const e = createPropertyExpression(layer.layout['text-field'], v8.layout_symbol['text-field']);
  assert.equal(e.result, 'success', JSON.stringify(e.value));
  const value = e.value.evaluate({ zoom: 14 }, feature);
  return typeof value === 'string' ? value : value.sections.map((s) => s.text).join('');
}

test('labels use the Russian name where the data has it and the local name under it', () => {
  const monaco = selected.get('detail_places_locality').find((f) => f.properties.name === 'Monaco');
  assert.ok(monaco, 'no Monaco');
  assert.equal(label('detail_places_locality', monaco), 'Монако\nMonaco');
  // Points of interest with a Russian name in the extract (the palace, the
  // museum, the stadium, a bus stop...): Russian first, the local name under it.
  const russian = selected.get('detail_pois@17').filter((f) => f.properties['name:ru']);
  assert.ok(russian.length >= 4, `${russian.length} points with name:ru`);
  for (const f of russian) {
    assert.equal(label('detail_pois', f), `${f.properties['name:ru']}\n${f.properties.name}`);
  }
  assert.ok(russian.some((f) => f.properties['name:ru'] === 'Княжеский дворец Монако'));
  // No street of the extract has a Russian name: the label is the local one.
  const street = selected.get('detail_roads_labels_minor').find((f) => f.properties.name === 'Rue des Roses');
  assert.ok(street, 'no Rue des Roses');
  assert.ok(label('detail_roads_labels_minor', street).endsWith('Rue des Roses'));
});

test('major roads are drawn whole at zoom 8 to 11 (bridges and tunnels flagged from 12), and their shields fit', async () => {
  // The line layers that draw a road feature at a zoom, by the style's own
  // zoom range and filter: a bridge flagged below zoom 12 is drawn by none.
  const lines = compiled.filter(({ l }) => l['source-layer'] === 'roads' && l.type === 'line');
  const drawnAt = (z, feature) =>
    lines.some(({ l, f }) => (l.minzoom ?? 0) <= z && z < (l.maxzoom ?? 24) && f.filter({ zoom: z }, feature));
  const major = new Map(),
    undrawn = new Map(),
    bridges = new Map();
  const shields = [];
  await eachTile(archive, (z, x, y, tile) => {
    const roads = tile.layers.roads;
    for (let i = 0; roads && i < roads.length; ++i) {
      const feature = roads.feature(i);
      if (!['major_road', 'highway'].includes(feature.properties.kind)) continue;
      major.set(z, (major.get(z) ?? 0) + 1);
      if (!drawnAt(z, feature)) undrawn.set(z, (undrawn.get(z) ?? 0) + 1);
      if (feature.properties.is_bridge) bridges.set(z, (bridges.get(z) ?? 0) + 1);
      if (z === 14 && feature.properties.shield_text) shields.push(feature);
    }
  });
  for (let z = 8; z <= 11; ++z) {
    assert.ok(major.get(z) > 0, `no major road at zoom ${z}`);
    assert.equal(undrawn.get(z) ?? 0, 0, `zoom ${z}: ${undrawn.get(z)} major road pieces drawn by no layer`);
  }
  for (let z = 12; z <= 14; ++z) assert.ok(bridges.get(z) > 0, `no major-road bridge at zoom ${z}`);
  assert.ok(count('detail_roads_bridges_major') > 0);
  // Monaco's one numbered road, the M 6098, as its shield writes it.
  assert.deepEqual([...new Set(shields.map((f) => f.properties.shield_text))], ['M6098']);
  assert.ok(count('detail_roads_shields') > 0, 'no shield drawn');
});
