import { downloadShare, formatSize, type CatalogRegion } from '../lib/maps';
import type { MapsHandle } from './useMapsState';

export interface RegionRowProps {
  region: CatalogRegion;
  maps: MapsHandle;
  isInstalled: boolean;
}

export function RegionRow({ region, maps, isInstalled }: RegionRowProps) {
  const downloading = maps.state?.downloading.includes(region.id) ?? false;
  const p = maps.progress[region.id];
  const share = downloadShare(p);
  return (
    <li className="region-row" data-region={region.id}>
      <div className="region-main">
        <span className="region-name" title={region.name}>
          {region.name}
        </span>
        {downloading && (
          <div className="region-bar" role="progressbar" aria-valuenow={share} aria-valuemin={0} aria-valuemax={100}>
            <div className="region-bar-fill" style={{ width: `${share}%` }} />
          </div>
        )}
      </div>
      <span className="region-size mono">
        {downloading && p ? `${formatSize(p.received)} / ${formatSize(region.size)}` : formatSize(region.size)}
      </span>
      <span className="region-action">
        {downloading ? (
          <button type="button" className="link-button" onClick={() => maps.cancel(region.id)}>
            Остановить
          </button>
        ) : isInstalled ? (
          <>
            <span className="region-check">✓</span>
            <button type="button" className="link-button" onClick={() => void maps.remove(region.id)}>
              Удалить
            </button>
          </>
        ) : (
          <button type="button" className="link-button accent" onClick={() => void maps.download(region.id)}>
            Скачать
          </button>
        )}
      </span>
    </li>
  );
}
