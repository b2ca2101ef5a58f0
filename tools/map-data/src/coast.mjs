// Land and sea inside a region's box from OpenStreetMap's coastline ways
// (land on their left): a regional extract has no water polygons, so the
// coastline is cut at the box and closed along its edges, as the published
// land polygons are made from the whole planet's coastline.

const same = (a, b) => a[0] === b[0] && a[1] === b[1];

// Ways joined end to start into the longest chains they form.
export function chains(lines) {
  const pieces = lines.filter((l) => l.length >= 2).map((l) => l.slice());
  const byStart = new Map();
  const key = (p) => `${p[0]},${p[1]}`;
  for (const p of pieces) byStart.set(key(p[0]), p);
  const used = new Set();
  const out = [];
  const headOf = new Set(pieces.map((p) => key(p[p.length - 1])));
  // Start from pieces that nothing leads into, then whatever is left (rings).
  const order = [...pieces.filter((p) => !headOf.has(key(p[0]))), ...pieces];
  for (const first of order) {
    if (used.has(first)) continue;
    used.add(first);
    const chain = first.slice();
    for (;;) {
      const next = byStart.get(key(chain[chain.length - 1]));
      if (!next || used.has(next)) break;
      used.add(next);
      chain.push(...next.slice(1));
    }
    out.push(chain);
  }
  return out;
}

function inside([w, s, e, n], [x, y]) {
  return x >= w && x <= e && y >= s && y <= n;
}

// Liang-Barsky: the part of segment a-b inside the box, as [t0, t1], or null.
function clipSegment([w, s, e, n], a, b) {
  let t0 = 0,
    t1 = 1;
  const dx = b[0] - a[0],
    dy = b[1] - a[1];
  for (const [p, q] of [
    [-dx, a[0] - w],
    [dx, e - a[0]],
    [-dy, a[1] - s],
    [dy, n - a[1]],
  ]) {
    if (p === 0) {
      if (q < 0) return null;
    } else {
      const t = q / p;
      if (p < 0) {
        if (t > t1) return null;
        if (t > t0) t0 = t;
      } else {
        if (t < t0) return null;
        if (t < t1) t1 = t;
      }
    }
  }
  return [t0, t1];
}

const lerp = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];

// The runs of a chain inside the box; a closed chain wholly inside stays a ring.
export function clipChain(box, chain) {
  const closed = same(chain[0], chain[chain.length - 1]);
  if (chain.every((p) => inside(box, p))) return closed ? { rings: [chain], runs: [] } : { rings: [], runs: [chain] };
  const runs = [];
  let run = null;
  for (let i = 0; i + 1 < chain.length; ++i) {
    const a = chain[i],
      b = chain[i + 1];
    const c = clipSegment(box, a, b);
    if (!c) {
      if (run) {
        runs.push(run);
        run = null;
      }
      continue;
    }
    const p = c[0] === 0 ? a : lerp(a, b, c[0]);
    const q = c[1] === 1 ? b : lerp(a, b, c[1]);
    if (!run) run = [p];
    else if (!same(run[run.length - 1], p)) {
      runs.push(run);
      run = [p];
    }
    run.push(q);
    if (c[1] < 1) {
      runs.push(run);
      run = null;
    }
  }
  if (run) runs.push(run);
  // A closed chain that starts inside the box: its first and last runs are one.
  if (closed && runs.length > 1 && same(runs[0][0], chain[0]) && same(runs[runs.length - 1].at(-1), chain[0])) {
    const last = runs.pop();
    runs[0] = [...last, ...runs[0].slice(1)];
  }
  return { rings: [], runs: runs.filter((r) => r.length >= 2) };
}

// Position of a point on the box's edge, measured clockwise (north edge
// west to east, then east, south and west edges) from the north-west corner.
function edgePosition([w, s, e, n], [x, y]) {
  const width = e - w,
    height = n - s;
  const eps = 1e-9;
  if (Math.abs(y - n) <= eps) return x - w;
  if (Math.abs(x - e) <= eps) return width + (n - y);
  if (Math.abs(y - s) <= eps) return width + height + (e - x);
  if (Math.abs(x - w) <= eps) return 2 * width + height + (y - s);
  return null;
}

function corners([w, s, e, n]) {
  const width = e - w,
    height = n - s;
  return [
    [width, [e, n]],
    [width + height, [e, s]],
    [2 * width + height, [w, s]],
    [2 * (width + height), [w, n]],
  ];
}

export function signedArea(ring) {
  let a = 0;
  for (let i = 0; i + 1 < ring.length; ++i) a += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  return a / 2;
}

// Whether the point lies inside the ring (even-odd rule).
export function contains(ring, [x, y]) {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i],
      [xj, yj] = ring[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Whether the point lies inside the polygon's outer ring and outside its holes.
export const polygonContains = (polygon, point) =>
  contains(polygon[0], point) && !polygon.slice(1).some((hole) => contains(hole, point));

// Closes runs that keep the wanted side on their right into clockwise rings
// along the box's edge.
function closeAlongEdge(box, runs) {
  const perimeter = 2 * (box[2] - box[0] + box[3] - box[1]);
  const open = runs.map((r) => ({ r, from: edgePosition(box, r[0]), to: edgePosition(box, r[r.length - 1]) }));
  const left = new Set(open);
  const rings = [];
  while (left.size) {
    const first = left.values().next().value;
    let current = first;
    const ring = [];
    for (let guard = 0; guard <= open.length; ++guard) {
      left.delete(current);
      ring.push(...current.r);
      // The next run that starts clockwise from here, and the corners passed on the way.
      const ahead = (p) => (p - current.to + perimeter) % perimeter;
      let next = null;
      for (const o of open) if ((left.has(o) || o === first) && (!next || ahead(o.from) < ahead(next.from))) next = o;
      const reach = ahead(next.from);
      const passed = corners(box)
        .map(([p, c]) => [ahead(p), c])
        .filter(([d]) => d > 0 && d < reach)
        .sort((a, b) => a[0] - b[0]);
      for (const [, c] of passed) ring.push(c);
      if (next === first) break;
      current = next;
    }
    ring.push(ring[0]);
    rings.push(ring);
  }
  return rings;
}

// Outer rings (clockwise) with the counter-clockwise rings that lie in them as holes.
function withHoles(outers, holes) {
  const polygons = outers.map((o) => [o]);
  for (const h of holes) {
    const home = polygons.find((p) => contains(p[0], h[0]));
    if (home) home.push(h);
  }
  return polygons;
}

const reverse = (r) => r.slice().reverse();
const boxRing = ([w, s, e, n]) => [
  [w, n],
  [e, n],
  [e, s],
  [w, s],
  [w, n],
];

// Polygons (lists of rings, outer clockwise, holes counter-clockwise, in
// degrees with y up) of the side of the coastline given: 'sea' lies on the
// coastline's right, 'land' on its left. A box the coastline does not reach
// is all land, unless it holds only islands.
// null when the coastline breaks off inside the box (an extract cut closer
// than the box): which side is sea cannot be told then.
export function coastPolygons(box, lines, side) {
  const runs = [],
    rings = [];
  for (const c of chains(lines)) {
    const clipped = clipChain(box, c);
    runs.push(...clipped.runs);
    rings.push(...clipped.rings);
  }
  if (runs.some((r) => edgePosition(box, r[0]) === null || edgePosition(box, r[r.length - 1]) === null)) return null;
  const oriented = side === 'sea' ? runs : runs.map(reverse);
  const orientedRings = side === 'sea' ? rings : rings.map(reverse);
  const outers = closeAlongEdge(box, oriented);
  // Rings: clockwise ones enclose the wanted side, the others are holes in it.
  const cw = orientedRings.filter((r) => signedArea(r) < 0),
    ccw = orientedRings.filter((r) => signedArea(r) > 0);
  // No run crosses the box: it is all of one side around the rings.
  if (outers.length === 0 && (ccw.length > 0 || (side === 'land' && rings.length === 0))) outers.push(boxRing(box));
  return withHoles([...outers, ...cw], ccw);
}
