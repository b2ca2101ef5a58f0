import { useCallback, useEffect, useState } from 'react';
import type { Map as MapLibreMap, VectorTileSource } from 'maplibre-gl';
import { tileUrl } from '../lib/mapStyle';
import { isDetailCovered, type MapsState } from '../lib/maps';

// Whether to offer the region download: zoomed in where no installed region
// covers the centre. A region just installed or removed shows at once: the
// detail tiles are loaded anew whenever the maps state changes.
export function useDetailBanner(map: MapLibreMap | null, loaded: boolean, mapsState: MapsState | null): boolean {
  const [banner, setBanner] = useState(false);

  const evaluate = useCallback(() => {
    if (!map) return;
    const c = map.getCenter();
    setBanner(map.getZoom() >= 9 && !isDetailCovered(mapsState, c.lng, c.lat));
  }, [map, mapsState]);

  useEffect(() => {
    if (!map) return;
    map.on('moveend', evaluate);
    return () => {
      map.off('moveend', evaluate);
    };
  }, [map, evaluate]);

  useEffect(() => {
    if (!loaded || !map) return;
    evaluate();
    (map.getSource('detail') as VectorTileSource | undefined)?.setTiles([tileUrl('detail')]);
  }, [loaded, map, mapsState, evaluate]);

  return banner;
}
