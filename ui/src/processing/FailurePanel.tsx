import { AlertTriangle } from '../kit/icons';
import { stageLabel } from '../lib/stages';
import './processing.css';

export function FailurePanel({ text, failedStage }: { text: string; failedStage: string | null }) {
  return (
    <div className="failure-panel" data-testid="failure-panel">
      <span className="failure-icon">
        <AlertTriangle />
      </span>
      <div className="failure-body">
        <div className="failure-title">Обработка остановлена</div>
        <div className="failure-text">{text}</div>
        {failedStage !== null && (
          <div className="failure-stage">Этап, на котором остановились: {stageLabel(failedStage)}</div>
        )}
      </div>
    </div>
  );
}
