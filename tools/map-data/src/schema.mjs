// Natural Earth features in the layer schema the basemap style draws:
// earth, water, boundaries and places, with the properties its filters and
// expressions read (kind, kind_detail, min_zoom, name, name:ru, script,
// population_rank, capital).
import { mesh } from 'topojson-client';
import polylabel from 'polylabel';
import { naturalEarth, dbfRows, readJson, regionFiles } from './inputs.mjs';

// Countries whose own place names are written in Cyrillic: their places are
// named by their Russian name alone.
const CYRILLIC_COUNTRIES = new Set(['RUS', 'UKR', 'BLR', 'KAZ', 'KGZ', 'TJK', 'BGR', 'SRB', 'MKD', 'MNG', 'MNE']);

const feature = (geometry, properties) => ({ type: 'Feature', geometry, properties });

// Population in the 0..15 steps the style's label sizes are written for.
const POPULATION_STEPS = [
  0, 200, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 5000000, 10000000, 20000000, 50000000,
];
export function populationRank(population) {
  let rank = 0;
  for (let i = 0; i < POPULATION_STEPS.length; ++i) if ((population ?? 0) >= POPULATION_STEPS[i]) rank = i;
  return rank;
}

function names(local, russian, english, country) {
  const p = {};
  if (CYRILLIC_COUNTRIES.has(country) && russian) {
    p.name = russian;
    p.script = 'Cyrillic';
  } else if (local) {
    p.name = local;
    // With a script other than Cyrillic the style writes the Russian name
    // over the local one; without a Russian name it writes the name once.
    if (russian) p.script = 'Latin';
  }
  if (russian) p['name:ru'] = russian;
  if (english) p['name:en'] = english;
  return p;
}

const polygons = (fc, kind) =>
  fc.features
    .filter((f) => f.geometry && /Polygon/.test(f.geometry.type))
    .map((f) => feature(f.geometry, { kind, min_zoom: 0 }));

function lakes(fc) {
  return fc.features
    .filter((f) => f.geometry)
    .map((f) => {
      const p = f.properties;
      return feature(f.geometry, {
        kind: 'lake',
        min_zoom: 0,
        ...names(p.name ?? p.NAME, p.name_ru ?? p.NAME_RU, p.name_en ?? p.NAME_EN ?? p.name ?? p.NAME, ''),
      });
    });
}

function rivers(fc) {
  return fc.features
    .filter((f) => f.geometry)
    .map((f) => {
      const p = f.properties;
      return feature(f.geometry, {
        kind: 'river',
        min_zoom: 0,
        ...names(p.name ?? p.NAME, p.name_ru ?? p.NAME_RU, p.name_en ?? p.NAME_EN ?? p.name ?? p.NAME, ''),
      });
    });
}

function countryBorders(fc) {
  return fc.features
    .filter((f) => f.geometry)
    .map((f) => {
      const cla = String(f.properties.FEATURECLA ?? f.properties.featurecla ?? '');
      const props = { kind: 'country', kind_detail: 2, min_zoom: 0 };
      if (/disputed|indefinite|line of control|claim/i.test(cla)) props.disputed = true;
      return feature(f.geometry, props);
    });
}

function places(fc) {
  return fc.features
    .filter((f) => f.geometry)
    .map((f) => {
      const p = f.properties;
      const get = (k) => p[k] ?? p[k.toLowerCase()];
      const population = get('POP_MAX');
      const props = {
        kind: 'locality',
        kind_detail: population >= 100000 ? 'city' : 'town',
        min_zoom: Math.round((get('min_zoom') ?? get('MIN_ZOOM') ?? 5) * 10) / 10,
        population: population ?? 0,
        population_rank: populationRank(population),
        ...names(get('NAME'), get('NAME_RU'), get('NAME_EN'), get('ADM0_A3')),
      };
      if (get('ADM0CAP') === 1) props.capital = 'yes';
      return feature(f.geometry, props);
    });
}

// Country labels at Natural Earth's label points.
function countryLabels(rows) {
  return rows
    .filter((r) => Number.isFinite(r.LABEL_X) && Number.isFinite(r.LABEL_Y))
    .map((r) =>
      feature(
        { type: 'Point', coordinates: [r.LABEL_X, r.LABEL_Y] },
        {
          kind: 'country',
          min_zoom: r.MIN_LABEL ?? 2,
          sort_key: r.MIN_LABEL ?? 2,
          population_rank: populationRank(r.POP_EST),
          ...names(r.NAME, r.NAME_RU, r.NAME_EN, r.ADM0_A3),
        },
      ),
    );
}

// The largest polygon of a region, for its label point.
function largestPolygon(geometry) {
  const list = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
  const area = (ring) => {
    let a = 0;
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++)
      a += (ring[j][0] - ring[i][0]) * (ring[j][1] + ring[i][1]);
    return Math.abs(a);
  };
  return list.reduce((best, p) => (area(p[0]) > area(best[0]) ? p : best));
}

// First-level regions of Russia and Ukraine: their shared borders (arcs used
// by two regions, so coasts are not drawn as borders) and their labels.
async function regions(shared, work) {
  const files = regionFiles(shared);
  const topology = readJson(files.topojson);
  const object = topology.objects[Object.keys(topology.objects)[0]];
  const ours = (g) => g && (g.properties.adm0_a3 === 'RUS' || g.properties.adm0_a3 === 'UKR');
  const borders = mesh(topology, object, (a, b) => a !== b && ours(a) && ours(b));

  const russian = new Map();
  for (const r of await dbfRows(files.admin1Zip, work))
    if (r.iso_3166_2 && r.name_ru) russian.set(r.iso_3166_2, r.name_ru);
  for (const f of readJson(files.ukraineOsm).features) {
    const p = f.properties;
    if (p.iso_3166_2 && p.label_ru && !russian.has(p.iso_3166_2)) russian.set(p.iso_3166_2, p.label_ru);
  }
  const labels = [];
  for (const f of readJson(files.geojson).features) {
    const p = f.properties;
    if (!p.name) continue;
    const at = polylabel(largestPolygon(f.geometry), 0.01);
    labels.push(
      feature(
        { type: 'Point', coordinates: [at[0], at[1]] },
        {
          kind: 'region',
          min_zoom: 3,
          sort_key: 3,
          ...names(p.name, russian.get(p.iso_3166_2), p.name, p.adm0_a3),
        },
      ),
    );
  }
  return {
    borders: [feature(borders, { kind: 'region', kind_detail: 4, min_zoom: 3 })],
    labels,
  };
}

// The layers of one Natural Earth scale: { earth, water, boundaries, places }.
export async function layersAtScale(shared, scale, work, regionLayers) {
  const ne = (name) => naturalEarth(shared, scale, name, work);
  const countries = await dbfRows(regionFiles(shared).admin0Zip, work);
  return {
    earth: polygons(ne('land'), 'earth'),
    water: [...polygons(ne('ocean'), 'ocean'), ...lakes(ne('lakes')), ...rivers(ne('rivers_lake_centerlines'))],
    boundaries: [...countryBorders(ne('admin_0_boundary_lines_land')), ...regionLayers.borders],
    places: [...places(ne('populated_places')), ...countryLabels(countries), ...regionLayers.labels],
  };
}

export { regions as regionLayers };
