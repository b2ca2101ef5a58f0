import { formatDms, parseDms, parseNumber, fixed } from './numbers';
import type { BaseStation } from '../shell/generated/records';

export type BaseMode = 'deg' | 'dms' | 'ecef';

export interface DmsTexts {
  degrees: string;
  minutes: string;
  seconds: string;
  factor: 1 | -1;
}

export interface BaseForm {
  enabled: boolean;
  mode: BaseMode;
  latDeg: string;
  lonDeg: string;
  height: string;
  latDms: DmsTexts;
  lonDms: DmsTexts;
  x: string;
  y: string;
  z: string;
  antennaHeight: string;
}

export const emptyBaseForm: BaseForm = {
  enabled: false,
  mode: 'deg',
  latDeg: '',
  lonDeg: '',
  height: '',
  latDms: { degrees: '', minutes: '', seconds: '', factor: 1 },
  lonDms: { degrees: '', minutes: '', seconds: '', factor: 1 },
  x: '',
  y: '',
  z: '',
  antennaHeight: '',
};

// The base record the job receives (null: the job takes the base position from
// the base file) and, in the geodetic modes, the same point in the other notation.
export function baseRecord(form: BaseForm): { record: BaseStation | null; echo: string | null } {
  const none = { record: null, echo: null };
  if (!form.enabled) return none;
  const antenna = form.antennaHeight.trim() === '' ? 0 : parseNumber(form.antennaHeight);
  if (antenna === null) return none;
  if (form.mode === 'ecef') {
    const x = parseNumber(form.x);
    const y = parseNumber(form.y);
    const z = parseNumber(form.z);
    if (x === null || y === null || z === null) return none;
    return { record: { coordinates: { format: 'ecef', x, y, z }, antenna_height: antenna }, echo: null };
  }
  const dms = (t: DmsTexts) => parseDms(t.degrees, t.minutes, t.seconds, t.factor);
  const lat = form.mode === 'deg' ? parseNumber(form.latDeg) : dms(form.latDms);
  const lon = form.mode === 'deg' ? parseNumber(form.lonDeg) : dms(form.lonDms);
  const height = parseNumber(form.height);
  if (lat === null || lon === null || height === null) return none;
  const echo =
    form.mode === 'deg'
      ? `${formatDms(lat)} ${lat < 0 ? 'ю.ш.' : 'с.ш.'}, ${formatDms(lon)} ${lon < 0 ? 'з.д.' : 'в.д.'}`
      : `${fixed(lat, 8)}°, ${fixed(lon, 8)}°`;
  return { record: { coordinates: { format: 'geodetic', lat, lon, height }, antenna_height: antenna }, echo };
}
