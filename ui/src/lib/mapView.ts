// What the map view draws above the basemap and what it says about a point:
// the overlay colours and layers, the GeoJSON of the positions, marks, bases
// and ruler, the hover lines and the ruler's table.
import type { FeatureCollection, Feature, Geometry } from 'geojson';
import type { LayerSpecification } from '@maplibre/maplibre-gl-style-spec';
import { fixed, formatDegrees, formatDistance, formatSigned } from './numbers';
import { geodesicDistance, localOffset } from './geodesy';
import type { BaseReport, CameraPosEntry, MrkEntry } from '../shell/generated/records';
import { themeColor } from '../kit/themeColor';

export const fixColors: Record<string, string> = {
  Fix: themeColor('emerald-600'),
  Float: themeColor('amber-600'),
  Single: themeColor('orange-600'),
};
export const OTHER_FIX_COLOR = themeColor('ink-muted');
export const MRK_COLOR = themeColor('violet-600');
export const TRACK_COLOR = themeColor('brand-accent');
export const RULER_COLOR = themeColor('brand');
export const BASE_COLORS = { base_rinex: themeColor('brand'), base_manual: themeColor('red-600') } as const;
const WHITE = themeColor('white');

export type SpotKind = 'base_rinex' | 'base_manual' | 'ppk' | 'mrk';

export interface MapSpot {
  kind: SpotKind;
  title: string;
  lat: number;
  lon: number;
  h: number;
  extra?: string[];
}

export function fixColor(quality: string): string {
  return fixColors[quality] ?? OTHER_FIX_COLOR;
}

export function baseMarkers(base: BaseReport): MapSpot[] {
  const out: MapSpot[] = [];
  if (base.header_latitude != null && base.header_longitude != null && base.header_height != null) {
    out.push({
      kind: 'base_rinex',
      title: 'База · из заголовка RINEX',
      lat: base.header_latitude,
      lon: base.header_longitude,
      h: base.header_height,
      extra: [base.position_source === 'rinex_header' ? 'принята в расчёт' : 'в расчёт не пошла'],
    });
  }
  if (base.position_source === 'manual' && base.latitude != null && base.longitude != null && base.height != null) {
    out.push({
      kind: 'base_manual',
      title: 'База · введена вручную',
      lat: base.latitude,
      lon: base.longitude,
      h: base.height,
      extra: ['принята в расчёт'],
    });
  }
  return out;
}

// Marks by their own index; of several with one index the last counts.
export function markIndex(marks: readonly MrkEntry[]): Map<number, MrkEntry> {
  const table = new Map<number, MrkEntry>();
  for (const m of marks) table.set(m.index, m);
  return table;
}

type Collection = FeatureCollection<Geometry, Record<string, unknown>>;
const collection = (features: Feature<Geometry, Record<string, unknown>>[]): Collection => ({
  type: 'FeatureCollection',
  features,
});
const point = (
  lon: number,
  lat: number,
  properties: Record<string, unknown>,
): Feature<Geometry, Record<string, unknown>> => ({
  type: 'Feature',
  geometry: { type: 'Point', coordinates: [lon, lat] },
  properties,
});
const lineString = (
  coordinates: number[][],
  properties: Record<string, unknown> = {},
): Feature<Geometry, Record<string, unknown>> => ({
  type: 'Feature',
  geometry: { type: 'LineString', coordinates },
  properties,
});

// The map library draws one line of n points from 10 n vertices in a single
// segment with 16-bit indices: a line of more than 6,553 points comes out
// garbled. The track is drawn as consecutive pieces sharing their end points.
export const TRACK_PIECE = 4096;

function trackPieces(coordinates: number[][]): number[][][] {
  if (coordinates.length === 0) return [];
  const pieces: number[][][] = [];
  for (let start = 0; ; start += TRACK_PIECE - 1) {
    pieces.push(coordinates.slice(start, start + TRACK_PIECE));
    if (start + TRACK_PIECE >= coordinates.length) break;
  }
  return pieces;
}

export interface OverlayData {
  ppk: Collection;
  track: Collection;
  mrk: Collection;
  shifts: Collection;
  bases: Collection;
}

export function overlayData(
  positions: readonly CameraPosEntry[],
  markByIndex: ReadonlyMap<number, MrkEntry>,
  bases: readonly MapSpot[],
): OverlayData {
  const byIndex = [...positions].sort((a, b) => a.index - b.index);
  const paired = positions.flatMap((p) => {
    const m = markByIndex.get(p.index);
    return m ? [{ p, m }] : [];
  });
  return {
    ppk: collection(positions.map((p) => point(p.longitude, p.latitude, { i: p.index, q: p.fix_quality }))),
    track: collection(trackPieces(byIndex.map((p) => [p.longitude, p.latitude])).map((c) => lineString(c))),
    mrk: collection(paired.map(({ m }) => point(m.longitude, m.latitude, { i: m.index }))),
    shifts: collection(
      paired.map(({ p, m }) =>
        lineString([
          [m.longitude, m.latitude],
          [p.longitude, p.latitude],
        ]),
      ),
    ),
    bases: collection(bases.map((b, i) => point(b.lon, b.lat, { kind: b.kind, i }))),
  };
}

export function rulerData(vertices: readonly MapSpot[]): Collection {
  const features = vertices.map((v) => point(v.lon, v.lat, {}));
  if (vertices.length >= 2) {
    features.push(lineString(vertices.map((v) => [v.lon, v.lat])));
    for (let k = 1; k < vertices.length; k += 1) {
      const a = vertices[k - 1];
      const b = vertices[k];
      features.push(
        point((a.lon + b.lon) / 2, (a.lat + b.lat) / 2, {
          label: formatDistance(geodesicDistance(a.lat, a.lon, b.lat, b.lon)),
        }),
      );
    }
  }
  return collection(features);
}

// The box of all position coordinates as [[west, south], [east, north]].
export function positionsBox(positions: readonly CameraPosEntry[]): [[number, number], [number, number]] | null {
  if (positions.length === 0) return null;
  let w = Infinity;
  let s = Infinity;
  let e = -Infinity;
  let n = -Infinity;
  for (const p of positions) {
    w = Math.min(w, p.longitude);
    e = Math.max(e, p.longitude);
    s = Math.min(s, p.latitude);
    n = Math.max(n, p.latitude);
  }
  return [
    [w, s],
    [e, n],
  ];
}

// The spot of a picked feature of the layer bases, ppk or mrk, or null when
// its record is no longer in the current lists.
export function spotOf(
  layer: string,
  properties: Record<string, unknown>,
  positions: readonly CameraPosEntry[],
  markByIndex: ReadonlyMap<number, MrkEntry>,
  bases: readonly MapSpot[],
): MapSpot | null {
  const i = properties.i as number;
  if (layer === 'bases') return bases[i] ?? null;
  if (layer === 'ppk') {
    const p = positions.find((x) => x.index === i);
    if (!p) return null;
    const extra = [`${p.fix_quality} · σN ${fixed(p.std_n, 3)} · σE ${fixed(p.std_e, 3)} · σD ${fixed(p.std_d, 3)} м`];
    const m = markByIndex.get(p.index);
    if (m) {
      const d = localOffset(m.latitude, m.longitude, m.height, p.latitude, p.longitude, p.height);
      extra.push(`от навигационного: dN ${formatSigned(d.dN)} · dE ${formatSigned(d.dE)} · dH ${formatSigned(d.dU)} м`);
    }
    return {
      kind: 'ppk',
      title: `#${p.index} ${p.filename} · уточнённый центр`,
      lat: p.latitude,
      lon: p.longitude,
      h: p.height,
      extra,
    };
  }
  if (layer === 'mrk') {
    const m = markByIndex.get(i);
    if (!m) return null;
    return {
      kind: 'mrk',
      title: `#${m.index} ${m.filename} · навигационный центр (MRK)`,
      lat: m.latitude,
      lon: m.longitude,
      h: m.height,
    };
  }
  return null;
}

export function hoverLines(spot: MapSpot): string[] {
  return [
    spot.title,
    `B ${formatDegrees(spot.lat)} · L ${formatDegrees(spot.lon)}`,
    `H ${fixed(spot.h, 3)} м (эллипсоид WGS 84)`,
    ...(spot.extra ?? []),
  ];
}

// The hover box's left edge: right of the pointer, but never so far right
// that its 360 pixels leave the map (800 while the width cannot be read).
export function hoverLeft(x: number, mapWidth: number | null): number {
  return Math.min(x + 14, (mapWidth || 800) - 370);
}

export function rulerPointLabel(v: MapSpot): string {
  if (v.title === '') return 'точка карты';
  if (v.kind === 'base_rinex') return 'база RINEX';
  if (v.kind === 'base_manual') return 'база (ввод)';
  const first = v.title.split(' ')[0];
  return v.kind === 'mrk' ? `${first} MRK` : first;
}

export interface RulerRow {
  label: string;
  plan: string;
  dh: string;
  slope: string;
}

export interface RulerTable {
  rows: RulerRow[];
  total: string | null;
}

export function rulerTable(vertices: readonly MapSpot[]): RulerTable {
  const rows: RulerRow[] = [];
  let sum = 0;
  for (let k = 1; k < vertices.length; k += 1) {
    const a = vertices[k - 1];
    const b = vertices[k];
    const plan = geodesicDistance(a.lat, a.lon, b.lat, b.lon);
    sum += plan;
    const dh = b.h - a.h;
    const known = Number.isFinite(a.h) && Number.isFinite(b.h);
    rows.push({
      label: `${rulerPointLabel(a)} → ${rulerPointLabel(b)}`,
      plan: formatDistance(plan),
      dh: known ? `${formatSigned(dh)} м` : '—',
      slope: known ? formatDistance(Math.sqrt(plan * plan + dh * dh)) : '—',
    });
  }
  return { rows, total: rows.length >= 2 ? formatDistance(sum) : null };
}

const radius = (low: number, high: number) => ['interpolate', ['linear'], ['zoom'], 12, low, 18, high];

// The view's own layers above the basemap, bottom first.
export function overlayLayers(): LayerSpecification[] {
  return [
    {
      id: 'track',
      type: 'line',
      source: 'track',
      paint: { 'line-color': TRACK_COLOR, 'line-width': 1.5, 'line-opacity': 0.6 },
    },
    {
      id: 'shifts',
      type: 'line',
      source: 'shifts',
      paint: { 'line-color': MRK_COLOR, 'line-width': 1.2, 'line-opacity': 0.8 },
    },
    {
      id: 'mrk',
      type: 'circle',
      source: 'mrk',
      paint: {
        'circle-radius': radius(2.5, 6),
        'circle-color': WHITE,
        'circle-stroke-color': MRK_COLOR,
        'circle-stroke-width': 1.5,
      },
    },
    {
      id: 'ppk',
      type: 'circle',
      source: 'ppk',
      paint: {
        'circle-radius': radius(3, 7),
        'circle-color': ['match', ['get', 'q'], ...Object.entries(fixColors).flat(), OTHER_FIX_COLOR],
        'circle-stroke-color': WHITE,
        'circle-stroke-width': 1.2,
      },
    },
    {
      id: 'bases',
      type: 'symbol',
      source: 'bases',
      layout: { 'icon-image': ['get', 'kind'], 'icon-allow-overlap': true, 'icon-ignore-placement': true },
    },
    {
      id: 'ruler_line',
      type: 'line',
      source: 'ruler',
      filter: ['==', ['geometry-type'], 'LineString'],
      paint: { 'line-color': RULER_COLOR, 'line-width': 2, 'line-dasharray': [2, 1] },
    },
    {
      id: 'ruler_points',
      type: 'circle',
      source: 'ruler',
      filter: ['all', ['==', ['geometry-type'], 'Point'], ['!', ['has', 'label']]],
      paint: {
        'circle-radius': 4,
        'circle-color': RULER_COLOR,
        'circle-stroke-color': WHITE,
        'circle-stroke-width': 1.5,
      },
    },
    {
      id: 'ruler_labels',
      type: 'symbol',
      source: 'ruler',
      filter: ['has', 'label'],
      layout: {
        'text-field': ['get', 'label'],
        'text-font': ['Noto Sans Medium'],
        'text-size': 12,
        'text-allow-overlap': true,
        'text-offset': [0, -0.9],
      },
      paint: { 'text-color': RULER_COLOR, 'text-halo-color': WHITE, 'text-halo-width': 2 },
    },
  ] as LayerSpecification[];
}
