import { rulerTable, type MapSpot } from '../lib/mapView';

export interface RulerPanelProps {
  vertices: MapSpot[];
  onUndo: () => void;
  onClear: () => void;
}

export function RulerPanel({ vertices, onUndo, onClear }: RulerPanelProps) {
  const { rows, total } = rulerTable(vertices);
  const none = vertices.length === 0;
  return (
    <div className="ruler-panel" aria-label="Линейка">
      <div className="ruler-head">
        <p className="ruler-title">
          <strong>Линейка</strong>{' '}
          <span className="ruler-help">— щёлкайте по карте. Backspace убирает последнюю точку, Esc выключает.</span>
        </p>
        <div className="ruler-buttons">
          <button type="button" className="outline-button small" disabled={none} onClick={onUndo}>
            Убрать точку
          </button>
          <button type="button" className="outline-button small" disabled={none} onClick={onClear}>
            Сбросить
          </button>
        </div>
      </div>
      {vertices.length < 2 ? (
        <p className="ruler-empty">Поставьте хотя бы две точки.</p>
      ) : (
        <table className="ruler-table">
          <thead>
            <tr>
              <th>Отрезок</th>
              <th>В плане</th>
              <th>Превышение</th>
              <th>Наклонное</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, k) => (
              <tr key={k}>
                <td>{r.label}</td>
                <td className="mono">{r.plan}</td>
                <td className="mono">{r.dh}</td>
                <td className="mono">{r.slope}</td>
              </tr>
            ))}
            {total !== null && (
              <tr className="ruler-total">
                <td>Всего</td>
                <td className="mono">{total}</td>
                <td />
                <td />
              </tr>
            )}
          </tbody>
        </table>
      )}
    </div>
  );
}
