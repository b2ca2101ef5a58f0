// Stand-in of the map tab until the map view is built.
import type { BaseReport, CameraPosEntry, MrkEntry } from '../lib/records';

export interface MapViewProps {
  positions: CameraPosEntry[];
  marks: MrkEntry[] | null;
  base: BaseReport;
}

export function MapView({ positions }: MapViewProps) {
  return (
    <div className="card" data-testid="map-view" data-positions={positions.length} style={{ height: 480 }} />
  );
}
