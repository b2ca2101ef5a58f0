// The composed style against the map assets the page embeds: every icon and
// glyph stack that the basemap layers and the view's own layers can ask for.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { RANGES, STACKS_WITHOUT_GLYPHS, fontStacks, iconNames } from '@trelvanis/map-style/assets';
import { buildMapStyle } from './mapStyle';
import { BASE_COLORS, overlayLayers } from './mapView';

// The build's map assets; CTest names them, a plain `npm test` finds the
// default build's.
const assets = process.env.TRELVANIS_MAP_ASSETS ?? path.resolve(__dirname, '../../../build/default/map-assets');
const sheet = (stem: string): Record<string, { width: number; height: number; pixelRatio: number }> =>
  JSON.parse(fs.readFileSync(path.join(assets, 'map', 'sprites', `${stem}.json`), 'utf8'));

const basemap = buildMapStyle().layers;
const overlays = overlayLayers();
// The base markers are images the view adds itself, named by the marker kind.
const fromSheet = [...basemap, ...overlays.filter((l) => l.id !== 'bases')];

describe('the composed style and the embedded assets', () => {
  it('every icon it can name is in both sheets, ratio 2 twice ratio 1', () => {
    const one = sheet('light');
    const two = sheet('light@2x');
    const named = iconNames(fromSheet);
    // Detail layers ask for the same icons as the overview ones.
    expect(named.has('townspot') && named.has('arrow') && named.has('generic_shield-5char')).toBe(true);
    const missing: string[] = [];
    for (const name of named) {
      if (!one[name]) {
        missing.push(name);
        continue;
      }
      expect(two[name], name).toBeDefined();
      expect([one[name].pixelRatio, two[name].pixelRatio]).toEqual([1, 2]);
      expect([two[name].width, two[name].height], name).toEqual([2 * one[name].width, 2 * one[name].height]);
    }
    expect(missing.sort()).toEqual([]);
  });

  it('the base layer asks only for the two images of the view', () => {
    const bases = overlays.find((l) => l.id === 'bases') as { layout: Record<string, unknown> };
    expect(bases.layout['icon-image']).toEqual(['get', 'kind']);
    expect(Object.keys(BASE_COLORS)).toEqual(['base_rinex', 'base_manual']);
  });

  it('every font stack it names has the shipped ranges, or none at all', () => {
    const stacks = fontStacks([...basemap, ...overlays]);
    expect([...stacks].filter((s) => !STACKS_WITHOUT_GLYPHS.includes(s)).sort()).toEqual([
      'Noto Sans Italic',
      'Noto Sans Medium',
      'Noto Sans Regular',
    ]);
    const fonts = path.join(assets, 'map', 'fonts');
    for (const stack of stacks) {
      const dir = path.join(fonts, stack);
      const files = fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
      expect(files, stack).toEqual(STACKS_WITHOUT_GLYPHS.includes(stack) ? [] : RANGES.map((r) => `${r}.pbf`).sort());
    }
  });
});
