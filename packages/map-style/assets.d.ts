// Types of assets.mjs for the page's TypeScript tests.
export const STACKS_WITHOUT_GLYPHS: string[];
export const RANGES: string[];
export function walk(value: unknown, visit: (v: unknown) => void): void;
export function iconNames(layers: readonly object[]): Set<string>;
export function fontStacks(layers: readonly object[]): Set<string>;
export function labelGlyphs(
  layers: readonly object[],
  source: string,
): (z: number, sourceLayer: string, feature: object, into: Map<string, string>) => void;
