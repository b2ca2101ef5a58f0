import { useAppStore } from '../kit/AppStore';
import type { BaseStation, FilterType, FrequencyMode, GlonassAr, SystemLetter } from '../shell/generated/records';
import { errorText } from '../shell';
import { onEvent, runPpk, type PpkRequestSent } from '../shell/commands';

export interface JobSettings {
  elevation_mask: number;
  frequency_mode: FrequencyMode;
  filter_type: FilterType;
  satellite_systems: SystemLetter[];
  glonass_ar: GlonassAr;
}

// One processing run through the store. It goes on when the screen that
// started it is left: the result still opens the results screen and a failure
// still reaches the error banner. Answers the failed stage, or null on success.
export async function runJob(settings: JobSettings, base: BaseStation | null): Promise<string | null> {
  const store = useAppStore.getState();
  store.setIsProcessing(true);
  store.setError(null);
  store.setProgress({ stage: 'start', percent: 0, message: 'Запуск...' });
  let lastStage = 'start';
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await onEvent('ppk:progress', (p) => {
      lastStage = p.stage;
      useAppStore.getState().setProgress(p);
    });
    const { files, mrkResult } = useAppStore.getState();
    const request: PpkRequestSent = {
      rover_obs: files.roverObs,
      base_obs: files.baseObs,
      nav_files: files.navFiles,
      mrk_file: files.mrkFile,
      elevation_mask: settings.elevation_mask,
      frequency_mode: settings.frequency_mode,
      filter_type: settings.filter_type,
      satellite_systems: settings.satellite_systems,
      glonass_ar: settings.glonass_ar,
      base_station: base,
    };
    // Taken now: another event file chosen during the run must not pair its
    // marks with this run's positions.
    const inputs = { request, mrkResult };
    const result = await runPpk(request);
    const s = useAppStore.getState();
    s.setPpkResult(result, inputs);
    s.setProgress(null);
    s.setView('results');
    return null;
  } catch (e) {
    const s = useAppStore.getState();
    s.setProgress(null);
    s.setError(errorText(e));
    return lastStage;
  } finally {
    if (unlisten) unlisten();
    useAppStore.getState().setIsProcessing(false);
  }
}
