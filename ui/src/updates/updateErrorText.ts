// Sorts the updater's failures into the texts the user reads. The updater's
// own texts are English and technical; only the words below matter, and only
// on the first line: the lines after it carry what the server said or a
// folder's name, which must not change the sorting and are shown after the
// text chosen.
import { errorText } from '../shell';

const CONNECTION = 'Не удалось связаться с сервером обновлений. Проверьте подключение к интернету.';
const SIGNATURE = 'Подпись обновления неверна. Файл повреждён или подменён — установка отменена.';
const NO_PLATFORM = 'Для вашей системы обновление пока не выложено.';

// "curl": the updater's HTTP client is libcurl, whose name its transport
// failures carry.
const CONNECTION_WORDS = ['network', 'connect', 'dns', 'timeout', 'curl'];

export function updateErrorText(failure: unknown): string {
  const text = errorText(failure);
  const lineEnd = text.indexOf('\n');
  const lead = lineEnd < 0 ? text : text.slice(0, lineEnd);
  const detail = lineEnd < 0 ? '' : text.slice(lineEnd + 1);
  const sorted = sort(lead.toLowerCase());
  if (sorted === null) return text;
  return detail ? `${sorted}\n${detail}` : sorted;
}

function sort(t: string): string | null {
  if (CONNECTION_WORDS.some((w) => t.includes(w))) return CONNECTION;
  if (t.includes('signature') || t.includes('verif')) return SIGNATURE;
  if (t.includes('fallback platforms') || followedBy(t, 'platforms', 'object') || followedBy(t, 'no', 'platform')) {
    return NO_PLATFORM;
  }
  return null;
}

// `first` occurs, and `then` occurs somewhere after its first occurrence.
function followedBy(t: string, first: string, then: string): boolean {
  const at = t.indexOf(first);
  return at >= 0 && t.indexOf(then, at + first.length) >= 0;
}
