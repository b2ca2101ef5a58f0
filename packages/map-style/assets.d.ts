// Types of assets.mjs for the page's TypeScript tests.
export const WITHOUT_ARTWORK: string[];
export const STACKS_WITHOUT_GLYPHS: string[];
export const RANGES: string[];
export function walk(value: unknown, visit: (v: unknown) => void): void;
export function iconNames(layers: readonly object[]): Set<string>;
export function fontStacks(layers: readonly object[]): Set<string>;
