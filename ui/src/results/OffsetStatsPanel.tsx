import { useMemo, useState } from 'react';
import { fixed, formatSigned } from '../lib/numbers';
import { mrkOffsets, offsetStats, type Summary } from '../lib/offsets';
import type { CameraPosEntry, MrkEntry } from '../lib/records';
import './results.css';

function SummaryRow({ label, s }: { label: string; s: Summary }) {
  return (
    <tr>
      <td>{label}</td>
      <td className="mono">{formatSigned(s.mean)}</td>
      <td className="mono">{fixed(s.rms, 3)}</td>
      <td className="mono">{formatSigned(s.max)}</td>
    </tr>
  );
}

export function OffsetStatsPanel({ marks, positions }: { marks: MrkEntry[]; positions: CameraPosEntry[] }) {
  const [open, setOpen] = useState(false);
  const [perImage, setPerImage] = useState(false);
  const items = useMemo(() => mrkOffsets(marks, positions), [marks, positions]);
  const stats = useMemo(() => offsetStats(items), [items]);
  if (items.length === 0) return null;
  return (
    <div className="card offset-panel" data-testid="offset-panel">
      <button type="button" className="offset-header" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="caps-label">{open ? '▾' : '▸'} Навигационные центры (MRK) и уточнённые (PPK)</span>
        <span className="hint mono">
          в плане: среднее {fixed(stats.plan.mean, 3)} м · макс {fixed(stats.plan.max, 3)} м
        </span>
      </button>
      {open && (
        <div className="offset-body">
          <p className="hint">
            Разность «уточнённый минус навигационный» по {stats.count} снимкам, метры. Уточнённый — после PPK и
            поправки на плечо антенна–камера. Высоты эллипсоидальные.
          </p>
          <table className="offset-table">
            <thead>
              <tr>
                <th />
                <th>Среднее</th>
                <th>СКО</th>
                <th>Наибольшее</th>
              </tr>
            </thead>
            <tbody>
              <SummaryRow label="dN, север" s={stats.north} />
              <SummaryRow label="dE, восток" s={stats.east} />
              <SummaryRow label="dH, высота" s={stats.up} />
              <SummaryRow label="В плане" s={stats.plan} />
            </tbody>
          </table>
          <button type="button" className="link-button" onClick={() => setPerImage((o) => !o)}>
            {perImage ? '▾ Скрыть по снимкам' : '▸ По каждому снимку'}
          </button>
          {perImage && (
            <div className="per-image">
              <table>
                <thead>
                  <tr>
                    <th>#</th>
                    <th>Файл</th>
                    <th>dN</th>
                    <th>dE</th>
                    <th>dH</th>
                    <th>В плане</th>
                  </tr>
                </thead>
                <tbody>
                  {items.map((i, k) => (
                    <tr key={k}>
                      <td className="muted">{i.index}</td>
                      <td>{i.filename}</td>
                      <td>{formatSigned(i.dN)}</td>
                      <td>{formatSigned(i.dE)}</td>
                      <td>{formatSigned(i.dU)}</td>
                      <td>{fixed(i.dH, 3)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
