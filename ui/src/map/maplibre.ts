// The map library as the page uses it: its worker script is the page's own
// copy under /assets/, and the program's schemes load through XHR.
import maplibregl from 'maplibre-gl';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-csp-worker.js?url';
import collectUrl from './workerCollect.js?url';
import { xhrLoad } from './xhrProtocol';

maplibregl.setWorkerUrl(workerUrl);
maplibregl.addProtocol('pmt', xhrLoad);
// Glyphs and the sprite come from the page's own origin in the app scheme.
maplibregl.addProtocol('app', xhrLoad);

// After a map is removed: its data in the shared worker is collected then
// rather than kept until the worker next runs short (workerCollect.js).
export function collectWorkerGarbage(): void {
  maplibregl.importScriptInWorkers(collectUrl).catch(() => {});
}

export default maplibregl;
