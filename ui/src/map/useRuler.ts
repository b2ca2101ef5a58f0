import { useCallback, useEffect, useState } from 'react';
import type { GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import { rulerData, type MapSpot } from '../lib/mapView';

// The ruler: whether it is on, its vertices drawn on the loaded map, the
// crosshair, and Escape (off) and Backspace (last vertex away) while it is on.
export function useRuler(map: MapLibreMap | null, loaded: boolean) {
  const [ruler, setRuler] = useState(false);
  const [vertices, setVertices] = useState<MapSpot[]>([]);

  const add = useCallback((spot: MapSpot) => setVertices((v) => [...v, spot]), []);
  const undo = useCallback(() => setVertices((v) => v.slice(0, -1)), []);
  const clear = useCallback(() => setVertices([]), []);
  const start = useCallback(() => setRuler(true), []);
  const stop = useCallback(() => {
    setRuler(false);
    setVertices([]);
  }, []);

  useEffect(() => {
    if (!loaded || !map) return;
    (map.getSource('ruler') as GeoJSONSource).setData(rulerData(vertices));
  }, [map, loaded, vertices]);

  useEffect(() => {
    if (map) map.getCanvas().style.cursor = ruler ? 'crosshair' : '';
    if (!ruler) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') stop();
      else if (e.key === 'Backspace') undo();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [map, ruler, stop, undo]);

  return { ruler, vertices, add, undo, clear, start, stop };
}
