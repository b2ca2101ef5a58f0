// One shared copy of the back end's maps state for every view that shows it,
// the maps commands, and the progress of downloads.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../shell';
import {
  mapsCancel,
  mapsCancelRefresh,
  mapsDownload,
  mapsImport,
  mapsRefreshCatalog,
  mapsRemove,
  mapsState,
  onEvent,
} from '../shell/commands';
import type { MapsState, Progress } from '../lib/maps';

type Subscriber = (state: MapsState) => void;

// Filled by the first answer and never emptied again; every state-returning
// maps command replaces it.
export const mapsStateCache: { state: MapsState | null; subscribers: Set<Subscriber> } = {
  state: null,
  subscribers: new Set(),
};

export function publishMapsState(state: MapsState): void {
  mapsStateCache.state = state;
  for (const s of [...mapsStateCache.subscribers]) s(state);
}

// Runs a state-returning maps command: its answer goes to every view; a
// failure goes to onError unchanged and the state is read again, so that the
// views agree with the back end (a refused download no longer shows).
export async function runMapsCommand(
  command: () => Promise<MapsState>,
  onError: (text: string | null) => void,
): Promise<boolean> {
  onError(null);
  try {
    publishMapsState(await command());
    return true;
  } catch (e) {
    onError(errorText(e));
    try {
      publishMapsState(await mapsState());
    } catch {
      // the failure above is what the user sees
    }
    return false;
  }
}

export interface MapsHandle {
  state: MapsState | null;
  progress: Record<string, Progress>;
  error: string | null;
  clearError: () => void;
  refreshCatalog: () => Promise<boolean>;
  // Stops a running refresh, which then fails with the back end's stop text.
  cancelRefresh: () => void;
  download: (id: string) => Promise<void>;
  cancel: (id: string) => void;
  importFiles: (paths: string[]) => Promise<boolean>;
  remove: (id: string) => Promise<boolean>;
}

export function useMapsState(): MapsHandle {
  const [state, setState] = useState<MapsState | null>(mapsStateCache.state);
  const [progress, setProgress] = useState<Record<string, Progress>>({});
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const subscriber: Subscriber = (s) => setState(s);
    mapsStateCache.subscribers.add(subscriber);
    if (mapsStateCache.state) setState(mapsStateCache.state);
    else mapsState().then(publishMapsState, (e) => setError(errorText(e)));
    let ended = false;
    let unlisten: (() => void) | null = null;
    onEvent('maps:progress', (p) => setProgress((table) => ({ ...table, [p.id]: p }))).then(
      (u) => {
        if (ended) u();
        else unlisten = u;
      },
      () => {},
    );
    return () => {
      mapsStateCache.subscribers.delete(subscriber);
      ended = true;
      unlisten?.();
    };
  }, []);

  const clearError = useCallback(() => setError(null), []);
  const refreshCatalog = useCallback(() => runMapsCommand(mapsRefreshCatalog, setError), []);
  const importFiles = useCallback((paths: string[]) => runMapsCommand(() => mapsImport(paths), setError), []);
  const remove = useCallback((id: string) => runMapsCommand(() => mapsRemove(id), setError), []);
  const cancel = useCallback((id: string) => {
    mapsCancel(id).catch(() => {});
  }, []);
  const cancelRefresh = useCallback(() => {
    mapsCancelRefresh().catch(() => {});
  }, []);
  const download = useCallback(async (id: string) => {
    // Every view shows the download at once, before its first progress event.
    const now = mapsStateCache.state;
    if (now) publishMapsState({ ...now, downloading: [...now.downloading, id] });
    await runMapsCommand(() => mapsDownload(id), setError);
    setProgress(({ [id]: _, ...rest }) => rest);
  }, []);

  return {
    state,
    progress,
    error,
    clearError,
    refreshCatalog,
    cancelRefresh,
    download,
    cancel,
    importFiles,
    remove,
  };
}
