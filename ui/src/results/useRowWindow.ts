import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

// Rows of one fixed height let a long list draw only the rows near the view of
// its scrolling box, with spacers for the rest: a mission of 10,000 photos lays
// out as fast as one of 50.
const OVERSCAN = 20;
// Without a layout (before the first measure) this many rows are drawn.
const FIRST_WINDOW = 80;

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

// The stretch [start, end) of `count` rows of `rowHeight` px to draw in the
// body `body`, following the scroll of `box`, or without it of the nearest
// scrolling box around the body.
export function useRowWindow(
  body: RefObject<HTMLElement>,
  count: number,
  rowHeight: number,
  { hidden = false, box }: { hidden?: boolean; box?: RefObject<HTMLElement> } = {},
): { start: number; end: number; above: number; below: number } {
  const viewOf = (el: HTMLElement | null) => box?.current ?? scrollParent(el);
  const [range, setRange] = useState({ start: 0, end: FIRST_WINDOW });
  const measure = useRef<() => void>(() => {});
  measure.current = () => {
    const el = body.current;
    const view = viewOf(el);
    if (!el || !view || view.clientHeight === 0) return;
    const top = el.getBoundingClientRect().top - view.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / rowHeight) - OVERSCAN);
    const last = first + Math.ceil(view.clientHeight / rowHeight) + 2 * OVERSCAN;
    // A window that already covers the view stays: no second drawing for nothing.
    setRange((r) => (r.start <= first && r.end >= last ? r : { start: first, end: last }));
  };
  useLayoutEffect(() => measure.current(), [count, hidden]);
  useEffect(() => {
    const view = viewOf(body.current);
    if (!view) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure.current();
      });
    };
    view.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      view.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [body, box]);
  const start = Math.min(range.start, Math.max(0, count - 1));
  const end = Math.min(count, Math.max(range.end, start));
  // The heights of the spacers standing for the rows not drawn.
  return { start, end, above: start * rowHeight, below: (count - end) * rowHeight };
}
