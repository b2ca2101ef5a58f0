import { useCallback, useEffect, useState } from 'react';
import type { Map as MapLibreMap, MapMouseEvent } from 'maplibre-gl';
import { spotOf, type MapSpot } from '../lib/mapView';
import type { CameraPosEntry, MrkEntry } from '../shell/generated/records';
import type { Switches } from './useOverlays';

const PICK_RADIUS = 6;

export interface Hover {
  x: number;
  y: number;
  spot: MapSpot;
}

interface PickSource {
  switches: Switches;
  hasMarks: boolean;
  positions: CameraPosEntry[];
  markByIndex: Map<number, MrkEntry>;
  bases: MapSpot[];
}

// What lies under the pointer among the shown points: the hover box's spot,
// the pointer's shape, and with the ruler on a click's vertex (the point's
// own coordinates, or the bare place on the map).
export function useHoverPick(
  map: MapLibreMap | null,
  { switches, hasMarks, positions, markByIndex, bases }: PickSource,
  ruler: boolean,
  addVertex: (spot: MapSpot) => void,
): Hover | null {
  const [hover, setHover] = useState<Hover | null>(null);

  const pick = useCallback(
    (m: MapLibreMap, x: number, y: number): MapSpot | null => {
      const layers = ['bases', ...(switches.ppk ? ['ppk'] : []), ...(switches.mrk && hasMarks ? ['mrk'] : [])];
      const found = m.queryRenderedFeatures(
        [
          [x - PICK_RADIUS, y - PICK_RADIUS],
          [x + PICK_RADIUS, y + PICK_RADIUS],
        ],
        { layers },
      );
      const top = found[0];
      if (!top) return null;
      return spotOf(top.layer.id, top.properties ?? {}, positions, markByIndex, bases);
    },
    [switches, hasMarks, positions, markByIndex, bases],
  );

  useEffect(() => {
    if (!map) return;
    const onMove = (e: MapMouseEvent) => {
      const spot = pick(map, e.point.x, e.point.y);
      map.getCanvas().style.cursor = ruler ? 'crosshair' : spot ? 'pointer' : '';
      setHover(spot ? { x: e.point.x, y: e.point.y, spot } : null);
    };
    const onOut = () => setHover(null);
    const onClick = (e: MapMouseEvent) => {
      if (!ruler) return;
      addVertex(
        pick(map, e.point.x, e.point.y) ?? { kind: 'ppk', title: '', lat: e.lngLat.lat, lon: e.lngLat.lng, h: NaN },
      );
    };
    map.on('mousemove', onMove);
    map.on('mouseout', onOut);
    map.on('click', onClick);
    return () => {
      map.off('mousemove', onMove);
      map.off('mouseout', onOut);
      map.off('click', onClick);
    };
  }, [map, pick, ruler, addVertex]);

  return hover;
}
