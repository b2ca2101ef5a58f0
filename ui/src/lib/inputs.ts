import type { DialogFilter } from '../shell';

// Every two-digit year of a RINEX 2 extension letter ("26o", "07N"): files
// from any year can be chosen, not only those of the years listed by name.
function anyYear(letter: string): string {
  return `[0-9][0-9]${letter}`;
}

const observationExtensions = [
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
  anyYear('o'),
  anyYear('O'),
];

const navigationExtensions = [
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
  anyYear('p'),
  anyYear('n'),
  anyYear('g'),
  anyYear('P'),
  anyYear('N'),
  anyYear('G'),
  // RINEX 2 navigation of Galileo, QZSS, BeiDou and SBAS: the files that the
  // message on a missing constellation asks the user to add.
  ...['l', 'q', 'c', 'h'].flatMap((letter) => [anyYear(letter), anyYear(letter.toUpperCase())]),
];

export type SingleInput = 'roverObs' | 'baseObs' | 'mrkFile';

export interface SingleInputKind {
  key: SingleInput;
  label: string;
  hint: string;
  title: string;
  filter: DialogFilter;
}

function kind(key: SingleInput, label: string, hint: string, title: string, extensions: string[]): SingleInputKind {
  return { key, label, hint, title, filter: { name: title, extensions } };
}

export const rover = kind(
  'roverObs',
  'Ровер (OBS)',
  'RINEX-файл наблюдений дрона',
  'Observation ровера',
  observationExtensions,
);
export const base = kind(
  'baseObs',
  'База (OBS)',
  'RINEX-файл наблюдений базовой станции',
  'Observation базы',
  observationExtensions,
);
export const mrk = kind('mrkFile', 'MRK (Timestamp)', 'Файл меток камеры DJI', 'DJI MRK файл', ['MRK', 'mrk']);

export const navigation = {
  title: 'Навигационные файлы',
  filter: { name: 'Navigation', extensions: navigationExtensions } as DialogFilter,
};

// The navigation list after a pick: new paths appended in the dialog's order,
// paths already listed (by the same text) kept once and in their places.
export function addPaths(list: string[], picked: string[]): string[] {
  const out = list.slice();
  for (const p of picked) if (!out.includes(p)) out.push(p);
  return out;
}
