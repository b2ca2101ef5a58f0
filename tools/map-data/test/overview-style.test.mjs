// Every tile of the built overview archive, decoded and run through the
// filters of the layers the page draws (the style specification's own filter
// evaluator): each layer drawn at zoom 0 to 7 whose data this map carries must
// select features somewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { featureFilter } from '@maplibre/maplibre-gl-style-spec';
import { overviewLayers, libraryLayers } from '@trelvanis/map-style';
import { openArchive, eachTile } from './archive.mjs';

const archive = openArchive(process.env.TRELVANIS_OVERVIEW);

// Layers with nothing to draw from Natural Earth: land cover, land use, roads,
// buildings and points of interest have no source here, and there are no
// island points or neighbourhoods (ocean polygons have no names, so their label layer selects them and writes nothing).
const WITHOUT_DATA = new Set([
  'landcover',
  'landuse_park',
  'landuse_urban_green',
  'landuse_hospital',
  'landuse_industrial',
  'landuse_school',
  'landuse_beach',
  'landuse_zoo',
  'landuse_aerodrome',
  'landuse_runway',
  'landuse_pedestrian',
  'landuse_pier',
  'buildings',
  'pois',
  'earth_label_islands',
  'places_subplace',
]);

function drawnZooms(layer) {
  const from = layer.minzoom ?? 0,
    to = Math.min(7, (layer.maxzoom ?? 24) - 1);
  return [from, to];
}

async function selections(layers) {
  const counts = new Map(layers.map((l) => [l.id, { features: 0, russian: 0 }]));
  const compiled = layers
    .filter((l) => l['source-layer'])
    .map((l) => ({ l, f: featureFilter(l.filter), z: drawnZooms(l) }));
  await eachTile(archive, (z, x, y, tile) => {
    for (const {
      l,
      f,
      z: [from, to],
    } of compiled) {
      if (z < from || z > to) continue;
      const source = tile.layers[l['source-layer']];
      if (!source) continue;
      for (let i = 0; i < source.length; ++i) {
        const feature = source.feature(i);
        if (!f.filter({ zoom: z }, feature)) continue;
        const c = counts.get(l.id);
        ++c.features;
        if (feature.properties['name:ru']) ++c.russian;
      }
    }
  });
  return counts;
}

const drawn = overviewLayers().filter((l) => l.type !== 'background' && drawnZooms(l)[0] <= drawnZooms(l)[1]);
const counts = await selections([...drawn, ...libraryLayers('overview').filter((l) => l.id === 'boundaries_country')]);

test('every layer drawn at zoom 0 to 7 selects features, except those without data here', () => {
  const empty = drawn
    .filter((l) => counts.get(l.id).features === 0)
    .map((l) => l.id)
    .sort();
  const expected = drawn
    .map((l) => l.id)
    .filter((id) => WITHOUT_DATA.has(id) || id.startsWith('roads_'))
    .sort();
  assert.deepEqual(empty, expected);
});

for (const [id, what] of [
  ['earth', 'land'],
  ['water', 'oceans and lakes'],
  ['boundaries', 'region borders'],
  ['boundaries_country', 'country borders (drawn by the library, dropped by the page)'],
  ['places_locality', 'towns'],
  ['places_country', 'countries'],
  ['places_region', 'regions'],
]) {
  test(`${id} selects ${what}`, () => {
    assert.ok(counts.get(id).features > 0, `${id}: nothing selected`);
  });
}

for (const id of ['places_locality', 'places_country', 'places_region']) {
  test(`${id} labels carry Russian names`, () => {
    const c = counts.get(id);
    // Most labels have a Russian name; the others fall back to their own name.
    assert.ok(c.russian > c.features / 2, `${id}: ${c.russian} of ${c.features} with name:ru`);
  });
}

test('Russian towns are named in Russian alone, foreign towns in Russian over their own name', async () => {
  const found = {};
  await eachTile(archive, (z, x, y, tile) => {
    if (z !== 6 || !tile.layers.places) return;
    for (let i = 0; i < tile.layers.places.length; ++i) {
      const p = tile.layers.places.feature(i).properties;
      if (p['name:en'] === 'Moscow' || p['name:en'] === 'Tokyo') found[p['name:en']] = p;
    }
  });
  assert.equal(found.Moscow?.name, 'Москва');
  assert.equal(found.Moscow?.script, 'Cyrillic');
  assert.equal(found.Tokyo?.['name:ru'], 'Токио');
  assert.notEqual(found.Tokyo?.script, 'Cyrillic');
});
