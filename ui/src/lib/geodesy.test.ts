import { Geodesic } from 'geographiclib-geodesic';
import { describe, expect, it } from 'vitest';
import { geodesicDistance, localOffset } from './geodesy';

const wgs84 = Geodesic.WGS84;
const reference = (lat1: number, lon1: number, lat2: number, lon2: number) =>
  wgs84.Inverse(lat1, lon1, lat2, lon2).s12 as number;

describe('geodesicDistance', () => {
  it.each([
    ['a point to itself', 55.75, 37.62, 55.75, 37.62],
    ['one degree of latitude from the equator', 0, 0, 1, 0],
    ['one degree along the equator', 0, 0, 0, 1],
    ['camera to camera, 30 m', 35.3425, 139.4914, 35.3427, 139.4916],
    ['Moscow to Novosibirsk', 55.7558, 37.6173, 55.0084, 82.9357],
    ['across the date line', 64.7, 179.9, 65.1, -179.5],
    ['pole to pole', 90, 0, -90, 0],
    ['almost antipodal, off the equator', 30, 0, -30, 179],
    ['southern to northern hemisphere', -33.86, 151.21, 51.51, -0.13],
  ])('%s agrees with GeographicLib to 0.1 mm', (_what, lat1, lon1, lat2, lon2) => {
    expect(Math.abs(geodesicDistance(lat1, lon1, lat2, lon2) - reference(lat1, lon1, lat2, lon2))).toBeLessThan(1e-4);
  });

  it('gives the meridian arc and the equatorial degree', () => {
    expect(geodesicDistance(0, 0, 1, 0)).toBeCloseTo(110574.389, 2);
    expect(geodesicDistance(0, 0, 0, 1)).toBeCloseTo((6378137 * Math.PI) / 180, 3);
    expect(geodesicDistance(12.5, -3, 12.5, -3)).toBe(0);
  });

  // Vincenty's iteration does not converge for nearly antipodal points on the
  // equator; the last iterate is used and no error is raised.
  it.each([
    [0, 0, 0.5, 179.7],
    [0, 0, 0, 179.9],
  ])('stays finite and near the true value without convergence (%d, %d to %d, %d)', (lat1, lon1, lat2, lon2) => {
    const d = geodesicDistance(lat1, lon1, lat2, lon2);
    expect(Number.isFinite(d)).toBe(true);
    expect(Math.abs(d - reference(lat1, lon1, lat2, lon2)) / reference(lat1, lon1, lat2, lon2)).toBeLessThan(0.01);
  });
});

describe('localOffset', () => {
  it('splits a displacement into north, east and up', () => {
    const d = localOffset(55.75, 37.62, 0, 55.75 + 1e-4, 37.62 + 2e-4, 5.5);
    const north = localOffset(55.75, 37.62, 0, 55.75 + 1e-4, 37.62, 0);
    const east = localOffset(55.75, 37.62, 0, 55.75, 37.62 + 2e-4, 0);
    expect(Math.abs(north.dN - reference(55.75, 37.62, 55.75 + 1e-4, 37.62))).toBeLessThan(1e-3);
    expect(Math.abs(east.dE - reference(55.75, 37.62, 55.75, 37.62 + 2e-4))).toBeLessThan(1e-3);
    expect(north.dE).toBe(0);
    expect(east.dN).toBe(0);
    expect(d.dU).toBe(5.5);
  });

  it('grows with the mean height above the ellipsoid', () => {
    const low = localOffset(10, 20, 0, 10.001, 20.001, 0);
    const high = localOffset(10, 20, 1000, 10.001, 20.001, 1000);
    expect(high.dN / low.dN).toBeGreaterThan(1.000156);
    expect(high.dN / low.dN).toBeLessThan(1.000158);
  });

  it.each([
    [35.3425, 139.4914, 35.3427, 139.4919],
    [-33.86, 151.21, -33.8598, 151.2097],
    [64.7, 20.1, 64.7004, 20.1],
  ])('agrees with the ellipsoidal distance over a short baseline (%d, %d)', (lat1, lon1, lat2, lon2) => {
    const d = localOffset(lat1, lon1, 0, lat2, lon2, 0);
    expect(Math.abs(Math.hypot(d.dN, d.dE) - reference(lat1, lon1, lat2, lon2))).toBeLessThan(1e-3);
  });

  it('is antisymmetric', () => {
    const a = localOffset(10, 20, 5, 10.001, 20.002, 7);
    const b = localOffset(10.001, 20.002, 7, 10, 20, 5);
    expect(a.dN).toBeCloseTo(-b.dN, 9);
    expect(a.dE).toBeCloseTo(-b.dE, 9);
    expect(a.dU).toBe(-b.dU);
  });
});
