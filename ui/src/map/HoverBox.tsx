import { hoverLeft, hoverLines } from '../lib/mapView';
import type { Hover } from './useHoverPick';

// The details of the point under the pointer, kept inside the map's width.
export function HoverBox({ hover, width }: { hover: Hover; width: number | null }) {
  return (
    <div className="map-hover" role="tooltip" style={{ left: hoverLeft(hover.x, width), top: hover.y + 14 }}>
      {hoverLines(hover.spot).map((line, k) => (
        <div key={k} className={k === 0 ? 'map-hover-title' : 'mono'}>
          {line}
        </div>
      ))}
    </div>
  );
}
