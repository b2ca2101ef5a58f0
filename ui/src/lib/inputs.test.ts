import { describe, expect, it } from 'vitest';
import { addPaths, base, mrk, navigation, rover } from './inputs';

// The dialog matches names with shell wildcards, as Qt does.
function matches(pattern: string, name: string): boolean {
  const re = new RegExp(`^${pattern.replace(/\./g, '\\.').replace(/\*/g, '.*')}$`);
  return re.test(name);
}
const accepts = (extensions: string[], name: string) => extensions.some((e) => matches(`*.${e}`, name));

describe('dialog filters', () => {
  it('keep every listed extension', () => {
    expect(rover.filter.extensions.slice(0, 10)).toEqual([
      'obs',
      'rnx',
      '23o',
      '24o',
      'o',
      'OBS',
      'RNX',
      '23O',
      '24O',
      'O',
    ]);
    expect(base.filter).toEqual({ name: 'Observation базы', extensions: rover.filter.extensions });
    expect(navigation.filter.extensions.slice(0, 16)).toEqual([
      'nav',
      '23p',
      '23n',
      '23g',
      'rnx',
      'p',
      'n',
      'g',
      'NAV',
      '23P',
      '23N',
      '23G',
      'RNX',
      'P',
      'N',
      'G',
    ]);
    expect(mrk.filter).toEqual({ name: 'DJI MRK файл', extensions: ['MRK', 'mrk'] });
  });

  it.each([
    ['rover.26o', true],
    ['BASE.07O', true],
    ['r.obs', true],
    ['r.23o', true],
    ['r.o', true],
    ['r.26n', false],
    ['r.2o', false],
    ['r.txt', false],
  ])('observation dialog: %s %s', (name, ok) => {
    expect(accepts(rover.filter.extensions, name)).toBe(ok);
  });

  it.each([
    ['brdc2650.26n', true],
    ['brdc.26p', true],
    ['glo.26g', true],
    ['X.99N', true],
    ['a.nav', true],
    ['a.rnx', true],
    ['galileo.26l', true],
    ['GAL2650.07L', true],
    ['qzss.26q', true],
    ['QZS.99Q', true],
    ['beidou.26c', true],
    ['BDS.26C', true],
    ['sbas.26h', true],
    ['SBAS.26H', true],
    ['a.l', false],
    ['a.2l', false],
    ['a.26x', false],
    ['a.26o', false],
    ['a.mrk', false],
  ])('navigation dialog: %s %s', (name, ok) => {
    expect(accepts(navigation.filter.extensions, name)).toBe(ok);
  });
});

describe('addPaths', () => {
  it.each([
    [[], ['/a/x.nav', '/a/y.nav'], ['/a/x.nav', '/a/y.nav']],
    [['/a/x.nav'], ['/a/x.nav', '/b/x.nav'], ['/a/x.nav', '/b/x.nav']],
    [
      ['/a/x.nav', '/a/y.nav'],
      ['/a/z.nav', '/a/x.nav', '/a/z.nav'],
      ['/a/x.nav', '/a/y.nav', '/a/z.nav'],
    ],
  ])('%j plus %j', (list, picked, expected) => {
    expect(addPaths(list, picked)).toEqual(expected);
  });
});
