// The basemap style, composed by the shared style module, with its glyphs,
// icons and tiles where the program serves them (the tiles through the pmt
// scheme).
import type { StyleSpecification } from '@maplibre/maplibre-gl-style-spec';
import { composeStyle } from '@trelvanis/map-style';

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

export function buildMapStyle(): StyleSpecification {
  const origin = pageOrigin();
  return composeStyle({
    glyphs: `${origin}/map/fonts/{fontstack}/{range}.pbf`,
    sprite: `${origin}/map/sprites/light`,
    tileUrl,
  });
}
