// Number texts of the page. Decimals come from toFixed, which takes the exact
// binary value and, of two nearest decimals, the one away from zero; the back
// end rounds ties to even, so the two may differ on exact halves.

export function fixed(x: number, decimals: number): string {
  return x.toFixed(decimals);
}

export function formatDegrees(x: number): string {
  return `${fixed(x, 8)}°`;
}

export function formatDistance(m: number): string {
  return m >= 1000 ? `${fixed(m / 1000, 3)} км` : `${fixed(m, 3)} м`;
}

export function formatSigned(x: number, decimals = 3): string {
  return (x > 0 ? '+' : '') + fixed(x, decimals);
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

// A field's text as a number: blanks around it ignored, a decimal comma read as
// a point; no value for an empty text or anything that is not a finite number.
export function parseNumber(text: string): number | null {
  const t = text.trim().replace(',', '.');
  if (t === '' || !DECIMAL.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

function dmsPart(text: string): number | null {
  const t = text.trim();
  if (t === '' || !DECIMAL.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) && v >= 0 ? v : null;
}

// Degrees, minutes and seconds with a hemisphere factor (+1 or -1) to degrees.
export function parseDms(degrees: string, minutes: string, seconds: string, factor: number): number | null {
  const d = dmsPart(degrees);
  const m = dmsPart(minutes);
  const s = dmsPart(seconds);
  if (d === null || m === null || s === null || m >= 60 || s >= 60) return null;
  return factor * (d + m / 60 + s / 3600);
}

export function formatDms(x: number): string {
  const a = Math.abs(x);
  const d = Math.floor(a);
  const minutes = (a - d) * 60;
  const m = Math.floor(minutes);
  const s = (minutes - m) * 60;
  return `${d}° ${m}′ ${fixed(s, 5)}″`;
}
