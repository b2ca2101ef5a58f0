// The basemap style: the style library's "light" layers with Russian labels,
// drawn from two vector sources that the program serves through the pmt
// scheme (the overview map up to zoom 7, installed regions from zoom 8).
import { layers, namedFlavor } from '@protomaps/basemaps';
import type { LayerSpecification, StyleSpecification } from '@maplibre/maplibre-gl-style-spec';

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

interface MockWindow {
  __TRELVANIS_BROWSER_MOCK__?: unknown;
}

export function browserMock(): boolean {
  return typeof window !== 'undefined' && (window as MockWindow).__TRELVANIS_BROWSER_MOCK__ !== undefined;
}

// The origin the shell serves the page under; built from protocol and host
// because a custom scheme's origin may read as "null".
export function pageOrigin(): string {
  return `${window.location.protocol}//${window.location.host}`;
}

export function tileUrl(source: string): string {
  if (browserMock()) return `${pageOrigin()}/__pmt/${source}/{z}/{x}/{y}`;
  return `pmt://localhost/${encodeURIComponent(source)}/{z}/{x}/{y}`;
}

// No national borders (the map shows a region's own divisions only), and
// region borders without the disputed ones.
export function adjustBoundaries(list: LayerSpecification[]): LayerSpecification[] {
  return list
    .filter((l) => !l.id.endsWith('boundaries_country'))
    .map((l) =>
      l.type === 'line' && l.id.endsWith('boundaries')
        ? { ...l, filter: ['all', ['>', ['get', 'kind_detail'], 2], ['!=', ['get', 'disputed'], true]] }
        : l,
    );
}

export function buildMapStyle(): StyleSpecification {
  const flavor = namedFlavor('light');
  const overview = adjustBoundaries(layers('overview', flavor, { lang: 'ru' })).map((l) =>
    OVERVIEW_CAPPED.some((p) => l.id.startsWith(p)) ? { ...l, maxzoom: OVERVIEW_LABEL_LIMIT } : l,
  );
  const detail = adjustBoundaries(layers('detail', flavor, { lang: 'ru' }))
    .filter((l) => l.type !== 'background')
    .map((l) => ({ ...l, id: `detail_${l.id}` }) as LayerSpecification);
  const origin = pageOrigin();
  return {
    version: 8,
    glyphs: `${origin}/map/fonts/{fontstack}/{range}.pbf`,
    sprite: `${origin}/map/sprites/light`,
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
    layers: [...overview, ...detail],
  };
}
