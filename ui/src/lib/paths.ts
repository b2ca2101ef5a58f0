// A path's last component; the whole text when that component is empty.
export function basename(path: string): string {
  const pieces = path.split(/[\\/]/);
  const last = pieces[pieces.length - 1];
  return last === '' ? path : last;
}

// The CSV path proposed in the save dialog: beside the event file (or the
// rover file), named after it.
export function defaultCsvPath(mrkFile: string | null, roverObs: string | null): string {
  const source = mrkFile ?? roverObs;
  if (source === null) return 'ppk_result.csv';
  const separator = source.includes('\\') ? '\\' : '/';
  const cut = source.lastIndexOf(separator);
  const folder = cut >= 0 ? source.slice(0, cut) : '';
  const pieces = source.split(/[\\/]/);
  let stem = pieces[pieces.length - 1];
  stem = stem.replace(/\.[^.]+$/, '');
  stem = stem.replace(/_timestamp$/i, '');
  if (stem === '') stem = 'ppk_result';
  return `${folder}${separator}${stem}_PPK.csv`;
}
