import type { ReactNode } from 'react';
import { basename } from '../lib/paths';
import './import.css';

export interface FileRowProps {
  label: string;
  hint: string;
  value: string | null;
  icon: ReactNode;
  status: 'loaded' | 'empty';
  onPick: () => void;
}

export function FileRow({ label, hint, value, icon, status, onPick }: FileRowProps) {
  const loaded = status === 'loaded';
  return (
    <div className={`file-row ${loaded ? 'loaded' : 'empty'}`}>
      <div className="file-row-main">
        <span className="icon-tile file-row-icon">{icon}</span>
        <div className="file-row-text">
          <div className="file-row-label">{label}</div>
          <div className="file-row-second" title={value ?? undefined}>
            {value !== null ? basename(value) : hint}
          </div>
        </div>
        <button type="button" className={`file-row-button ${loaded ? 'change' : 'pick'}`} onClick={onPick}>
          {loaded ? 'Изменить' : 'Выбрать'}
        </button>
      </div>
    </div>
  );
}
