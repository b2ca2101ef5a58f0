import { useEffect } from 'react';
import type { GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import { overlayData, positionsBox, type MapSpot } from '../lib/mapView';
import type { CameraPosEntry, MrkEntry } from '../shell/generated/records';

export interface Switches {
  ppk: boolean;
  mrk: boolean;
  shifts: boolean;
  track: boolean;
}

// The job's points on the loaded map, the view fitted to them, and the layers
// the switches show (the event layers only with an event file).
export function useOverlays(
  map: MapLibreMap | null,
  loaded: boolean,
  positions: CameraPosEntry[],
  markByIndex: Map<number, MrkEntry>,
  bases: MapSpot[],
  switches: Switches,
  hasMarks: boolean,
) {
  useEffect(() => {
    if (!loaded || !map) return;
    const data = overlayData(positions, markByIndex, bases);
    for (const [name, collection] of Object.entries(data)) (map.getSource(name) as GeoJSONSource).setData(collection);
    const box = positionsBox(positions);
    if (box) map.fitBounds(box, { padding: 40, maxZoom: 19, animate: false });
  }, [map, loaded, positions, markByIndex, bases]);

  useEffect(() => {
    if (!loaded || !map) return;
    const visible: Record<string, boolean> = {
      ppk: switches.ppk,
      track: switches.track,
      mrk: switches.mrk && hasMarks,
      shifts: switches.shifts && hasMarks,
    };
    for (const [id, on] of Object.entries(visible)) map.setLayoutProperty(id, 'visibility', on ? 'visible' : 'none');
  }, [map, loaded, switches, hasMarks]);
}
