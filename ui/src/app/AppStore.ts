// The page-wide store: what passes between the three screens. zustand keeps it
// outside React with selector subscriptions, so a screen redraws only for the
// fields it reads (the results table of a large mission does not redraw on
// every progress event) and tests can read and set it directly.
import { create } from 'zustand';
import type { MrkResult, PpkProgress, PpkResult } from '../lib/records';

export type View = 'import' | 'processing' | 'results';

export interface Files {
  roverObs: string | null;
  baseObs: string | null;
  navFiles: string[];
  mrkFile: string | null;
}

export interface AppState {
  view: View;
  files: Files;
  mrkResult: MrkResult | null;
  ppkResult: PpkResult | null;
  progress: PpkProgress | null;
  isProcessing: boolean;
  error: string | null;
}

export interface AppActions {
  setView: (view: View) => void;
  setFile: <K extends keyof Files>(key: K, value: Files[K]) => void;
  setMrkResult: (r: MrkResult | null) => void;
  setPpkResult: (r: PpkResult | null) => void;
  setProgress: (p: PpkProgress | null) => void;
  setIsProcessing: (flag: boolean) => void;
  setError: (text: string | null) => void;
  reset: () => void;
}

export type AppStore = AppState & AppActions;

function initialState(): AppState {
  return {
    view: 'import',
    files: { roverObs: null, baseObs: null, navFiles: [], mrkFile: null },
    mrkResult: null,
    ppkResult: null,
    progress: null,
    isProcessing: false,
    error: null,
  };
}

export const useAppStore = create<AppStore>()((set) => ({
  ...initialState(),
  setView: (view) => set({ view }),
  setFile: (key, value) => set((s) => ({ files: { ...s.files, [key]: value } })),
  setMrkResult: (mrkResult) => set({ mrkResult }),
  setPpkResult: (ppkResult) => set({ ppkResult }),
  setProgress: (progress) => set({ progress }),
  setIsProcessing: (isProcessing) => set({ isProcessing }),
  setError: (error) => set({ error }),
  reset: () => set(initialState()),
}));
