// The icon sheet and glyph ranges against what the composed style can ask
// for: every icon name its expressions can produce (over the values the
// tiles carry and the values its filters admit) is in both sheets with the
// ratio-2 images twice the ratio-1 size; every font stack it names has the
// shipped ranges, or is one that the program answers 404 for; and every range
// that the labels of the built archives ask for in those stacks is shipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { overviewLayers, detailLayers } from '@trelvanis/map-style';
import { RANGES, STACKS_WITHOUT_GLYPHS, fontStacks, iconNames, labelGlyphs } from '@trelvanis/map-style/assets';
import { readPng, meanColour } from './png.mjs';
import { openArchive, eachTile } from './archive.mjs';

const assets = process.env.TRELVANIS_MAP_ASSETS;
const sheet = (stem) => JSON.parse(fs.readFileSync(path.join(assets, 'map', 'sprites', `${stem}.json`), 'utf8'));
const layers = [...overviewLayers(), ...detailLayers()];

test('every icon the style can name is in both sheets at ratio 2 = 2 x ratio 1', () => {
  const one = sheet('light'),
    two = sheet('light@2x');
  const named = iconNames(layers);
  for (const expected of [
    'capital',
    'townspot',
    'arrow',
    'train_station',
    'townhall',
    'generic_shield-5char',
    'US:I-1char',
    'NL:S-road-3char',
  ]) {
    assert.ok(named.has(expected), `the expansion misses ${expected}`);
  }
  const missing = [];
  for (const name of named) {
    if (!one[name]) {
      missing.push(name);
      continue;
    }
    assert.ok(two[name], `${name} is only in the ratio-1 sheet`);
    assert.equal(one[name].pixelRatio, 1);
    assert.equal(two[name].pixelRatio, 2);
    assert.equal(two[name].width, 2 * one[name].width, name);
    assert.equal(two[name].height, 2 * one[name].height, name);
  }
  assert.deepEqual(missing.sort(), []);
});

test('the two sheets hold the same icons inside their images', () => {
  const one = sheet('light'),
    two = sheet('light@2x');
  assert.deepEqual(Object.keys(one).sort(), Object.keys(two).sort());
  const size = (png) => {
    const b = fs.readFileSync(png);
    return [b.readUInt32BE(16), b.readUInt32BE(20)];
  };
  const [w1, h1] = size(path.join(assets, 'map', 'sprites', 'light.png'));
  const [w2, h2] = size(path.join(assets, 'map', 'sprites', 'light@2x.png'));
  assert.deepEqual([w2, h2], [2 * w1, 2 * h1]);
  for (const [n, e] of Object.entries(one)) assert.ok(e.x + e.width <= w1 && e.y + e.height <= h1, n);
});

test('icons shared with the published sheet have about its size and colours', () => {
  const v4 = path.join(process.env.TRELVANIS_SHARED_DATA, 'map-assets', 'sprites', 'v4');
  const published = JSON.parse(fs.readFileSync(path.join(v4, 'light.json'), 'utf8'));
  const publishedImage = readPng(path.join(v4, 'light.png'));
  const ours = sheet('light');
  const oursImage = readPng(path.join(assets, 'map', 'sprites', 'light.png'));
  let shared = 0;
  for (const [name, p] of Object.entries(published)) {
    if (!ours[name]) continue;
    ++shared;
    assert.ok(
      Math.abs(ours[name].width - p.width) <= 2 && Math.abs(ours[name].height - p.height) <= 2,
      `${name}: ${ours[name].width}x${ours[name].height} against ${p.width}x${p.height}`,
    );
    // Same flavour colours: the mean colour of the drawn pixels stays close.
    const a = meanColour(oursImage, ours[name]),
      b = meanColour(publishedImage, p);
    assert.ok(a.n > 0, `${name} draws nothing`);
    const distance = Math.hypot(...a.rgb.map((v, i) => v - b.rgb[i]));
    // The published town and capital spots are drawn in a lighter grey.
    const limit = name === 'townspot' || name === 'capital' ? 50 : 20;
    assert.ok(distance < limit, `${name}: mean colour ${a.rgb.map(Math.round)} against ${b.rgb.map(Math.round)}`);
  }
  assert.ok(shared >= 20, `${shared} icons shared with the published sheet`);
});

test('every font stack the style names has the shipped ranges, or none at all', () => {
  const stacks = fontStacks(layers);
  assert.ok(stacks.has('Noto Sans Regular') && stacks.has('Noto Sans Medium') && stacks.has('Noto Sans Italic'));
  const fonts = path.join(assets, 'map', 'fonts');
  for (const stack of stacks) {
    const files = fs.existsSync(path.join(fonts, stack)) ? fs.readdirSync(path.join(fonts, stack)).sort() : [];
    if (STACKS_WITHOUT_GLYPHS.includes(stack)) assert.deepEqual(files, [], stack);
    else assert.deepEqual(files, RANGES.map((r) => `${r}.pbf`).sort(), stack);
  }
  assert.deepEqual(
    [...stacks].filter((s) => STACKS_WITHOUT_GLYPHS.includes(s)),
    STACKS_WITHOUT_GLYPHS,
  );
  assert.ok(fs.statSync(path.join(fonts, 'OFL.txt')).size > 0);
});

test('every glyph range the labels of the overview and the Monaco map ask for is shipped', async () => {
  const asked = new Map();
  for (const [file, source] of [
    [process.env.TRELVANIS_OVERVIEW, 'overview'],
    [process.env.TRELVANIS_MONACO, 'detail'],
  ]) {
    const visit = labelGlyphs(layers, source);
    await eachTile(openArchive(file), (z, x, y, tile) => {
      for (const [name, layer] of Object.entries(tile.layers)) {
        for (let i = 0; i < layer.length; ++i) {
          const f = layer.feature(i);
          visit(z, name, { type: f.type, properties: f.properties, id: f.id }, asked);
        }
      }
    });
  }
  // Romanian and Vietnamese names reach beyond Latin-1; the Cyrillic ones are the labels' own.
  for (const expected of ['Noto Sans Regular/512-767', 'Noto Sans Regular/7680-7935', 'Noto Sans Medium/1024-1279']) {
    assert.ok(asked.has(expected), `no label asks for ${expected}`);
  }
  const fonts = path.join(assets, 'map', 'fonts');
  const unshipped = [...asked]
    .filter(([key]) => !STACKS_WITHOUT_GLYPHS.some((s) => key.startsWith(`${s}/`)))
    .filter(([key]) => !fs.existsSync(path.join(fonts, `${key}.pbf`)))
    .map(([key, ch]) => `${key} (${ch}, U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`);
  assert.deepEqual(unshipped, []);
});
