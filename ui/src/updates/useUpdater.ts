// Stand-in of the update hook until the updater is built: it holds the state
// the frame reads and does nothing on its actions.
import { useState } from 'react';

export type UpdaterStage = 'idle' | 'checking' | 'uptodate' | 'available' | 'downloading' | 'ready' | 'failed';

export interface UpdaterState {
  stage: UpdaterStage;
  version: string | null;
  notes: string | null;
  progress: number | null;
  error: string | null;
}

export interface Updater extends UpdaterState {
  check: () => void;
  install: () => void;
  restart: () => void;
  dismiss: () => void;
}

export function useUpdater(): Updater {
  const [state] = useState<UpdaterState>({ stage: 'idle', version: null, notes: null, progress: null, error: null });
  const none = () => {};
  return { ...state, check: none, install: none, restart: none, dismiss: none };
}
