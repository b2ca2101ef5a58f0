import { useEffect, useState } from 'react';
import type { LegalNotices } from '../shell/generated/records';
import { legalNotices } from '../shell/commands';

// The About box's texts, read once it opens; null until they come (a failed
// read leaves the tabs empty).
export function useLegalNotices(): LegalNotices | null {
  const [notices, setNotices] = useState<LegalNotices | null>(null);
  useEffect(() => {
    let live = true;
    legalNotices().then(
      (n) => live && setNotices(n),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return notices;
}
