// The plain rules of the region dialog over the back end's maps records:
// sizes, coverage, grouping by federal district.
import type { CatalogRegion, InstalledRegion, MapsState, Progress } from '../shell/generated/records';

export type { CatalogRegion, InstalledRegion, MapsState, Progress };

export const districtOrder = [
  'Центральный',
  'Северо-Западный',
  'Южный',
  'Северо-Кавказский',
  'Приволжский',
  'Уральский',
  'Сибирский',
  'Дальневосточный',
];

type Box = [number, number, number, number];

const inside = ([west, south, east, north]: Box, lon: number, lat: number) =>
  west <= lon && lon <= east && south <= lat && lat <= north;

// Inclusive box test against the installed files' own bounds. A region across
// the 180th meridian has a file whose bounds span every longitude; its
// catalogue row names its two sides (`boxes`), and only they count as covered,
// so that it does not cover the whole latitude band around the globe.
export function isDetailCovered(state: MapsState | null, lon: number, lat: number): boolean {
  if (!state) return false;
  const sides = new Map<string, Box[]>();
  for (const r of state.catalog.regions) if (r.boxes) sides.set(r.id, r.boxes);
  return state.installed.some(
    ({ id, bounds }) => inside(bounds, lon, lat) && (sides.get(id)?.some((box) => inside(box, lon, lat)) ?? true),
  );
}

export function formatSize(bytes: number): string {
  const m = bytes / 1048576;
  if (m >= 1024) return `${(m / 1024).toFixed(1)} ГБ`;
  return `${Math.round(m)} МБ`;
}

export interface RegionGroup {
  district: string;
  regions: CatalogRegion[];
  installed: number;
  open: boolean;
}

export interface DialogLists {
  groups: RegionGroup[];
  others: InstalledRegion[];
  total: number;
}

// What the dialog lists for a search text and the groups the user opened or
// closed by hand.
export function dialogLists(
  state: MapsState | null,
  search: string,
  opened: ReadonlyMap<string, boolean>,
): DialogLists {
  const q = search.trim().toLowerCase();
  const regions = state?.catalog.regions ?? [];
  const installedIds = new Set((state?.installed ?? []).map((r) => r.id));

  const byDistrict = new Map<string, CatalogRegion[]>();
  for (const r of regions) {
    if (q !== '' && !r.name.toLowerCase().includes(q)) continue;
    const list = byDistrict.get(r.district);
    if (list) list.push(r);
    else byDistrict.set(r.district, [r]);
  }
  // Array.prototype.sort is stable; a district outside the order sorts first.
  const rank = (d: string) => districtOrder.indexOf(d);
  const groups = [...byDistrict.entries()]
    .sort(([a], [b]) => rank(a) - rank(b))
    .map(([district, list]) => {
      const installed = list.filter((r) => installedIds.has(r.id)).length;
      const own = opened.get(district);
      return { district, regions: list, installed, open: own ?? (search !== '' || installed > 0) };
    });

  const catalogIds = new Set(regions.map((r) => r.id));
  const others = (state?.installed ?? []).filter((r) => !catalogIds.has(r.id));
  const total = (state?.installed ?? []).reduce((sum, r) => sum + r.size, 0);
  return { groups, others, total };
}

// Share of a download in percent, for the bar of its row.
export function downloadShare(p: Progress | undefined): number {
  if (!p || !(p.total > 0)) return 0;
  return Math.min(100, (p.received / p.total) * 100);
}
