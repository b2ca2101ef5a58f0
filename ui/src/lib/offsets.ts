import { localOffset } from './geodesy';
import type { CameraPosEntry, MrkEntry } from '../shell/generated/records';

export interface OffsetItem {
  index: number;
  filename: string;
  dN: number;
  dE: number;
  dU: number;
  dH: number;
}

export interface Summary {
  mean: number;
  rms: number;
  max: number;
}

export interface OffsetStats {
  count: number;
  north: Summary;
  east: Summary;
  up: Summary;
  plan: Summary;
}

// Each refined position minus the event file's own position of the same mark
// index; positions without a mark are left out, and of two marks with one
// index the later counts.
export function mrkOffsets(marks: MrkEntry[], positions: CameraPosEntry[]): OffsetItem[] {
  const byIndex = new Map<number, MrkEntry>();
  for (const m of marks) byIndex.set(m.index, m);
  const items: OffsetItem[] = [];
  for (const p of positions) {
    const m = byIndex.get(p.index);
    if (!m) continue;
    const d = localOffset(m.latitude, m.longitude, m.height, p.latitude, p.longitude, p.height);
    items.push({ index: p.index, filename: p.filename, dN: d.dN, dE: d.dE, dU: d.dU, dH: Math.hypot(d.dN, d.dE) });
  }
  return items;
}

export function summarize(values: number[]): Summary {
  const n = values.length === 0 ? 1 : values.length;
  let sum = 0;
  let squares = 0;
  let max = 0;
  for (const v of values) {
    sum += v;
    squares += v * v;
    if (Math.abs(v) > Math.abs(max)) max = v;
  }
  return { mean: sum / n, rms: Math.sqrt(squares / n), max };
}

export function offsetStats(items: OffsetItem[]): OffsetStats {
  return {
    count: items.length,
    north: summarize(items.map((i) => i.dN)),
    east: summarize(items.map((i) => i.dE)),
    up: summarize(items.map((i) => i.dU)),
    plan: summarize(items.map((i) => i.dH)),
  };
}
