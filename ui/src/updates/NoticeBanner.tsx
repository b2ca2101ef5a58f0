// A strip across the full width under the header; with onDismiss it can be
// closed.
import type { ReactNode } from 'react';
import { X } from '../kit/icons';
import './updates.css';

export type NoticeTone = 'accent' | 'warn';

export function NoticeBanner({
  tone,
  onDismiss,
  children,
}: {
  tone: NoticeTone;
  onDismiss?: () => void;
  children: ReactNode;
}) {
  return (
    <div className={`notice-banner notice-${tone}`} role="status">
      {children}
      {onDismiss && (
        <button type="button" className="notice-close" aria-label="Закрыть" onClick={onDismiss}>
          <X size={14} />
        </button>
      )}
    </div>
  );
}
