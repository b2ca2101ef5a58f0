import { useEffect, useState, type RefObject } from 'react';
import type { Map as MapLibreMap } from 'maplibre-gl';
import maplibregl, { collectWorkerGarbage } from './maplibre';
import { browserMock, buildMapStyle } from '../lib/mapStyle';
import { BASE_COLORS, overlayLayers } from '../lib/mapView';
import { triangleIcon } from './triangleIcon';

const OVERLAY_SOURCES = ['track', 'shifts', 'mrk', 'ppk', 'bases', 'ruler'] as const;
const EMPTY = { type: 'FeatureCollection' as const, features: [] };

interface MapWindow {
  __map?: MapLibreMap;
  __TRELVANIS_EXPOSE_MAP__?: unknown;
}

// The map in the given element, with its controls and the empty overlay
// sources and layers once its style has loaded; removed with the view.
export function useMapInstance(area: RefObject<HTMLDivElement>): { map: MapLibreMap | null; loaded: boolean } {
  const [map, setMap] = useState<MapLibreMap | null>(null);
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    const m = new maplibregl.Map({
      container: area.current!,
      style: buildMapStyle(),
      center: [37.6, 55.75],
      zoom: 4,
      maxZoom: 21,
      attributionControl: { compact: false },
      dragRotate: false,
      pitchWithRotate: false,
    });
    m.touchZoomRotate.disableRotation();
    m.addControl(new maplibregl.NavigationControl({ showCompass: false }), 'top-right');
    m.addControl(new maplibregl.ScaleControl({ unit: 'metric' }), 'bottom-right');
    const w = window as MapWindow;
    if (browserMock() || w.__TRELVANIS_EXPOSE_MAP__) w.__map = m;

    m.on('load', () => {
      for (const s of OVERLAY_SOURCES) m.addSource(s, { type: 'geojson', data: EMPTY });
      for (const layer of overlayLayers()) {
        if (layer.id === 'bases') {
          m.addImage('base_rinex', triangleIcon(BASE_COLORS.base_rinex), { pixelRatio: 2 });
          m.addImage('base_manual', triangleIcon(BASE_COLORS.base_manual), { pixelRatio: 2 });
        }
        m.addLayer(layer);
      }
      setLoaded(true);
    });
    setMap(m);
    return () => {
      m.remove();
      collectWorkerGarbage();
      if (w.__map === m) delete w.__map;
      setMap(null);
      setLoaded(false);
    };
  }, [area]);

  return { map, loaded };
}
