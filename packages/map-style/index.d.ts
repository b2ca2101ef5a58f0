// Types of index.mjs for the page's TypeScript.
import type { LayerSpecification, StyleSpecification } from '@maplibre/maplibre-gl-style-spec';

export const DETAIL_MIN_ZOOM: number;
export const OVERVIEW_MAX_ZOOM: number;
export const DETAIL_MAX_ZOOM: number;
export const OVERVIEW_LABEL_LIMIT: number;
export function libraryLayers(source: string): LayerSpecification[];
export function adjustBoundaries(list: LayerSpecification[]): LayerSpecification[];
export function overviewLayers(): LayerSpecification[];
export function detailLayers(): LayerSpecification[];
export function composeStyle(where: {
  glyphs: string;
  sprite: string;
  tileUrl: (source: 'overview' | 'detail') => string;
}): StyleSpecification;
