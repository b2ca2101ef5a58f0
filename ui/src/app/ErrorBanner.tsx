import { useAppStore } from '../kit/AppStore';
import { AlertCircle } from '../kit/icons';
import './frame.css';

export function ErrorBanner({ text }: { text: string }) {
  const setError = useAppStore((s) => s.setError);
  return (
    <div className="error-banner" role="alert">
      <span className="error-banner-icon">
        <AlertCircle size={20} />
      </span>
      <div className="error-banner-body">
        <div className="error-banner-title">Ошибка</div>
        <div className="error-banner-text">{text}</div>
      </div>
      <button type="button" className="error-banner-close" aria-label="Закрыть" onClick={() => setError(null)}>
        ×
      </button>
    </div>
  );
}
