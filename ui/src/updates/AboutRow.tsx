import type { ReactNode } from 'react';
import './updates.css';

export function AboutRow({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="about-row">
      <span className="about-row-label">{label}</span>
      <span className="about-row-value">{value}</span>
    </div>
  );
}
