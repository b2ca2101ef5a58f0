import type { ReactNode } from 'react';
import './results.css';

export type Accent = 'green' | 'amber' | 'red';

export function StatCard({
  label,
  value,
  icon,
  accent,
}: {
  label: string;
  value: string;
  icon: ReactNode;
  accent?: Accent;
}) {
  return (
    <div className={`stat-card ${accent ? `accent-${accent}` : 'accent-none'}`} data-accent={accent ?? 'none'}>
      <div className="stat-head">
        <span className="stat-label">{label}</span>
        <span className="stat-icon">{icon}</span>
      </div>
      <div className="stat-value">{value}</div>
    </div>
  );
}

// The fix rate's accent, on the unrounded rate.
export function fixRateAccent(rate: number): Accent {
  if (rate >= 80) return 'green';
  if (rate >= 50) return 'amber';
  return 'red';
}
