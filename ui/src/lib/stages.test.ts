import { expect, it } from 'vitest';
import { stageLabel } from './stages';

it.each([
  ['validate', 'Валидация'],
  ['parse', 'Парсинг'],
  ['rtklib', 'RTKLIB'],
  ['interpolation', 'Интерполяция'],
  ['done', 'Готово'],
  ['start', 'Подготовка'],
  ['toString', 'Подготовка'],
  ['', 'Подготовка'],
])('stage %j reads %j', (stage, word) => {
  expect(stageLabel(stage)).toBe(word);
});
