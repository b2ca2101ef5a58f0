import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogRegion, InstalledRegion, MapsState } from '../lib/maps';

// The shell: commands answer from a table the test fills; events are sent by
// the test; the open dialog answers from a queue.
const shell = vi.hoisted(() => ({
  handlers: new Map<string, (args: Record<string, unknown>) => unknown>(),
  calls: [] as { command: string; args: Record<string, unknown> }[],
  listeners: new Map<string, Set<(p: unknown) => void>>(),
  dialogAnswers: [] as (string | string[] | null)[],
  dialogOptions: [] as unknown[],
}));

vi.mock('../shell', () => ({
  errorText: (e: unknown) => (typeof e === 'string' ? e : String(e)),
  invoke: async (command: string, args?: Record<string, unknown>) => {
    shell.calls.push({ command, args: args ?? {} });
    const h = shell.handlers.get(command);
    if (!h) throw `unknown command ${command}`;
    return h(args ?? {});
  },
  listen: async (event: string, handler: (p: unknown) => void) => {
    const set = shell.listeners.get(event) ?? new Set();
    set.add(handler);
    shell.listeners.set(event, set);
    return () => set.delete(handler);
  },
  openDialog: async (options: unknown) => {
    shell.dialogOptions.push(options);
    return shell.dialogAnswers.shift() ?? null;
  },
}));

const { OfflineMapsDialog } = await import('./OfflineMapsDialog');
const { mapsStateCache, useMapsState } = await import('./useMapsState');

const MB = 1048576;
function region(id: string, name: string, district: string, size = 10 * MB): CatalogRegion {
  return {
    id,
    name,
    district,
    file: `${id}.pmtiles`,
    size,
    sha256: 'ab'.repeat(32),
    bounds: [0, 0, 1, 1],
    boxes: null,
  };
}
const installedRegion = (id: string, size = 3 * MB): InstalledRegion => ({
  id,
  size,
  bounds: [0, 0, 1, 1],
  max_zoom: 14,
});

// Seventeen regions of the Central district, three of the South, one of a
// district the order does not know.
const central = Array.from({ length: 17 }, (_, i) => region(`c${i}`, `Центр-${i} область`, 'Центральный'));
const catalog = [
  ...central.slice(0, 5),
  region('krasnodar', 'Краснодарский край', 'Южный'),
  region('adygea', 'Республика Адыгея', 'Южный', 0),
  ...central.slice(5),
  region('x', 'Республика Икс', 'Неизвестный'),
  region('rostov', 'Ростовская область', 'Южный'),
];

function state(over: Partial<MapsState> = {}): MapsState {
  return {
    catalog: { built: '2026-09-24', regions: catalog },
    installed: [],
    downloading: [],
    has_overview: true,
    folder: '/home/u/.local/share/com.trelvanis.ppk/maps',
    ...over,
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const emit = (event: string, payload: unknown) => act(() => shell.listeners.get(event)?.forEach((h) => h(payload)));
const calls = (command: string) => shell.calls.filter((c) => c.command === command);
const group = (district: string) => screen.getByRole('button', { name: new RegExp(`${district} федеральный округ`) });
const row = (id: string) => document.querySelector(`[data-region="${id}"]`) as HTMLElement;

beforeEach(() => {
  mapsStateCache.state = null;
  mapsStateCache.subscribers.clear();
  shell.handlers.clear();
  shell.calls.length = 0;
  shell.listeners.clear();
  shell.dialogAnswers.length = 0;
  shell.dialogOptions.length = 0;
});

async function open(s: MapsState | null = state(), onClose = () => {}) {
  if (s) shell.handlers.set('maps_state', () => s);
  render(<OfflineMapsDialog onClose={onClose} />);
  await act(async () => {});
}

describe('groups', () => {
  it('follow the district order with an unknown district first; counts and first open state', async () => {
    await open(state({ installed: [installedRegion('c3'), installedRegion('c12')] }));
    const heads = screen.getAllByRole('button', { name: /федеральный округ/ });
    expect(heads.map((h) => h.textContent)).toEqual([
      '▸ Неизвестный федеральный округ1',
      '▾ Центральный федеральный округустановлено 2 из 17',
      '▸ Южный федеральный округ3',
    ]);
    expect(within(group('Центральный').closest('section')!).getAllByRole('listitem')).toHaveLength(17);
    expect(within(group('Южный').closest('section')!).queryAllByRole('listitem')).toHaveLength(0);
  });

  it('open and close on a click of their head, and stay as clicked while searching', async () => {
    const user = userEvent.setup();
    await open(state({ installed: [installedRegion('c3')] }));
    await user.click(group('Южный'));
    await user.click(group('Центральный'));
    expect(group('Южный')).toHaveAttribute('aria-expanded', 'true');
    expect(group('Центральный')).toHaveAttribute('aria-expanded', 'false');
    await user.type(screen.getByPlaceholderText('Найти субъект'), 'а');
    expect(group('Центральный')).toHaveAttribute('aria-expanded', 'false');
    expect(group('Неизвестный')).toHaveAttribute('aria-expanded', 'true');
  });
});

describe('search', () => {
  it.each([
    ['a part of a name in another case', 'РЕСПУБЛИКА', ['Неизвестный', 'Южный'], ['x', 'adygea']],
    ['blanks only keep every region and open every group', '  ', ['Неизвестный', 'Центральный', 'Южный'], null],
    ['blanks around a word are trimmed', '  краснодар ', ['Южный'], ['krasnodar']],
  ])('%s', async (_, text, districts, ids) => {
    const user = userEvent.setup();
    await open();
    await user.type(screen.getByPlaceholderText('Найти субъект'), text);
    const heads = screen.getAllByRole('button', { name: /федеральный округ/ });
    expect(heads.map((h) => h.textContent?.match(/^. (\S+)/)?.[1])).toEqual(districts);
    heads.forEach((h) => expect(h).toHaveAttribute('aria-expanded', 'true'));
    if (ids) {
      const shown = [...document.querySelectorAll('[data-region]')].map((e) => e.getAttribute('data-region'));
      expect(shown).toEqual(ids);
    }
  });

  it('says nothing was found, and lists other maps even then', async () => {
    const user = userEvent.setup();
    await open(state({ installed: [installedRegion('my-farm', 5 * MB), installedRegion('c1', 2 * MB)] }));
    await user.type(screen.getByPlaceholderText('Найти субъект'), 'нет такого');
    expect(screen.getByText('Ничего не найдено.')).toBeInTheDocument();
    expect(screen.getByText('Другие карты')).toBeInTheDocument();
    expect(row('my-farm')).toHaveTextContent('my-farm5 МБУдалить');
    expect(screen.getByText(/Установлено: /)).toHaveTextContent('Установлено: 7 МБ · © участники OpenStreetMap');
  });

  it('an empty catalogue shows the refresh hint, or "not found" with blanks typed', async () => {
    const user = userEvent.setup();
    await open(state({ catalog: { built: '', regions: [] } }));
    expect(screen.getByText('Перечень карт пуст — нажмите «Обновить перечень».')).toBeInTheDocument();
    await user.type(screen.getByPlaceholderText('Найти субъект'), ' ');
    expect(screen.getByText('Ничего не найдено.')).toBeInTheDocument();
  });
});

describe('a region row', () => {
  it('downloads: "Остановить" and an empty bar at once, then the progress share and sizes', async () => {
    const user = userEvent.setup();
    const answer = deferred<MapsState>();
    shell.handlers.set('maps_download', () => answer.promise);
    shell.handlers.set('maps_cancel', () => null);
    await open();
    await user.click(group('Южный'));
    await user.click(within(row('krasnodar')).getByRole('button', { name: 'Скачать' }));
    expect(within(row('krasnodar')).getByRole('button', { name: 'Остановить' })).toBeInTheDocument();
    expect(within(row('krasnodar')).queryByRole('button', { name: 'Удалить' })).toBeNull();
    expect(within(row('krasnodar')).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '0');
    expect(row('krasnodar')).toHaveTextContent('10 МБ');
    expect(calls('maps_download')).toEqual([{ command: 'maps_download', args: { id: 'krasnodar' } }]);

    emit('maps:progress', { id: 'krasnodar', received: 2.5 * MB, total: 10 * MB });
    expect(within(row('krasnodar')).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '25');
    expect(row('krasnodar')).toHaveTextContent('3 МБ / 10 МБ');

    await user.click(within(row('krasnodar')).getByRole('button', { name: 'Остановить' }));
    expect(calls('maps_cancel')).toEqual([{ command: 'maps_cancel', args: { id: 'krasnodar' } }]);

    await act(async () => answer.resolve(state({ installed: [installedRegion('krasnodar')] })));
    expect(within(row('krasnodar')).queryByRole('progressbar')).toBeNull();
    expect(row('krasnodar')).toHaveTextContent('✓');
    expect(within(row('krasnodar')).getByRole('button', { name: 'Удалить' })).toBeInTheDocument();
  });

  it('a progress of total 0 gives an empty bar', async () => {
    const user = userEvent.setup();
    shell.handlers.set('maps_download', () => new Promise(() => {}));
    await open();
    await user.click(group('Южный'));
    await user.click(within(row('adygea')).getByRole('button', { name: 'Скачать' }));
    emit('maps:progress', { id: 'adygea', received: 5 * MB, total: 0 });
    expect(within(row('adygea')).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '0');
    expect(row('adygea')).toHaveTextContent('5 МБ / 0 МБ');
  });

  it.each([
    ['installed', { installed: [installedRegion('krasnodar')] }, ['Удалить'], true],
    [
      'installed and downloading again',
      { installed: [installedRegion('krasnodar')], downloading: ['krasnodar'] },
      ['Остановить'],
      false,
    ],
    ['downloading', { downloading: ['krasnodar'] }, ['Остановить'], false],
    ['neither', {}, ['Скачать'], false],
  ])('%s offers %j', async (_, over, buttons, check) => {
    await open(state(over));
    if (group('Южный').getAttribute('aria-expanded') === 'false') await userEvent.click(group('Южный'));
    const actions = within(row('krasnodar'))
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect(actions).toEqual(buttons);
    expect(row('krasnodar').textContent?.includes('✓')).toBe(check);
  });

  it('removes without asking', async () => {
    const user = userEvent.setup();
    shell.handlers.set('maps_remove', () => state());
    await open(state({ installed: [installedRegion('krasnodar')] }));
    await user.click(within(row('krasnodar')).getByRole('button', { name: 'Удалить' }));
    expect(calls('maps_remove')).toEqual([{ command: 'maps_remove', args: { id: 'krasnodar' } }]);
    // Nothing of the South is installed any more: its group closes again.
    expect(group('Южный')).toHaveAttribute('aria-expanded', 'false');
    expect(group('Южный')).toHaveTextContent(/округ3$/);
  });
});

describe('errors', () => {
  it('a stopped download shows its message, reads the state again, and the box closes', async () => {
    const user = userEvent.setup();
    shell.handlers.set('maps_download', () => Promise.reject('Скачивание остановлено.'));
    await open();
    await user.click(group('Южный'));
    await user.click(within(row('rostov')).getByRole('button', { name: 'Скачать' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Скачивание остановлено.');
    expect(calls('maps_state')).toHaveLength(2);
    expect(within(row('rostov')).getByRole('button', { name: 'Скачать' })).toBeInTheDocument();
    await user.click(within(screen.getByRole('alert')).getByRole('button', { name: '✕' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the line breaks of a message, and the next command clears it first', async () => {
    const user = userEvent.setup();
    const text = 'Не все карты удалось поставить:\na.pmtiles: не сходится контрольная сумма — файл повреждён';
    let answer: () => unknown = () => Promise.reject(text);
    shell.handlers.set('maps_import', () => answer());
    shell.dialogAnswers.push(['/media/a.pmtiles'], ['/media/b.pmtiles']);
    await open();
    await user.click(screen.getByRole('button', { name: 'Установить из файлов…' }));
    expect(screen.getByRole('alert').querySelector('.maps-error-text')?.textContent).toBe(text);
    answer = () => state();
    await user.click(screen.getByRole('button', { name: 'Установить из файлов…' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed first reading shows its text, empty lists, no folder and 0 МБ', async () => {
    shell.handlers.set('maps_state', () => Promise.reject('нет связи'));
    await open(null);
    expect(screen.getByRole('alert')).toHaveTextContent('нет связи');
    expect(screen.getByText('Перечень карт пуст — нажмите «Обновить перечень».')).toBeInTheDocument();
    expect(screen.getByText(/Папка карт:/).textContent).toBe('Папка карт: ');
    expect(screen.getByText(/Установлено:/)).toHaveTextContent('Установлено: 0 МБ');
  });
});

describe('import and refresh', () => {
  it('an import disables both buttons until it has finished', async () => {
    const user = userEvent.setup();
    const answer = deferred<MapsState>();
    shell.handlers.set('maps_import', () => answer.promise);
    shell.dialogAnswers.push(['/media/usb/moscow.pmtiles', '/media/usb/tver.pmtiles']);
    await open();
    await user.click(screen.getByRole('button', { name: 'Установить из файлов…' }));
    const both = [
      screen.getByRole('button', { name: 'Установить из файлов…' }),
      screen.getByRole('button', { name: 'Обновить перечень' }),
    ];
    both.forEach((b) => expect(b).toBeDisabled());
    await act(async () => answer.resolve(state({ installed: [installedRegion('my-farm')] })));
    both.forEach((b) => expect(b).toBeEnabled());
    expect(screen.getByText('Другие карты')).toBeInTheDocument();
    expect(calls('maps_import')[0].args).toEqual({ paths: ['/media/usb/moscow.pmtiles', '/media/usb/tver.pmtiles'] });
    expect(shell.dialogOptions).toEqual([
      { title: 'Карты для установки', multiple: true, filters: [{ name: 'Карты PMTiles', extensions: ['pmtiles'] }] },
    ]);
  });

  it('a refresh offers "Остановить" in place of its button until it has finished', async () => {
    const user = userEvent.setup();
    const answer = deferred<MapsState>();
    shell.handlers.set('maps_refresh_catalog', () => answer.promise);
    await open();
    await user.click(screen.getByRole('button', { name: 'Обновить перечень' }));
    expect(calls('maps_refresh_catalog')[0].args).toEqual({});
    expect(screen.getByRole('button', { name: 'Установить из файлов…' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Обновить перечень' })).toBeNull();
    await act(async () => answer.resolve(state({ installed: [installedRegion('my-farm')] })));
    expect(screen.queryByRole('button', { name: 'Остановить' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Обновить перечень' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Установить из файлов…' })).toBeEnabled();
    expect(screen.getByText('Другие карты')).toBeInTheDocument();
  });

  it("stopping a refresh ends it with the back end's stop text and gives the buttons back", async () => {
    const user = userEvent.setup();
    const answer = deferred<MapsState>();
    shell.handlers.set('maps_refresh_catalog', () => answer.promise);
    shell.handlers.set('maps_cancel_refresh', () => {
      answer.reject('Обновление перечня остановлено.');
      return null;
    });
    await open();
    await user.click(screen.getByRole('button', { name: 'Обновить перечень' }));
    await user.click(screen.getByRole('button', { name: 'Остановить' }));
    expect(calls('maps_cancel_refresh')).toHaveLength(1);
    expect(await screen.findByRole('alert')).toHaveTextContent('Обновление перечня остановлено.');
    expect(screen.getByRole('button', { name: 'Обновить перечень' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Установить из файлов…' })).toBeEnabled();
  });

  it.each([[null], [[]]])('a dialog answering %j imports nothing', async (answer) => {
    const user = userEvent.setup();
    shell.dialogAnswers.push(answer as string[] | null);
    await open();
    await user.click(screen.getByRole('button', { name: 'Установить из файлов…' }));
    expect(calls('maps_import')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Установить из файлов…' })).toBeEnabled();
  });
});

describe('closing', () => {
  it('by the backdrop or "Закрыть", not by a press inside the box', async () => {
    const onClose = vi.fn();
    const user = userEvent.setup();
    await open(state(), onClose);
    await user.click(screen.getByText('Офлайн-карты'));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector('.maps-backdrop')!);
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('the foot names the folder with its whole path as hover title', async () => {
    await open();
    const folder = screen.getByText(/Папка карт:/);
    expect(folder).toHaveTextContent('Папка карт: /home/u/.local/share/com.trelvanis.ppk/maps');
    expect(folder).toHaveAttribute('title', '/home/u/.local/share/com.trelvanis.ppk/maps');
  });
});

describe('the shared state', () => {
  function Probe({ name }: { name: string }) {
    const { state: s } = useMapsState();
    return <p data-testid={name}>{s ? s.folder : 'none'}</p>;
  }

  it('two views mounting before any state each read it; the later answer wins for both', async () => {
    const answers = [deferred<MapsState>(), deferred<MapsState>()];
    let n = 0;
    shell.handlers.set('maps_state', () => answers[n++].promise);
    render(
      <>
        <Probe name="a" />
        <Probe name="b" />
      </>,
    );
    await act(async () => {});
    expect(calls('maps_state')).toHaveLength(2);
    await act(async () => answers[1].resolve(state({ folder: 'second' })));
    await act(async () => answers[0].resolve(state({ folder: 'first' })));
    expect(screen.getByTestId('a')).toHaveTextContent('first');
    expect(screen.getByTestId('b')).toHaveTextContent('first');
  });

  it('a view mounting after the first answer reads the cache and sends nothing', async () => {
    await open();
    render(<Probe name="late" />);
    await act(async () => {});
    expect(screen.getByTestId('late')).toHaveTextContent('/home/u/.local/share/com.trelvanis.ppk/maps');
    expect(calls('maps_state')).toHaveLength(1);
  });

  it('ends its progress subscription on unmount', async () => {
    shell.handlers.set('maps_state', () => state());
    const { unmount } = render(<Probe name="p" />);
    await act(async () => {});
    expect(shell.listeners.get('maps:progress')?.size).toBe(1);
    unmount();
    expect(shell.listeners.get('maps:progress')?.size).toBe(0);
  });
});
