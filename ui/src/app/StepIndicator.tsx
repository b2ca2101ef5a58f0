import { Fragment } from 'react';
import type { View } from '../kit/AppStore';
import './frame.css';

const steps: { view: View; label: string }[] = [
  { view: 'import', label: 'Импорт' },
  { view: 'processing', label: 'Обработка' },
  { view: 'results', label: 'Результаты' },
];

export type StepState = 'active' | 'done' | 'ahead';

export function stepState(k: number, current: View): StepState {
  const p = steps.findIndex((s) => s.view === current);
  if (k === p) return 'active';
  return k < p ? 'done' : 'ahead';
}

export function StepIndicator({ current }: { current: View }) {
  return (
    <ol className="steps" aria-label="Шаги">
      {steps.map((s, k) => {
        const state = stepState(k, current);
        return (
          <Fragment key={s.view}>
            {k > 0 && <li aria-hidden="true" className={`step-line ${state === 'done' ? 'lit' : ''}`} />}
            <li className={`step step-${state}`} aria-current={state === 'active' ? 'step' : undefined}>
              <span className="step-circle">{state === 'done' ? '✓' : k + 1}</span>
              <span className="step-label">{s.label}</span>
            </li>
          </Fragment>
        );
      })}
    </ol>
  );
}
