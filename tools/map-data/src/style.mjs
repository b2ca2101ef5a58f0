// The page's basemap layers, composed from the style library as the map view
// composes them: the overview list (boundaries adjusted, labels, roads and
// land use capped at zoom 9) and the detail list (no background, ids prefixed).
import { layers, namedFlavor } from '@protomaps/basemaps';

export const OVERVIEW_LABEL_LIMIT = 9;
const CAPPED_PREFIXES = ['places_', 'roads_', 'pois', 'water_label', 'water_waterway_label', 'earth_label',
  'address_label', 'landuse_'];

export function adjustBoundaries(list) {
  return list
    .filter((l) => !l.id.endsWith('boundaries_country'))
    .map((l) => (l.type === 'line' && l.id.endsWith('boundaries')
      ? { ...l, filter: ['all', ['>', ['get', 'kind_detail'], 2], ['!=', ['get', 'disputed'], true]] }
      : l));
}

export function overviewLayers() {
  return adjustBoundaries(layers('overview', namedFlavor('light'), { lang: 'ru' })).map((l) => (
    CAPPED_PREFIXES.some((p) => l.id.startsWith(p)) ? { ...l, maxzoom: OVERVIEW_LABEL_LIMIT } : l));
}

export function detailLayers() {
  return adjustBoundaries(layers('detail', namedFlavor('light'), { lang: 'ru' }))
    .filter((l) => l.type !== 'background')
    .map((l) => ({ ...l, id: `detail_${l.id}` }));
}

// The library's own layers, before the view drops national boundaries.
export const libraryLayers = (source) => layers(source, namedFlavor('light'), { lang: 'ru' });
