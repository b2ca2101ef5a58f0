// What a style can ask of the map assets: every icon name its icon
// expressions can produce (over the values its filters and expressions admit),
// every font stack it names and the glyph ranges its labels reach. The map-data tests check the basemap layers
// against the built sheets and glyphs with it, the page's tests its composed
// style.
import { createRequire } from 'node:module';
import { createExpression, featureFilter, latest, normalizePropertyExpression } from '@maplibre/maplibre-gl-style-spec';

// The stacks and ranges the build copies (tools/map-data/CMakeLists.txt reads
// the same file).
const glyphs = createRequire(import.meta.url)('./glyphs.json');

// Stacks without glyph files: requests for them answer 404 and the map
// library draws those characters with the system's own font.
export const STACKS_WITHOUT_GLYPHS = ['Noto Sans Devanagari Regular v1'];
export const RANGES = glyphs.ranges;

export function walk(value, visit) {
  visit(value);
  if (Array.isArray(value)) value.forEach((v) => walk(v, visit));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => walk(v, visit));
}

// Candidate values of every property a layer reads: the strings written in its
// filter and icon expression, strings of every length its length tests reach,
// and absence.
function candidates(layer) {
  const props = new Map();
  const strings = new Set();
  const add = (p) => {
    if (!props.has(p)) props.set(p, new Set([undefined]));
  };
  walk([layer.filter, layer.layout['icon-image']], (v) => {
    if (typeof v === 'string') strings.add(v);
    if (Array.isArray(v) && (v[0] === 'get' || v[0] === 'has') && typeof v[1] === 'string') add(v[1]);
    if (Array.isArray(v) && ['==', 'in', '!=', 'has', '!has'].includes(v[0]) && typeof v[1] === 'string') add(v[1]);
  });
  for (const [, set] of props) {
    for (const s of strings) set.add(s);
    for (let n = 1; n <= 6; ++n) set.add('x'.repeat(n));
    for (const n of [0, 5, 10, 15]) set.add(n);
  }
  props.delete('$type');
  return props;
}

function* combinations(props) {
  const entries = [...props.entries()];
  const rec = function* (i, acc) {
    if (i === entries.length) {
      yield { ...acc };
      return;
    }
    const [k, values] = entries[i];
    for (const v of values) {
      if (v === undefined) delete acc[k];
      else acc[k] = v;
      yield* rec(i + 1, acc);
    }
    delete acc[k];
  };
  yield* rec(0, {});
}

export function iconNames(layers) {
  const names = new Set();
  for (const layer of layers) {
    const icon = layer.layout?.['icon-image'];
    if (icon === undefined) continue;
    const expr = createExpression(icon);
    if (expr.result !== 'success') throw new Error(`${layer.id}: ${JSON.stringify(expr.value)}`);
    const filter = featureFilter(layer.filter);
    const type = layer.type === 'symbol' ? 1 : 2;
    for (const properties of combinations(candidates(layer))) {
      for (const t of [1, 2, 3].includes(type) ? [1, 2, 3] : [type]) {
        const feature = { type: t, properties };
        for (let zoom = 0; zoom <= 22; ++zoom) {
          let selected = false;
          try {
            selected = filter.filter({ zoom }, feature);
          } catch {
            /* wrong type: not selected */
          }
          if (!selected) continue;
          let name;
          try {
            name = expr.value.evaluateWithoutErrorHandling({ zoom }, feature);
          } catch {
            continue; // a value of the wrong type: the map library would draw no icon either
          }
          const text = typeof name === 'string' ? name : name?.toString?.();
          if (text) names.add(text);
        }
      }
    }
  }
  return names;
}

export function fontStacks(layers) {
  const stacks = new Set();
  for (const layer of layers) {
    walk(layer.layout ?? {}, (v) => {
      if (
        Array.isArray(v) &&
        v[0] === 'literal' &&
        Array.isArray(v[1]) &&
        v[1].every((s) => typeof s === 'string' && s.startsWith('Noto'))
      )
        v[1].forEach((s) => stacks.add(s));
    });
    const font = layer.layout?.['text-font'];
    if (Array.isArray(font) && font.every((s) => typeof s === 'string')) font.forEach((s) => stacks.add(s));
  }
  return stacks;
}

// The glyph ranges that the labels of a source's features ask for, as the map
// library asks: one request per font stack and block of 256 code points of
// every character of a label's text (each section in its own stack). Returns
// visit(z, sourceLayer, feature, into), which adds "stack/first-last" with a
// character that needs it to the map `into`.
export function labelGlyphs(layers, source) {
  const labels = layers
    .filter((l) => l.source === source && l.type === 'symbol' && l.layout?.['text-field'] !== undefined)
    .map((l) => ({
      layer: l,
      filter: featureFilter(l.filter),
      text: normalizePropertyExpression(l.layout['text-field'], latest.layout_symbol['text-field']),
      font: normalizePropertyExpression(
        l.layout['text-font'] ?? latest.layout_symbol['text-font'].default,
        latest.layout_symbol['text-font'],
      ),
    }));
  return (z, sourceLayer, feature, into) => {
    for (const { layer, filter, text, font } of labels) {
      if (layer['source-layer'] !== sourceLayer || z < (layer.minzoom ?? 0) || z >= (layer.maxzoom ?? 24)) continue;
      if (!filter.filter({ zoom: z }, feature)) continue;
      const value = text.evaluate({ zoom: z }, feature);
      const stack = font.evaluate({ zoom: z }, feature).join(',');
      for (const section of value?.sections ?? [{ text: String(value ?? '') }]) {
        for (const ch of section.text ?? '') {
          const first = Math.floor(ch.codePointAt(0) / 256) * 256;
          const key = `${section.fontStack || stack}/${first}-${first + 255}`;
          if (!into.has(key)) into.set(key, ch);
        }
      }
    }
  };
}
