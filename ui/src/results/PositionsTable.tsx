import { memo } from 'react';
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

// One row per position; rows are kept by identity, so a new order or filter
// moves them rather than drawing them again.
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
  return (
    <div className="table-card" hidden={hidden} data-testid="positions-table">
      <table className="positions">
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
        <tbody>
          {rows.map((p) => (
            <Row key={p.index} p={p} />
          ))}
        </tbody>
      </table>
    </div>
  );
}
