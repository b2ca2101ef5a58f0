import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  type CatalogRegion,
  type InstalledRegion,
  type MapsState,
  dialogLists,
  downloadShare,
  formatSize,
  isDetailCovered,
} from './maps';

function region(id: string, name: string, district: string, size = 1048576): CatalogRegion {
  return {
    id,
    name,
    district,
    file: `${id}.pmtiles`,
    size,
    sha256: '0'.repeat(64),
    bounds: [0, 0, 1, 1],
    boxes: null,
  };
}

function state(regions: CatalogRegion[], installed: InstalledRegion[] = []): MapsState {
  return { catalog: { built: '2026-09-24', regions }, installed, downloading: [], has_overview: true, folder: '/m' };
}

describe('formatSize', () => {
  it.each([
    [0, '0 МБ'],
    [524287, '0 МБ'],
    [524288, '1 МБ'],
    [56862645, '54 МБ'],
    [1073741823, '1024 МБ'],
    [1073741824, '1.0 ГБ'],
    [1181116006, '1.1 ГБ'],
    [7895285850, '7.4 ГБ'],
  ])('%d bytes: %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('isDetailCovered', () => {
  const belgorod: InstalledRegion = {
    id: 'belgorod',
    size: 1,
    bounds: [35.2338, 49.7536, 39.3199, 51.4699],
    max_zoom: 14,
  };
  const chukotka: InstalledRegion = {
    id: 'chukotka',
    size: 1,
    bounds: [-180.05, 61.7646, 180.05, 71.65],
    max_zoom: 14,
  };
  it.each([
    ['inside', [belgorod], 37, 50.5, true],
    ['on the west edge', [belgorod], 35.2338, 50.5, true],
    ['on the north-east corner', [belgorod], 39.3199, 51.4699, true],
    ['just outside the east edge', [belgorod], 39.32, 50.5, false],
    ['just below the south edge', [belgorod], 37, 49.7535, false],
    ['the antimeridian row at 179.9° E', [chukotka], 179.9, 65, true],
    ['the antimeridian row at 170° W', [chukotka], -170, 65, true],
    ['the antimeridian row south of it', [chukotka], 170, 60, false],
    ['no installed region', [], 37, 50.5, false],
  ])('%s', (_, installed, lon, lat, covered) => {
    expect(isDetailCovered(state([], installed as InstalledRegion[]), lon as number, lat as number)).toBe(covered);
  });

  // The built-in catalogue's own row and the header its archive has: every
  // longitude, so only the row's two sides can tell where it covers.
  const builtin = JSON.parse(
    fs.readFileSync(path.resolve(__dirname, '../../../app/src/commands/offline_maps/builtin_catalog.json'), 'utf8'),
  ) as { regions: (CatalogRegion & { boxes?: CatalogRegion['boxes'] })[] };
  const chukotkaRow = builtin.regions.find((r) => r.id === 'chukotka')!;
  const belgorodRow = builtin.regions.find((r) => r.id === 'belgorod')!;
  const onlyChukotka = (rows: CatalogRegion[]) =>
    state(
      rows.map((r) => ({ ...r, boxes: r.boxes ?? null })),
      [{ id: 'chukotka', size: 2459659, bounds: [-180, 61.7646, 180, 71.65], max_zoom: 14 }],
    );
  it.each([
    ['Murmansk', 33.08, 68.97, false],
    ['Arkhangelsk', 40.54, 64.54, false],
    ['Norilsk', 88.2, 69.35, false],
    ['Alaska, east of Chukotka', -160, 66, false],
    ['Anadyr, west of 180°', 177.5, 64.73, true],
    ['Pevek, west of 180°', 170.31, 69.7, true],
    ['Wrangel Island, across 180°', -179.5, 71.2, true],
    ['Provideniya, east of 180°', -173.2, 64.42, true],
    ['on 180° itself', 180, 66, true],
    ['on -180° itself', -180, 66, true],
    ['south of it at 177.5° E', 177.5, 61, false],
  ])('with only Chukotka installed, %s is covered: %s', (_, lon, lat, covered) => {
    expect(chukotkaRow.boxes).toHaveLength(2);
    expect(isDetailCovered(onlyChukotka([belgorodRow, chukotkaRow]), lon, lat)).toBe(covered);
  });

  it('without the two sides in the catalogue the file bounds decide, as for every other row', () => {
    const { boxes: _, ...withoutSides } = chukotkaRow;
    expect(isDetailCovered(onlyChukotka([withoutSides as CatalogRegion]), 33.08, 68.97)).toBe(true);
  });

  it('sides narrow only the file of their own id', () => {
    const s = onlyChukotka([chukotkaRow]);
    s.installed.push({ id: 'murmansk', size: 1, bounds: [27.5, 66, 41.5, 70.5], max_zoom: 14 });
    expect(isDetailCovered(s, 33.08, 68.97)).toBe(true);
  });

  it('a state not yet read covers nothing', () => {
    expect(isDetailCovered(null, 37, 50.5)).toBe(false);
  });
});

describe('dialogLists', () => {
  const catalog = [
    region('belgorod', 'Белгородская область', 'Центральный'),
    region('karelia', 'Республика Карелия', 'Северо-Западный'),
    region('bryansk', 'Брянская область', 'Центральный'),
    region('krasnodar', 'Краснодарский край', 'Южный'),
    region('moon', 'Лунная область', 'Лунный'),
    region('adygea', 'Республика Адыгея', 'Южный'),
  ];
  const none = new Map<string, boolean>();

  it('groups in the district order, an unknown district first, regions in catalogue order', () => {
    const { groups } = dialogLists(state(catalog), '', none);
    expect(groups.map((g) => g.district)).toEqual(['Лунный', 'Центральный', 'Северо-Западный', 'Южный']);
    expect(groups[1].regions.map((r) => r.id)).toEqual(['belgorod', 'bryansk']);
    expect(groups[3].regions.map((r) => r.id)).toEqual(['krasnodar', 'adygea']);
  });

  it.each([
    ['an empty search keeps all, groups closed', '', ['Лунный', 'Центральный', 'Северо-Западный', 'Южный'], false],
    ['blanks keep all and open every group', '   ', ['Лунный', 'Центральный', 'Северо-Западный', 'Южный'], true],
    ['a part of a name in another case', '  РЕСПУБЛИКА ', ['Северо-Западный', 'Южный'], true],
    ['no match', 'Тверская', [], true],
  ])('%s', (_, search, districts, open) => {
    const { groups } = dialogLists(state(catalog), search, none);
    expect(groups.map((g) => g.district)).toEqual(districts);
    for (const g of groups) expect(g.open).toBe(open);
  });

  it('a group with an installed region starts open and counts it; the user table wins', () => {
    const installed = [
      { id: 'bryansk', size: 5, bounds: [0, 0, 1, 1] as [number, number, number, number], max_zoom: 14 },
    ];
    const s = state(catalog, installed);
    const first = dialogLists(s, '', none).groups;
    expect(first.find((g) => g.district === 'Центральный')).toMatchObject({ installed: 1, open: true });
    expect(first.find((g) => g.district === 'Южный')).toMatchObject({ installed: 0, open: false });
    const clicked = new Map([
      ['Центральный', false],
      ['Южный', true],
    ]);
    const again = dialogLists(s, 'обл', clicked).groups;
    expect(again.find((g) => g.district === 'Центральный')?.open).toBe(false);
    expect(dialogLists(s, '', clicked).groups.find((g) => g.district === 'Южный')?.open).toBe(true);
  });

  it('installed files outside the catalogue are other maps whatever the search; the total counts all', () => {
    const installed: InstalledRegion[] = [
      { id: 'bryansk', size: 100, bounds: [0, 0, 1, 1], max_zoom: 14 },
      { id: 'my-farm', size: 23, bounds: [0, 0, 1, 1], max_zoom: 14 },
      { id: 'old-tver', size: 4, bounds: [0, 0, 1, 1], max_zoom: 14 },
    ];
    const lists = dialogLists(state(catalog, installed), 'ничего такого', none);
    expect(lists.groups).toEqual([]);
    expect(lists.others.map((r) => r.id)).toEqual(['my-farm', 'old-tver']);
    expect(lists.total).toBe(127);
  });

  it('no state: nothing listed and a total of 0', () => {
    expect(dialogLists(null, '', none)).toEqual({ groups: [], others: [], total: 0 });
  });
});

describe('downloadShare', () => {
  it.each([
    [undefined, 0],
    [{ id: 'a', received: 10, total: 0 }, 0],
    [{ id: 'a', received: 25, total: 100 }, 25],
    [{ id: 'a', received: 150, total: 100 }, 100],
  ])('%j: %d %', (p, share) => {
    expect(downloadShare(p)).toBe(share);
  });
});
