// Stand-in of the About box until the updater is built: a plain overlay with
// the program's name and a close button.
import { appVersion } from '../app/version';

export function AboutDialog({ onClose }: { onClose: () => void }) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="О программе"
      style={{ position: 'fixed', inset: 0, background: 'rgb(0 0 0 / 40%)', display: 'flex', alignItems: 'center', justifyContent: 'center', zIndex: 50 }}
    >
      <div className="card" style={{ minWidth: 320 }}>
        <p>Trelvanis PPK {appVersion}</p>
        <button type="button" className="outline-button" onClick={onClose}>
          Закрыть
        </button>
      </div>
    </div>
  );
}
