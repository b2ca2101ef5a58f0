import { CheckCircle } from '../kit/icons';
import type { PpkProgress } from '../shell/generated/records';
import { stageLabel } from '../lib/stages';
import './processing.css';

export function ProgressCard({ progress }: { progress: PpkProgress }) {
  const done = progress.stage === 'done';
  return (
    <div className="progress-card" data-testid="progress-card">
      <div className="progress-head">
        <span className="progress-stage">
          {done ? <CheckCircle size={18} /> : <span className="ring progress-ring spin" />}
          {stageLabel(progress.stage)}
        </span>
        <span className="progress-percent mono">{Math.round(progress.percent)}%</span>
      </div>
      <div className="progress-track">
        <div className="progress-fill" style={{ width: `${progress.percent}%` }} data-testid="progress-fill" />
      </div>
      <div className="progress-message">{progress.message}</div>
    </div>
  );
}
