// Builds the icon sheet "light" at pixel ratios 1 and 2 from the style
// library's icon artwork (refill.svg, one group "_<name>" per icon) and the
// two colours its "light" flavour gives each icon: each icon is cut out of the
// artwork with its labels removed, recoloured (dark tones to the flavour's
// first colour, light tones to its second), measured, packed with potpack and
// the whole sheet rendered by resvg.
//
//   node build-sprite.mjs --src SPRITE_SRC_DIR --licence MIT.md --out SPRITES_DIR
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { Resvg } from '@resvg/resvg-js';
import potpack from 'potpack';

const { values: opt } = parseArgs({
  options: { src: { type: 'string' }, licence: { type: 'string' }, out: { type: 'string' } },
});
for (const k of ['src', 'licence', 'out']) if (!opt[k]) throw new Error(`--${k} is required`);

// Icons whose artwork comes in several sizes and forms: the 10-pixel spots,
// the town spot as the ring the published sheet shows.
const ARTWORK_VARIANT = { townspot: 'townspot-s-rev', capital: 'capital-s' };
const SPACING = 1; // pixels between icons at ratio 1, so sampling never bleeds
// Icons the style's layers name that the flavour leaves out although the
// artwork has them, with the flavour colours of the labels the style gives
// them (a town hall's are those of the post office and the library).
const BEYOND_FLAVOUR = { townhall: 'slategray' };

const svg = fs.readFileSync(path.join(opt.src, 'refill.svg'), 'utf8');
const flavour = JSON.parse(fs.readFileSync(path.join(opt.src, 'light.json'), 'utf8'));
const defs = svg.match(/<defs>([\s\S]*?)<\/defs>/)[1];

// The markup of <g id="ID"> up to its matching </g>.
function group(id) {
  const start = svg.indexOf(`<g id="${id}"`);
  if (start < 0) return null;
  const tag = /<(\/?)g\b[^>]*?(\/?)>/g;
  tag.lastIndex = start;
  let depth = 0;
  for (let m; (m = tag.exec(svg));) {
    if (m[1]) --depth;
    else if (!m[2]) ++depth;
    if (depth === 0) return svg.slice(start, tag.lastIndex);
  }
  throw new Error(`unbalanced group ${id}`);
}

function luminance(hex) {
  let h = hex.slice(1);
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const recolour = (text, [dark, light]) =>
  text.replace(/#[0-9a-fA-F]{6}\b|#[0-9a-fA-F]{3}\b/g, (hex) => (luminance(hex) < 0.5 ? dark : light));

// Class names and ids with a prefix, so one icon's recoloured rules never
// reach another icon of the sheet.
const scoped = (text, prefix) =>
  text
    .replace(/\bcls-(\d+)/g, `${prefix}cls-$1`)
    .replace(/\bid="([^"]+)"/g, `id="${prefix}$1"`)
    .replace(/url\(#([^)]+)\)/g, `url(#${prefix}$1)`)
    .replace(/href="#([^"]+)"/g, `href="#${prefix}$1"`);

function document(body, [x, y, w, h], scale, colours) {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ` +
    `width="${w * scale}" height="${h * scale}" viewBox="${x} ${y} ${w} ${h}">` +
    `<defs>${colours ? recolour(defs, colours) : defs}</defs>${body}</svg>`
  );
}

const icons = [];
const withoutArtwork = [];
for (const [name, flavourName] of Object.entries({ ...BEYOND_FLAVOUR, ...flavour.icons })) {
  const markup = group(`_${ARTWORK_VARIANT[name] ?? name}`);
  if (!markup) {
    withoutArtwork.push(name);
    continue;
  }
  const colours = flavour.flavors[flavourName];
  const body = recolour(markup.replace(/<text\b[\s\S]*?<\/text>/g, ''), colours);
  const probe = new Resvg(document(body, [0, 0, 2062.22, 1769.4], 1, colours)).getBBox();
  if (!probe) throw new Error(`icon ${name} draws nothing`);
  const width = Math.ceil(probe.width),
    height = Math.ceil(probe.height);
  // Centre the artwork in whole pixels.
  const x = probe.x - (width - probe.width) / 2,
    y = probe.y - (height - probe.height) / 2;
  icons.push({ name, body, colours, view: [x, y, width, height], w: width + SPACING, h: height + SPACING });
}
icons.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
const { w: sheetW, h: sheetH } = potpack(icons);

fs.mkdirSync(opt.out, { recursive: true });
for (const ratio of [1, 2]) {
  const index = {};
  let parts = '';
  for (const icon of [...icons].sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const [vx, vy, vw, vh] = icon.view;
    // Style rules and ids are global to one document: each icon gets its own.
    const own = (text) => scoped(text, `i${icons.indexOf(icon)}-`);
    parts +=
      `<svg x="${icon.x}" y="${icon.y}" width="${vw}" height="${vh}" viewBox="${vx} ${vy} ${vw} ${vh}">` +
      `<defs>${own(recolour(defs, icon.colours))}</defs>${own(icon.body)}</svg>`;
    index[icon.name] = {
      height: vh * ratio,
      pixelRatio: ratio,
      width: vw * ratio,
      x: icon.x * ratio,
      y: icon.y * ratio,
    };
  }
  const sheet =
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ` +
    `width="${sheetW * ratio}" height="${sheetH * ratio}" viewBox="0 0 ${sheetW} ${sheetH}">${parts}</svg>`;
  const png = new Resvg(sheet, { fitTo: { mode: 'width', value: sheetW * ratio }, background: 'rgba(0,0,0,0)' })
    .render()
    .asPng();
  const stem = ratio === 1 ? 'light' : 'light@2x';
  fs.writeFileSync(path.join(opt.out, `${stem}.png`), png);
  fs.writeFileSync(path.join(opt.out, `${stem}.json`), JSON.stringify(index));
}
fs.writeFileSync(path.join(opt.out, 'LICENSE-tangrams-icons.md'), fs.readFileSync(opt.licence));
console.log(
  `sprite: ${icons.length} icons, ${sheetW}x${sheetH} at ratio 1; without artwork: ${withoutArtwork.join(', ') || 'none'}`,
);
