// Deterministic synthetic OpenStreetMap extracts for the scale benchmark: a
// box inside Russia (south-east of Moscow) whose area grows with the size
// factor at a constant density, filled cell by cell with what a rural and
// small-town region holds: streets, buildings, land use, ponds, villages,
// and trunk roads with bridges and numbered refs crossing the whole box.
// Written as OSM XML and converted to .osm.pbf by osmium, which keeps the
// box in the header.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

// The 1x box's side in degrees (about half a million objects) and its
// cells' (about 640 m by 1.1 km).
const SIDE = 0.75,
  CELL = 0.01;
const ORIGIN = [38.5, 54.5];

// mulberry32: the same extract for the same factor on every machine.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function syntheticBox(factor) {
  const side = SIDE * Math.sqrt(factor);
  return [ORIGIN[0], ORIGIN[1], +(ORIGIN[0] + side).toFixed(6), +(ORIGIN[1] + side).toFixed(6)];
}

const LANDUSE = [
  ['landuse', 'forest'],
  ['landuse', 'meadow'],
  ['landuse', 'farmland'],
  ['natural', 'wood'],
  ['landuse', 'residential'],
  ['leisure', 'park'],
];

// Writes the extract; returns its box and object count.
export function writeSyntheticExtract(factor, pbf, xml = `${pbf}.osm`) {
  const box = syntheticBox(factor);
  const [w, s, e, n] = box;
  const rnd = random(Math.round(factor * 1000));
  const nodesOut = fs.openSync(`${xml}.nodes`, 'w'),
    waysOut = fs.openSync(`${xml}.ways`, 'w');
  let nodeId = 0,
    wayId = 0,
    nodeText = '',
    wayText = '';
  const flush = (force) => {
    if (force || nodeText.length > 1 << 20) {
      fs.writeSync(nodesOut, nodeText);
      nodeText = '';
    }
    if (force || wayText.length > 1 << 20) {
      fs.writeSync(waysOut, wayText);
      wayText = '';
    }
  };
  const tags = (list) => list.map(([k, v]) => `<tag k="${k}" v="${v}"/>`).join('');
  const node = (lon, lat, list = []) => {
    const id = ++nodeId;
    nodeText +=
      `<node id="${id}" version="1" lat="${lat.toFixed(7)}" lon="${lon.toFixed(7)}"` +
      (list.length ? `>${tags(list)}</node>\n` : '/>\n');
    return id;
  };
  const way = (refs, list) => {
    wayText += `<way id="${++wayId}" version="1">${refs.map((r) => `<nd ref="${r}"/>`).join('')}${tags(list)}</way>\n`;
    flush(false);
  };
  const ring = (cx, cy, rx, ry, corners, list) => {
    const refs = [];
    for (let k = 0; k < corners; ++k) {
      const a = (2 * Math.PI * k) / corners + rnd() * 0.3;
      refs.push(node(cx + rx * Math.cos(a), cy + ry * Math.sin(a)));
    }
    way([...refs, refs[0]], list);
  };
  const cols = Math.round((e - w) / CELL),
    rows = Math.round((n - s) / CELL);
  for (let i = 0; i < cols; ++i) {
    for (let j = 0; j < rows; ++j) {
      const x = w + i * CELL,
        y = s + j * CELL;
      // Land use over most of the cell, a pond in one cell of four.
      ring(x + CELL / 2, y + CELL / 2, CELL * 0.45, CELL * 0.45, 8, [LANDUSE[Math.floor(rnd() * LANDUSE.length)]]);
      if (rnd() < 0.25) ring(x + CELL * rnd(), y + CELL * rnd(), CELL * 0.08, CELL * 0.06, 6, [['natural', 'water']]);
      // Two streets along the cell, a village square in one cell of ten.
      const street = (x0, y0, dx, dy, name) => {
        const refs = [];
        for (let k = 0; k <= 5; ++k)
          refs.push(node(x0 + (dx * k) / 5 + rnd() * 1e-4, y0 + (dy * k) / 5 + rnd() * 1e-4));
        way(refs, [
          ['highway', rnd() < 0.8 ? 'residential' : 'unclassified'],
          ['name', name],
        ]);
      };
      street(x, y + CELL * 0.3, CELL, 0, `улица ${i}-${j}`);
      street(x + CELL * 0.6, y, 0, CELL, `переулок ${i}-${j}`);
      if (rnd() < 0.1) {
        node(x + CELL / 2, y + CELL / 2, [
          ['place', rnd() < 0.9 ? 'village' : 'town'],
          ['name', `Посёлок ${i}-${j}`],
          ['population', String(Math.floor(rnd() * 5000))],
        ]);
      }
      // Houses along the streets.
      for (let k = 0; k < 12; ++k) {
        const bx = x + CELL * (0.05 + 0.9 * rnd()),
          by = y + CELL * (0.05 + 0.9 * rnd());
        const refs = [node(bx, by), node(bx + 1.2e-4, by), node(bx + 1.2e-4, by + 8e-5), node(bx, by + 8e-5)];
        way([...refs, refs[0]], [['building', k % 4 === 0 ? 'house' : 'yes']]);
      }
    }
  }
  // Trunk roads across the box every ten cells, a bridge in each cell of 20.
  for (let j = 5; j < rows; j += 10) {
    let refs = [node(w, s + j * CELL)];
    for (let i = 0; i < cols; ++i) {
      const end = node(w + (i + 1) * CELL, s + j * CELL + (rnd() - 0.5) * 1e-3);
      refs.push(end);
      if (i % 20 === 10 || i === cols - 1) {
        const list = [
          ['highway', 'trunk'],
          ['ref', `Р ${100 + j}`],
          ['name', `трасса ${j}`],
        ];
        way(refs, i % 20 === 10 ? [...list, ['bridge', 'yes'], ['layer', '1']] : list);
        refs = [end];
      }
    }
  }
  flush(true);
  fs.closeSync(nodesOut);
  fs.closeSync(waysOut);
  fs.writeFileSync(
    xml,
    `<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="trelvanis-synthetic">\n` +
      `<bounds minlat="${s}" minlon="${w}" maxlat="${n}" maxlon="${e}"/>\n`,
  );
  const out = fs.openSync(xml, 'a'),
    buf = Buffer.alloc(1 << 20);
  for (const part of [`${xml}.nodes`, `${xml}.ways`]) {
    const src = fs.openSync(part, 'r');
    for (let k; (k = fs.readSync(src, buf, 0, buf.length, null)) > 0;) fs.writeSync(out, buf, 0, k);
    fs.closeSync(src);
  }
  fs.writeSync(out, '</osm>\n');
  fs.closeSync(out);
  fs.rmSync(`${xml}.nodes`);
  fs.rmSync(`${xml}.ways`);
  execFileSync('osmium', ['cat', '--overwrite', '-o', pbf, xml], { stdio: ['ignore', 'ignore', 'inherit'] });
  fs.rmSync(xml);
  return { box, objects: nodeId + wayId };
}

// Rows over the box as the catalogue's overlap: a grid of rows, each grown
// so that their areas add up to 1.65 times the box.
export function syntheticRows(box, perSide = 4) {
  const [w, s, e, n] = box;
  const dx = (e - w) / perSide,
    dy = (n - s) / perSide,
    grow = (Math.sqrt(1.65) - 1) / 2;
  const rows = [];
  for (let i = 0; i < perSide; ++i) {
    for (let j = 0; j < perSide; ++j) {
      const b = [w + (i - grow) * dx, s + (j - grow) * dy, w + (i + 1 + grow) * dx, s + (j + 1 + grow) * dy];
      rows.push({
        id: `synthetic-${i}-${j}`,
        name: `Участок ${i}-${j}`,
        district: 'Проверочный',
        bounds: b.map((v) => +v.toFixed(4)),
      });
    }
  }
  return rows;
}
