// The basemap style: the style library's "light" layers with Russian labels,
// drawn from two vector sources (the overview map up to zoom 7, installed
// regions from zoom 8). The page draws it; the map-data tests check the
// archives and assets against the same layers.
import { layers, namedFlavor } from '@protomaps/basemaps';

export const DETAIL_MIN_ZOOM = 8;
export const OVERVIEW_MAX_ZOOM = 7;
export const DETAIL_MAX_ZOOM = 14;
// Above this the overview's labels, roads and land use give way to the
// detail map's, which are drawn from far richer data.
export const OVERVIEW_LABEL_LIMIT = DETAIL_MIN_ZOOM + 1;

const OVERVIEW_CAPPED = [
  'places_',
  'roads_',
  'pois',
  'water_label',
  'water_waterway_label',
  'earth_label',
  'address_label',
  'landuse_',
];

// The library's own layers of a source, before the boundaries are adjusted.
export const libraryLayers = (source) => layers(source, namedFlavor('light'), { lang: 'ru' });

// No national borders (the map shows a region's own divisions only), and
// region borders without the disputed ones.
export function adjustBoundaries(list) {
  return list
    .filter((l) => !l.id.endsWith('boundaries_country'))
    .map((l) =>
      l.type === 'line' && l.id.endsWith('boundaries')
        ? { ...l, filter: ['all', ['>', ['get', 'kind_detail'], 2], ['!=', ['get', 'disputed'], true]] }
        : l,
    );
}

export function overviewLayers() {
  return adjustBoundaries(libraryLayers('overview')).map((l) =>
    OVERVIEW_CAPPED.some((p) => l.id.startsWith(p)) ? { ...l, maxzoom: OVERVIEW_LABEL_LIMIT } : l,
  );
}

// The detail map draws over the overview: no background of its own, and ids
// of their own.
export function detailLayers() {
  return adjustBoundaries(libraryLayers('detail'))
    .filter((l) => l.type !== 'background')
    .map((l) => ({ ...l, id: `detail_${l.id}` }));
}

// The whole style; where glyphs, icons and tiles are served is the caller's.
export function composeStyle({ glyphs, sprite, tileUrl }) {
  return {
    version: 8,
    glyphs,
    sprite,
    sources: {
      overview: {
        type: 'vector',
        tiles: [tileUrl('overview')],
        maxzoom: OVERVIEW_MAX_ZOOM,
        attribution: '© участники OpenStreetMap',
      },
      detail: {
        type: 'vector',
        tiles: [tileUrl('detail')],
        minzoom: DETAIL_MIN_ZOOM,
        maxzoom: DETAIL_MAX_ZOOM,
      },
    },
    layers: [...overviewLayers(), ...detailLayers()],
  };
}
