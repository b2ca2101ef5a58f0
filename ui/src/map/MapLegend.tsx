import { BASE_COLORS, MRK_COLOR, fixColors, type MapSpot } from '../lib/mapView';

// The key under the map: the three solution qualities, the event marks when
// there are any, and each base shown.
export function MapLegend({ hasMarks, bases }: { hasMarks: boolean; bases: MapSpot[] }) {
  return (
    <div className="map-legend">
      {(['Fix', 'Float', 'Single'] as const).map((q) => (
        <span key={q} className="legend-item">
          <span className="legend-dot" style={{ background: fixColors[q] }} />
          {q}
        </span>
      ))}
      {hasMarks && (
        <span className="legend-item">
          <span className="legend-ring" style={{ borderColor: MRK_COLOR }} />
          MRK
        </span>
      )}
      {bases.map((b) => (
        <span key={b.kind} className="legend-item">
          <span style={{ color: BASE_COLORS[b.kind as keyof typeof BASE_COLORS] }}>▲</span>
          {b.kind === 'base_manual' ? 'база (ввод)' : 'база (RINEX)'}
        </span>
      ))}
    </div>
  );
}
