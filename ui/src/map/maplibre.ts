// The map library as the page uses it: its worker script is the page's own
// copy under /assets/, and the program's schemes load through XHR.
import maplibregl from 'maplibre-gl';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-csp-worker.js?url';
import { xhrLoad } from './xhrProtocol';

maplibregl.setWorkerUrl(workerUrl);
maplibregl.addProtocol('pmt', xhrLoad);
// Glyphs and the sprite come from the page's own origin in the app scheme.
maplibregl.addProtocol('app', xhrLoad);

export default maplibregl;
