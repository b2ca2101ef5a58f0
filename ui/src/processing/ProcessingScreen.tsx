import { useRef, useState } from 'react';
import { useAppStore } from '../kit/AppStore';
import { ChevronLeft, Gear } from '../kit/icons';
import {
  defaultOptions,
  type BaseStation,
  type FilterType,
  type FrequencyMode,
  type GlonassAr,
  type SystemLetter,
} from '../shell/generated/records';
import { BaseStationForm } from './BaseStationForm';
import { FailurePanel } from './FailurePanel';
import { ProgressCard } from './ProgressCard';
import { runJob } from './runJob';
import { ScreenTitle } from '../kit/ScreenTitle';
import './processing.css';

const constellations: { letter: SystemLetter; label: string }[] = [
  { letter: 'G', label: 'GPS' },
  { letter: 'E', label: 'Galileo' },
  { letter: 'C', label: 'BeiDou' },
  { letter: 'R', label: 'ГЛОНАСС' },
];

// The list of switched-on systems in the order they were switched on.
export function toggleSystem(list: SystemLetter[], letter: SystemLetter): SystemLetter[] {
  return list.includes(letter) ? list.filter((l) => l !== letter) : [...list, letter];
}

export function ProcessingScreen() {
  const progress = useAppStore((s) => s.progress);
  const isProcessing = useAppStore((s) => s.isProcessing);
  const error = useAppStore((s) => s.error);

  // Every showing starts from the options a request that leaves them out gets.
  const [elevationMask, setElevationMask] = useState<number>(defaultOptions.elevation_mask);
  const [frequencyMode, setFrequencyMode] = useState<FrequencyMode>(defaultOptions.frequency_mode);
  const [filterType, setFilterType] = useState<FilterType>(defaultOptions.filter_type);
  const [systems, setSystems] = useState<SystemLetter[]>([...defaultOptions.satellite_systems]);
  const [glonassAr, setGlonassAr] = useState<GlonassAr>(defaultOptions.glonass_ar);
  const [failedStage, setFailedStage] = useState<string | null>(null);
  const base = useRef<BaseStation | null>(null);

  const start = async () => {
    setFailedStage(null);
    const failed = await runJob(
      {
        elevation_mask: elevationMask,
        frequency_mode: frequencyMode,
        filter_type: filterType,
        satellite_systems: systems,
        glonass_ar: glonassAr,
      },
      base.current,
    );
    setFailedStage(failed);
  };

  return (
    <section className="screen">
      <ScreenTitle icon={<Gear />} title="Настройки PPK обработки" subtitle="Параметры RTKLIB">
        <button type="button" className="back-button" onClick={() => useAppStore.getState().setView('import')}>
          <ChevronLeft size={16} />
          Назад
        </button>
      </ScreenTitle>

      <div className="settings-three">
        <div className="card setting-card">
          <span className="caps-label">Маска возвышения</span>
          <div className="slider-row">
            <input
              type="range"
              min={5}
              max={30}
              step={1}
              value={elevationMask}
              disabled={isProcessing}
              aria-label="Маска возвышения"
              onChange={(e) => setElevationMask(Number(e.target.value))}
            />
            <span className="slider-value mono">{elevationMask}°</span>
          </div>
          <span className="hint">Рекомендуется: 10°–15° для дронов</span>
        </div>
        <div className="card setting-card">
          <span className="caps-label">Частоты GNSS</span>
          <select
            className="select"
            aria-label="Частоты GNSS"
            value={frequencyMode}
            disabled={isProcessing}
            onChange={(e) => setFrequencyMode(e.target.value as FrequencyMode)}
          >
            <option value="L1">L1 (одночастотный)</option>
            <option value="L1L2">L1 + L2 (двухчастотный)</option>
            <option value="L1L2L5">L1 + L2 + L5 (трёхчастотный)</option>
          </select>
          <span className="hint">L1+L2 — стандарт для PPK</span>
        </div>
        <div className="card setting-card">
          <span className="caps-label">Тип фильтра</span>
          <select
            className="select"
            aria-label="Тип фильтра"
            value={filterType}
            disabled={isProcessing}
            onChange={(e) => setFilterType(e.target.value as FilterType)}
          >
            <option value="combined">Combined (F+B)</option>
            <option value="forward">Forward</option>
            <option value="backward">Backward</option>
          </select>
          <span className="hint">Combined — максимальная точность</span>
        </div>
      </div>

      <div className="card">
        <span className="caps-label">Созвездия</span>
        <div className="toggles">
          {constellations.map((c) => {
            const on = systems.includes(c.letter);
            return (
              <button
                key={c.letter}
                type="button"
                className={`toggle ${on ? 'on' : ''}`}
                aria-pressed={on}
                disabled={isProcessing}
                onClick={() => setSystems((l) => toggleSystem(l, c.letter))}
              >
                {c.label}
              </button>
            );
          })}
        </div>
        {systems.includes('R') && (
          <>
            <hr className="divider" />
            <label className="glonass">
              <span className="caps-label field-caption">Неоднозначности ГЛОНАСС</span>
              <select
                className="select glonass-select"
                value={glonassAr}
                disabled={isProcessing}
                onChange={(e) => setGlonassAr(e.target.value as GlonassAr)}
              >
                <option value="fixhold">Fix-and-hold (рекомендуется)</option>
                <option value="on">Включить сразу</option>
                <option value="autocal">Автокалибровка</option>
                <option value="off">Выключить</option>
              </select>
            </label>
            <p className="hint glonass-hint">
              Fix-and-hold вводит ГЛОНАСС в разрешение неоднозначностей после того, как остальные созвездия дали
              устойчивое решение. Это снимает влияние межканальных задержек у приёмников разных производителей.
            </p>
          </>
        )}
      </div>

      <BaseStationForm disabled={isProcessing} onChange={(r) => (base.current = r)} />

      {progress !== null && <ProgressCard progress={progress} />}
      {error !== null && <FailurePanel text={error} failedStage={failedStage} />}

      <button type="button" className="main-button" disabled={isProcessing} onClick={() => void start()}>
        {isProcessing ? (
          <>
            <span className="ring spin" />
            Обработка...
          </>
        ) : (
          'Запустить PPK обработку'
        )}
      </button>
    </section>
  );
}
