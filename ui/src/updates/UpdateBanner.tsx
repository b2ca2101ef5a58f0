// Stand-in of the update banner until the updater is built: it shows nothing.
import type { UpdaterStage } from './useUpdater';

export interface UpdateBannerProps {
  stage: UpdaterStage;
  version: string | null;
  notes: string | null;
  progress: number | null;
  error: string | null;
  busyWithWork: boolean;
  onInstall: () => void;
  onRestart: () => void;
  onDismiss: () => void;
}

export function UpdateBanner(_props: UpdateBannerProps) {
  return null;
}
