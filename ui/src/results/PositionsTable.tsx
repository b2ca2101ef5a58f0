import { memo, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { fixed } from '../lib/numbers';
import type { CameraPosEntry } from '../lib/records';
import type { SortDirection, SortField } from '../lib/table';
import './results.css';

export function HeaderCell({
  title,
  keepCase,
  field,
  sort,
  onPress,
}: {
  title: string;
  // Greek letters keep their case: an upper-case σ would read as a sum.
  keepCase?: boolean;
  field?: SortField;
  sort?: { field: SortField; direction: SortDirection };
  onPress?: (field: SortField) => void;
}) {
  const sortable = onPress !== undefined && field !== undefined;
  const mark = sortable && sort && sort.field === field ? (sort.direction === 'asc' ? ' ↑' : ' ↓') : '';
  return (
    <th
      className={[sortable ? 'sortable' : '', keepCase ? 'keep-case' : ''].join(' ').trim() || undefined}
      onClick={sortable ? () => onPress(field) : undefined}
      aria-sort={mark ? (sort!.direction === 'asc' ? 'ascending' : 'descending') : undefined}
    >
      {title}
      {mark}
    </th>
  );
}

function badgeClass(q: string): string {
  if (q === 'Fix') return 'badge fix';
  if (q === 'Float') return 'badge float';
  if (q === 'Single') return 'badge single';
  return 'badge other';
}

// One row per drawn slot: a new order, filter or scroll position changes the
// texts of the same rows instead of replacing them, which keeps the browser's
// style and layout work to the changed cells.
const Row = memo(function Row({ p }: { p: CameraPosEntry }) {
  return (
    <tr>
      <td className="muted">{p.index}</td>
      <td>{p.filename === '' ? '—' : p.filename}</td>
      <td>{fixed(p.latitude, 8)}</td>
      <td>{fixed(p.longitude, 8)}</td>
      <td>{fixed(p.height, 3)}</td>
      <td>{fixed(p.std_n, 4)}</td>
      <td>{fixed(p.std_e, 4)}</td>
      <td>{fixed(p.std_d, 4)}</td>
      <td>
        <span className={badgeClass(p.fix_quality)}>{p.fix_quality}</span>
      </td>
    </tr>
  );
});

// Rows have one fixed height, so the table draws only the rows near the view
// of the scrolling main area, with spacers for the rest: a mission of 10,000
// photos lays out as fast as one of 50.
const ROW_HEIGHT = 33;
const OVERSCAN = 20;
// Without a layout (before the first measure) this many rows are drawn.
const FIRST_WINDOW = 80;

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

function useRowWindow(body: RefObject<HTMLTableSectionElement>, count: number, hidden: boolean) {
  const [range, setRange] = useState({ start: 0, end: FIRST_WINDOW });
  const measure = useRef<() => void>(() => {});
  measure.current = () => {
    const el = body.current;
    const view = scrollParent(el);
    if (!el || !view || view.clientHeight === 0) return;
    const top = el.getBoundingClientRect().top - view.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / ROW_HEIGHT) - OVERSCAN);
    const last = first + Math.ceil(view.clientHeight / ROW_HEIGHT) + 2 * OVERSCAN;
    // A window that already covers the view stays: no second drawing for nothing.
    setRange((r) => (r.start <= first && r.end >= last ? r : { start: first, end: last }));
  };
  useLayoutEffect(() => measure.current(), [count, hidden]);
  useEffect(() => {
    const view = scrollParent(body.current);
    if (!view) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure.current();
      });
    };
    view.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      view.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [body]);
  const start = Math.min(range.start, Math.max(0, count - 1));
  return { start, end: Math.min(count, Math.max(range.end, start)) };
}

export function PositionsTable({
  rows,
  sort,
  onSort,
  hidden,
}: {
  rows: CameraPosEntry[];
  sort: { field: SortField; direction: SortDirection };
  onSort: (field: SortField) => void;
  hidden: boolean;
}) {
  const body = useRef<HTMLTableSectionElement>(null);
  const { start, end } = useRowWindow(body, rows.length, hidden);
  const above = start * ROW_HEIGHT;
  const below = (rows.length - end) * ROW_HEIGHT;
  return (
    <div className="table-card" hidden={hidden} data-testid="positions-table" data-rows={rows.length}>
      <table className="positions">
        <colgroup>
          <col className="col-index" />
          <col className="col-file" />
          <col className="col-lat" />
          <col className="col-lon" />
          <col className="col-height" />
          <col className="col-std" />
          <col className="col-std" />
          <col className="col-std" />
          <col className="col-quality" />
        </colgroup>
        <thead>
          <tr>
            <HeaderCell title="#" field="index" sort={sort} onPress={onSort} />
            <HeaderCell title="Файл" />
            <HeaderCell title="Широта" />
            <HeaderCell title="Долгота" />
            <HeaderCell title="Высота" field="height" sort={sort} onPress={onSort} />
            <HeaderCell title="σN" keepCase field="std_n" sort={sort} onPress={onSort} />
            <HeaderCell title="σE" keepCase />
            <HeaderCell title="σD" keepCase />
            <HeaderCell title="Качество" field="fix_quality" sort={sort} onPress={onSort} />
          </tr>
        </thead>
        <tbody ref={body}>
          {above > 0 && (
            <tr className="spacer" aria-hidden="true" style={{ height: above }}>
              <td colSpan={9} />
            </tr>
          )}
          {rows.slice(start, end).map((p, slot) => (
            <Row key={slot} p={p} />
          ))}
          {below > 0 && (
            <tr className="spacer" aria-hidden="true" style={{ height: below }}>
              <td colSpan={9} />
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
