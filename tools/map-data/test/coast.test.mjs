// Closing the coastline of an extract into land and sea along a region's box:
// which side is which, corners on the way, ways given in pieces, islands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coastPolygons, polygonContains, signedArea } from '../src/coast.mjs';

const BOX = [0, 0, 4, 2];
// Area of polygons (outer rings clockwise, holes counter-clockwise).
const area = (polygons) => -polygons.flat().reduce((a, r) => a + signedArea(r), 0);
const holds = polygonContains;
const island = [
  [1, 0.5],
  [2, 0.5],
  [2, 1.5],
  [1, 1.5],
  [1, 0.5],
];

const cases = [
  // name, coastline ways (land on their left), land area, sea area, sea polygons, a point on land
  ['no coastline: all land', [], 8, 0, 0, [2, 1]],
  [
    'a coast running east across the box: land north, sea south',
    [
      [
        [-1, 1],
        [5, 1],
      ],
    ],
    4,
    4,
    1,
    [2, 1.5],
  ],
  [
    'the same coast in two ways, joined',
    [
      [
        [-1, 1],
        [2, 1],
      ],
      [
        [2, 1],
        [5, 1],
      ],
    ],
    4,
    4,
    1,
    [2, 1.5],
  ],
  [
    'running west: land south, sea north',
    [
      [
        [5, 1],
        [-1, 1],
      ],
    ],
    4,
    4,
    1,
    [2, 0.5],
  ],
  [
    'the north-east corner cut off as sea: the land passes the other three corners',
    [
      [
        [5, 0.5],
        [2.5, 3],
      ],
    ],
    7.875,
    0.125,
    1,
    [1, 1],
  ],
  ['an island alone: sea around it with a hole', [island], 1, 7, 1, [1.5, 1]],
  [
    'a coast leaving and entering by the south edge: a bay of sea',
    [
      [
        [1, -1],
        [1, 1],
        [3, 1],
        [3, -1],
      ],
    ],
    6,
    2,
    1,
    [0.5, 0.5],
  ],
];

for (const [name, lines, land, sea, seaPolygons, onLand] of cases) {
  test(name, () => {
    const l = coastPolygons(BOX, lines, 'land'),
      s = coastPolygons(BOX, lines, 'sea');
    assert.ok(Math.abs(area(l) - land) < 1e-9, `land ${area(l)}`);
    assert.ok(Math.abs(area(s) - sea) < 1e-9, `sea ${area(s)}`);
    assert.equal(s.length, seaPolygons);
    assert.ok(
      l.some((p) => holds(p, onLand)),
      'the land point is not on land',
    );
    assert.ok(!s.some((p) => holds(p, onLand)), 'the land point is at sea');
    for (const p of [...l, ...s]) {
      assert.ok(signedArea(p[0]) < 0, 'outer ring not clockwise');
      for (const h of p.slice(1)) assert.ok(signedArea(h) > 0, 'hole not counter-clockwise');
    }
  });
}

test('a coastline that breaks off inside the box gives no polygons', () => {
  for (const side of ['land', 'sea'])
    assert.equal(
      coastPolygons(
        BOX,
        [
          [
            [-1, 1],
            [2, 1],
          ],
        ],
        side,
      ),
      null,
    );
});
