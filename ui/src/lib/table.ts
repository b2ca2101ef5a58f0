import type { CameraPosEntry } from '../shell/generated/records';

export type SortField = 'index' | 'height' | 'std_n' | 'fix_quality';
export type SortDirection = 'asc' | 'desc';
export type QualityFilter = 'all' | 'Fix' | 'Float' | 'Single' | 'None';

export const qualityFilters: QualityFilter[] = ['all', 'Fix', 'Float', 'Single', 'None'];

const collator = new Intl.Collator();

function compareBy(field: SortField): (a: CameraPosEntry, b: CameraPosEntry) => number {
  if (field === 'fix_quality') return (a, b) => collator.compare(a.fix_quality, b.fix_quality);
  return (a, b) => a[field] - b[field];
}

// The positions the table shows: those of the chosen quality (or all), in a
// stable order by the field, so equal values keep the order received in both
// directions. The input list is left as it is.
export function filterAndSort(
  positions: CameraPosEntry[],
  filter: QualityFilter,
  field: SortField,
  direction: SortDirection,
): CameraPosEntry[] {
  const shown = filter === 'all' ? positions.slice() : positions.filter((p) => p.fix_quality === filter);
  const compare = compareBy(field);
  return direction === 'asc' ? shown.sort(compare) : shown.sort((a, b) => -compare(a, b));
}

// How many positions each choice of the filter holds.
export function qualityCounts(positions: CameraPosEntry[]): Record<QualityFilter, number> {
  const counts: Record<QualityFilter, number> = { all: positions.length, Fix: 0, Float: 0, Single: 0, None: 0 };
  for (const p of positions) {
    const q = p.fix_quality;
    if (q === 'Fix' || q === 'Float' || q === 'Single' || q === 'None') counts[q] += 1;
  }
  return counts;
}

// A press on a sortable header: the current field flips, another starts ascending.
export function nextSort(
  current: { field: SortField; direction: SortDirection },
  pressed: SortField,
): { field: SortField; direction: SortDirection } {
  if (current.field === pressed) return { field: pressed, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { field: pressed, direction: 'asc' };
}
