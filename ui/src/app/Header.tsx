import type { View } from '../kit/AppStore';
import { StepIndicator } from './StepIndicator';
import './frame.css';

export function Header({ view }: { view: View }) {
  return (
    <header className="frame-header">
      <div className="brand-block">
        <img src="/logo.svg" alt="Trelvanis" className="brand-logo" />
        <span className="brand-divider" />
        <div>
          <div className="brand-title">PPK</div>
          <div className="brand-subtitle">Пост-обработка GNSS аэрофотосъёмки</div>
        </div>
      </div>
      <StepIndicator current={view} />
    </header>
  );
}
