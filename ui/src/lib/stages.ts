const labels: Record<string, string> = {
  validate: 'Валидация',
  parse: 'Парсинг',
  rtklib: 'RTKLIB',
  interpolation: 'Интерполяция',
  done: 'Готово',
};

// The Russian word of a job stage; the page's own "start" and anything unknown
// read as preparation.
export function stageLabel(stage: string): string {
  return Object.prototype.hasOwnProperty.call(labels, stage) ? labels[stage] : 'Подготовка';
}
