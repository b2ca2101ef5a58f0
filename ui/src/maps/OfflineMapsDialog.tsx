import { useState } from 'react';
import { openDialog } from '../shell';
import { dialogLists, formatSize } from '../lib/maps';
import { RegionRow } from './RegionRow';
import { useMapsState } from './useMapsState';
import './maps.css';

export interface OfflineMapsDialogProps {
  onClose: () => void;
}

export function OfflineMapsDialog({ onClose }: OfflineMapsDialogProps) {
  const maps = useMapsState();
  const [search, setSearch] = useState('');
  const [opened, setOpened] = useState<ReadonlyMap<string, boolean>>(new Map());
  // What the two tool buttons wait for: an import or a catalogue refresh.
  const [busy, setBusy] = useState<'import' | 'refresh' | null>(null);
  const { groups, others, total } = dialogLists(maps.state, search, opened);
  const installedIds = new Set((maps.state?.installed ?? []).map((r) => r.id));

  const installFromFiles = async () => {
    let chosen: string | string[] | null = null;
    try {
      chosen = await openDialog({
        title: 'Карты для установки',
        multiple: true,
        filters: [{ name: 'Карты PMTiles', extensions: ['pmtiles'] }],
      });
    } catch {
      return;
    }
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length === 0) return;
    setBusy('import');
    await maps.importFiles(paths);
    setBusy(null);
  };

  const refresh = async () => {
    setBusy('refresh');
    await maps.refreshCatalog();
    setBusy(null);
  };

  return (
    <div
      className="maps-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="maps-dialog" role="dialog" aria-modal="true" aria-labelledby="maps-dialog-title">
        <div className="maps-head">
          <div>
            <h2 id="maps-dialog-title" className="maps-title">
              Офлайн-карты
            </h2>
            <p className="maps-intro">
              Обзорная карта России и СНГ встроена в программу. Подробная карта — дороги, здания, реки — ставится по
              субъектам: скачайте с сервера Trelvanis или установите файлы с флешки.
            </p>
          </div>
          <button type="button" className="maps-close" aria-label="Закрыть" onClick={onClose}>
            ✕
          </button>
        </div>

        <div className="maps-tools">
          <input
            type="search"
            className="field maps-search"
            placeholder="Найти субъект"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <button
            type="button"
            className="outline-button"
            disabled={busy !== null}
            onClick={() => void installFromFiles()}
          >
            Установить из файлов…
          </button>
          {busy === 'refresh' ? (
            <button
              type="button"
              className="outline-button"
              title="Прервать получение перечня карт"
              onClick={maps.cancelRefresh}
            >
              Остановить
            </button>
          ) : (
            <button
              type="button"
              className="outline-button"
              disabled={busy !== null}
              title="Получить свежий перечень карт с сервера"
              onClick={() => void refresh()}
            >
              Обновить перечень
            </button>
          )}
        </div>

        {maps.error !== null && (
          <div className="maps-error" role="alert">
            <span className="maps-error-text">{maps.error}</span>
            <button type="button" className="maps-error-close" onClick={maps.clearError}>
              ✕
            </button>
          </div>
        )}

        <div className="maps-list">
          {groups.length === 0 && (
            <p className="maps-empty">
              {search !== '' ? 'Ничего не найдено.' : 'Перечень карт пуст — нажмите «Обновить перечень».'}
            </p>
          )}
          {groups.map((g) => (
            <section key={g.district} className="maps-group">
              <button
                type="button"
                className="maps-group-head"
                aria-expanded={g.open}
                onClick={() => setOpened((t) => new Map(t).set(g.district, !g.open))}
              >
                <span>
                  {g.open ? '▾' : '▸'} {g.district} федеральный округ
                </span>
                <span className="maps-group-count">
                  {g.installed > 0 ? `установлено ${g.installed} из ${g.regions.length}` : `${g.regions.length}`}
                </span>
              </button>
              {g.open && (
                <ul className="maps-rows">
                  {g.regions.map((r) => (
                    <RegionRow key={r.id} region={r} maps={maps} isInstalled={installedIds.has(r.id)} />
                  ))}
                </ul>
              )}
            </section>
          ))}
          {others.length > 0 && (
            <section className="maps-group">
              <div className="maps-group-head static">Другие карты</div>
              <ul className="maps-rows">
                {others.map((r) => (
                  <li key={r.id} className="region-row" data-region={r.id}>
                    <span className="region-main region-name mono">{r.id}</span>
                    <span className="region-size mono">{formatSize(r.size)}</span>
                    <span className="region-action">
                      <button type="button" className="link-button" onClick={() => void maps.remove(r.id)}>
                        Удалить
                      </button>
                    </span>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>

        <div className="maps-foot">
          <span className="maps-folder" title={maps.state?.folder ?? ''}>
            Папка карт: <span className="mono">{maps.state?.folder ?? ''}</span>
          </span>
          <span className="maps-total">Установлено: {formatSize(total)} · © участники OpenStreetMap</span>
        </div>
      </div>
    </div>
  );
}
