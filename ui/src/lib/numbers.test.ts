import { describe, expect, it } from 'vitest';
import { formatDegrees, formatDistance, formatDms, formatSigned, parseDms, parseNumber } from './numbers';

describe('parseNumber', () => {
  it.each([
    ['55.75', 55.75],
    ['55,75', 55.75],
    ['  -12.5  ', -12.5],
    ['+3', 3],
    ['1e3', 1000],
    ['2.5E-2', 0.025],
    ['.5', 0.5],
    ['7.', 7],
    ['0', 0],
  ])('%j reads as %d', (text, value) => {
    expect(parseNumber(text)).toBe(value);
  });

  it.each(['', '   ', '55,75,1', 'abc', '1,2.3', 'Infinity', 'NaN', '1e400', '12a', '0x10', '--1', '1 2'])(
    '%j gives no value',
    (text) => {
      expect(parseNumber(text)).toBeNull();
    },
  );
});

describe('parseDms', () => {
  it.each([
    [['55', '45', '20.97', 1], 55 + 45 / 60 + 20.97 / 3600],
    [['37', '37', '02.28', -1], -(37 + 37 / 60 + 2.28 / 3600)],
    [[' 10 ', '0', '0', 1], 10],
    [['10.5', '0', '0', 1], 10.5],
    [['200', '59', '59.999', 1], 200 + 59 / 60 + 59.999 / 3600],
  ] as const)('%j gives %d', ([d, m, s, f], value) => {
    expect(parseDms(d, m, s, f)).toBeCloseTo(value, 12);
  });

  it.each([
    ['55', '45', '20,97'],
    ['55', '60', '0'],
    ['55', '0', '60'],
    ['-5', '0', '0'],
    ['55', '45', ''],
    ['55', ' ', '1'],
    ['x', '1', '1'],
    ['1e999', '1', '1'],
  ])('%j %j %j gives no value', (d, m, s) => {
    expect(parseDms(d, m, s, 1)).toBeNull();
  });
});

describe('formatDms', () => {
  it.each([
    [55.75, '55° 45′ 0.00000″'],
    [37.62, '37° 37′ 12.00000″'],
    [-55.75, '55° 45′ 0.00000″'],
    [0, '0° 0′ 0.00000″'],
    [55.755825, '55° 45′ 20.97000″'],
  ])('%d as %j', (x, text) => {
    expect(formatDms(x)).toBe(text);
  });
});

describe('number texts', () => {
  it.each([
    [0, '0.000'],
    [0.0004, '+0.000'],
    [-0.0004, '-0.000'],
    [1.2345, '+1.234'],
    [0.125, '+0.125'],
    [-2.5, '-2.500'],
  ])('formatSigned(%d) is %j', (x, text) => {
    expect(formatSigned(x)).toBe(text);
  });

  it.each([
    [0.5, 0, '+1'],
    [-0.5, 0, '-1'],
    [0.125, 2, '+0.13'],
    [-0.125, 2, '-0.13'],
    [2.5, 0, '+3'],
  ])('formatSigned rounds the exact half %d away from zero', (x, d, text) => {
    expect(formatSigned(x, d)).toBe(text);
  });

  it.each([
    [1000, '1.000 км'],
    [999.9996, '1000.000 м'],
    [12.3456, '12.346 м'],
    [123456.789, '123.457 км'],
    [0, '0.000 м'],
  ])('formatDistance(%d) is %j', (m, text) => {
    expect(formatDistance(m)).toBe(text);
  });

  it('formatDegrees gives 8 decimals and the degree sign', () => {
    expect(formatDegrees(55.123456789)).toBe('55.12345679°');
    expect(formatDegrees(-0.5)).toBe('-0.50000000°');
  });
});
