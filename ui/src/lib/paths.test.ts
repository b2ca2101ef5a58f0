import { describe, expect, it } from 'vitest';
import { basename, defaultCsvPath } from './paths';

describe('basename', () => {
  it.each([
    ['/data/flight1/rover.obs', 'rover.obs'],
    ['C:\\data\\base.24o', 'base.24o'],
    ['mixed/dir\\file.nav', 'file.nav'],
    ['plain.mrk', 'plain.mrk'],
    ['/data/flight1/', '/data/flight1/'],
    ['', ''],
  ])('%j is %j', (path, name) => {
    expect(basename(path)).toBe(name);
  });
});

describe('defaultCsvPath', () => {
  it.each([
    ['/data/flight1/DJI_202405_Timestamp.MRK', null, '/data/flight1/DJI_202405_PPK.csv'],
    ['/data/f/DJI_202405_TIMESTAMP.mrk', null, '/data/f/DJI_202405_PPK.csv'],
    ['/data/f/Timestamp.MRK', null, '/data/f/Timestamp_PPK.csv'],
    ['/data/f/_timestamp.MRK', null, '/data/f/ppk_result_PPK.csv'],
    ['/data/f/flight', null, '/data/f/flight_PPK.csv'],
    ['/data/f/a.b.mrk', null, '/data/f/a.b_PPK.csv'],
    ['C:\\flights\\day 1\\X_Timestamp.MRK', null, 'C:\\flights\\day 1\\X_PPK.csv'],
    [null, '/data/rover/rover.24o', '/data/rover/rover_PPK.csv'],
    [null, null, 'ppk_result.csv'],
  ])('event file %j, rover %j: %j', (mrk, rover, expected) => {
    expect(defaultCsvPath(mrk, rover)).toBe(expected);
  });
});
