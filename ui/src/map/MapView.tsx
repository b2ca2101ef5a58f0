// The map tab: the job's camera centres on the offline basemap, with hover
// details, a ruler and the way to the region dialog.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { GeoJSONSource, Map as MapLibreMap, VectorTileSource } from 'maplibre-gl';
import maplibregl, { collectWorkerGarbage } from './maplibre';
import { browserMock, buildMapStyle, tileUrl } from '../lib/mapStyle';
import { isDetailCovered } from '../lib/maps';
import {
  BASE_COLORS,
  MRK_COLOR,
  TRACK_COLOR,
  baseMarkers,
  fixColors,
  hoverLeft,
  hoverLines,
  markIndex,
  overlayData,
  overlayLayers,
  positionsBox,
  rulerData,
  spotOf,
  type MapSpot,
} from '../lib/mapView';
import type { BaseReport, CameraPosEntry, MrkEntry } from '../shell/generated/records';
import { OfflineMapsDialog } from '../maps/OfflineMapsDialog';
import { useMapsState } from '../maps/useMapsState';
import { LayerToggle } from './LayerToggle';
import { RulerPanel } from './RulerPanel';
import { triangleIcon } from './triangleIcon';
import './map.css';

export interface MapViewProps {
  positions: CameraPosEntry[];
  marks: MrkEntry[] | null;
  base: BaseReport;
}

interface Hover {
  x: number;
  y: number;
  spot: MapSpot;
}

interface Switches {
  ppk: boolean;
  mrk: boolean;
  shifts: boolean;
  track: boolean;
}

const OVERLAY_SOURCES = ['track', 'shifts', 'mrk', 'ppk', 'bases', 'ruler'] as const;
const EMPTY = { type: 'FeatureCollection' as const, features: [] };
const PICK_RADIUS = 6;

interface MapWindow {
  __map?: MapLibreMap;
  __TRELVANIS_EXPOSE_MAP__?: unknown;
}

// The same list as last time when only the array around it is new, so the
// view is not refitted for a redraw of the results screen.
function useSameList<T>(list: T[]): T[] {
  const last = useRef(list);
  const prev = last.current;
  if (prev !== list && (prev.length !== list.length || prev.some((x, i) => x !== list[i]))) last.current = list;
  return last.current;
}

export function MapView({ positions: given, marks, base }: MapViewProps) {
  const positions = useSameList(given);
  const areaRef = useRef<HTMLDivElement>(null);
  const mapRef = useRef<MapLibreMap | null>(null);
  const [loaded, setLoaded] = useState(false);
  const hasMarks = marks !== null;
  const [switches, setSwitches] = useState<Switches>({ ppk: true, track: true, mrk: hasMarks, shifts: hasMarks });
  const [hover, setHover] = useState<Hover | null>(null);
  const [ruler, setRuler] = useState(false);
  const [vertices, setVertices] = useState<MapSpot[]>([]);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [banner, setBanner] = useState(false);
  const { state: mapsState } = useMapsState();
  const markByIndex = useMemo(() => markIndex(marks ?? []), [marks]);
  const bases = useMemo(() => baseMarkers(base), [base]);

  // The map's handlers are attached once and read the current values here.
  const live = useRef({ positions, markByIndex, bases, ruler, mapsState, switches, hasMarks });
  live.current = { positions, markByIndex, bases, ruler, mapsState, switches, hasMarks };

  const evaluateBanner = useCallback(() => {
    const map = mapRef.current;
    if (!map) return;
    const c = map.getCenter();
    setBanner(map.getZoom() >= 9 && !isDetailCovered(live.current.mapsState, c.lng, c.lat));
  }, []);

  useEffect(() => {
    const map = new maplibregl.Map({
      container: areaRef.current!,
      style: buildMapStyle(),
      center: [37.6, 55.75],
      zoom: 4,
      maxZoom: 21,
      attributionControl: { compact: false },
      dragRotate: false,
      pitchWithRotate: false,
    });
    map.touchZoomRotate.disableRotation();
    map.addControl(new maplibregl.NavigationControl({ showCompass: false }), 'top-right');
    map.addControl(new maplibregl.ScaleControl({ unit: 'metric' }), 'bottom-right');
    const w = window as MapWindow;
    if (browserMock() || w.__TRELVANIS_EXPOSE_MAP__) w.__map = map;

    const pick = (x: number, y: number): MapSpot | null => {
      const { switches: on, hasMarks: withMarks, positions: list, markByIndex: byIndex, bases: markers } = live.current;
      const layers = ['bases', ...(on.ppk ? ['ppk'] : []), ...(on.mrk && withMarks ? ['mrk'] : [])];
      const found = map.queryRenderedFeatures(
        [
          [x - PICK_RADIUS, y - PICK_RADIUS],
          [x + PICK_RADIUS, y + PICK_RADIUS],
        ],
        { layers },
      );
      const top = found[0];
      if (!top) return null;
      return spotOf(top.layer.id, top.properties ?? {}, list, byIndex, markers);
    };

    map.on('load', () => {
      for (const s of OVERLAY_SOURCES) map.addSource(s, { type: 'geojson', data: EMPTY });
      for (const layer of overlayLayers()) {
        if (layer.id === 'bases') {
          map.addImage('base_rinex', triangleIcon(BASE_COLORS.base_rinex), { pixelRatio: 2 });
          map.addImage('base_manual', triangleIcon(BASE_COLORS.base_manual), { pixelRatio: 2 });
        }
        map.addLayer(layer);
      }
      setLoaded(true);
    });
    map.on('mousemove', (e) => {
      const spot = pick(e.point.x, e.point.y);
      map.getCanvas().style.cursor = live.current.ruler ? 'crosshair' : spot ? 'pointer' : '';
      setHover(spot ? { x: e.point.x, y: e.point.y, spot } : null);
    });
    map.on('mouseout', () => setHover(null));
    map.on('click', (e) => {
      if (!live.current.ruler) return;
      const spot = pick(e.point.x, e.point.y) ?? {
        kind: 'ppk' as const,
        title: '',
        lat: e.lngLat.lat,
        lon: e.lngLat.lng,
        h: NaN,
      };
      setVertices((v) => [...v, spot]);
    });
    map.on('moveend', evaluateBanner);
    mapRef.current = map;
    return () => {
      map.remove();
      collectWorkerGarbage();
      mapRef.current = null;
      if (w.__map === map) delete w.__map;
      setLoaded(false);
    };
  }, [evaluateBanner]);

  useEffect(() => {
    const map = mapRef.current;
    if (!loaded || !map) return;
    const data = overlayData(positions, markByIndex, bases);
    for (const [name, collection] of Object.entries(data)) (map.getSource(name) as GeoJSONSource).setData(collection);
    const box = positionsBox(positions);
    if (box) map.fitBounds(box, { padding: 40, maxZoom: 19, animate: false });
  }, [loaded, positions, markByIndex, bases]);

  useEffect(() => {
    const map = mapRef.current;
    if (!loaded || !map) return;
    const visible: Record<string, boolean> = {
      ppk: switches.ppk,
      track: switches.track,
      mrk: switches.mrk && hasMarks,
      shifts: switches.shifts && hasMarks,
    };
    for (const [id, on] of Object.entries(visible)) map.setLayoutProperty(id, 'visibility', on ? 'visible' : 'none');
  }, [loaded, switches, hasMarks]);

  useEffect(() => {
    const map = mapRef.current;
    if (!loaded || !map) return;
    (map.getSource('ruler') as GeoJSONSource).setData(rulerData(vertices));
  }, [loaded, vertices]);

  // A region just installed or removed shows at once: the detail tiles are
  // loaded anew whenever the maps state changes.
  useEffect(() => {
    const map = mapRef.current;
    if (!loaded || !map) return;
    evaluateBanner();
    (map.getSource('detail') as VectorTileSource | undefined)?.setTiles([tileUrl('detail')]);
  }, [loaded, mapsState, evaluateBanner]);

  const rulerOff = useCallback(() => {
    setRuler(false);
    setVertices([]);
  }, []);

  useEffect(() => {
    const map = mapRef.current;
    if (map) map.getCanvas().style.cursor = ruler ? 'crosshair' : '';
    if (!ruler) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') rulerOff();
      else if (e.key === 'Backspace') setVertices((v) => v.slice(0, -1));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ruler, rulerOff]);

  const flip = (key: keyof Switches) => setSwitches((s) => ({ ...s, [key]: !s[key] }));
  const width = areaRef.current?.clientWidth ?? null;

  return (
    <div className="map-panel card">
      <div className="map-toolbar">
        <LayerToggle on={switches.ppk} onClick={() => flip('ppk')} swatch={fixColors.Fix} label="Уточнённые центры (PPK)" />
        {hasMarks && (
          <>
            <LayerToggle on={switches.mrk} onClick={() => flip('mrk')} swatch={MRK_COLOR} hollow label="Навигационные (MRK)" />
            <LayerToggle on={switches.shifts} onClick={() => flip('shifts')} swatch={MRK_COLOR} line label="Смещения" />
          </>
        )}
        <LayerToggle on={switches.track} onClick={() => flip('track')} swatch={TRACK_COLOR} line label="Маршрут" />
        <span className="map-toolbar-gap" />
        <button
          type="button"
          className={`map-tool${ruler ? ' on' : ''}`}
          aria-pressed={ruler}
          onClick={() => (ruler ? rulerOff() : setRuler(true))}
        >
          Линейка
        </button>
        <button type="button" className="map-tool" onClick={() => setDialogOpen(true)}>
          Офлайн-карты
        </button>
      </div>

      <div className="map-area">
        <div ref={areaRef} className="map-canvas" data-testid="map-canvas" />
        {banner && (
          <div className="map-banner" role="status">
            <span>Подробной карты этого района нет.</span>
            <button type="button" onClick={() => setDialogOpen(true)}>
              Скачать…
            </button>
          </div>
        )}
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
        {hover && !ruler && (
          <div className="map-hover" role="tooltip" style={{ left: hoverLeft(hover.x, width), top: hover.y + 14 }}>
            {hoverLines(hover.spot).map((line, k) => (
              <div key={k} className={k === 0 ? 'map-hover-title' : 'mono'}>
                {line}
              </div>
            ))}
          </div>
        )}
      </div>

      {ruler ? (
        <RulerPanel vertices={vertices} onUndo={() => setVertices((v) => v.slice(0, -1))} onClear={() => setVertices([])} />
      ) : (
        <p className="map-hint">
          Наведите курсор на снимок или базу — появятся координаты. Линейка меряет расстояние по эллипсоиду; щелчок по
          снимку или базе берёт их точные координаты и высоту.
        </p>
      )}

      {dialogOpen && <OfflineMapsDialog onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
