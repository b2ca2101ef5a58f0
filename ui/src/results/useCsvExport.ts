import { useState } from 'react';
import type { RunInputs } from '../kit/AppStore';
import { defaultCsvPath } from '../lib/paths';
import type { PpkResult } from '../shell/generated/records';
import { errorText, saveDialog } from '../shell';
import { exportCsv as exportCsvCommand } from '../shell/commands';

export interface CsvExportMessage {
  text: string;
  failed: boolean;
}

// Saving the run's positions as CSV: the save dialog, then the command; the
// message says how it ended (nothing when the dialog is cancelled).
export function useCsvExport(ppkResult: PpkResult | null, inputs: RunInputs | null) {
  const [message, setMessage] = useState<CsvExportMessage | null>(null);

  const exportCsv = async () => {
    if (ppkResult === null) return;
    setMessage(null);
    let path: string | null;
    try {
      path = await saveDialog({
        title: 'Сохранить CSV',
        filters: [{ name: 'CSV', extensions: ['csv'] }],
        defaultPath: defaultCsvPath(inputs?.request.mrk_file ?? null, inputs?.request.rover_obs ?? null),
      });
    } catch (e) {
      setMessage({ text: `Не удалось открыть диалог сохранения: ${errorText(e)}`, failed: true });
      return;
    }
    if (path === null) return;
    try {
      const answer = await exportCsvCommand({ path, positions: ppkResult.camera_positions });
      setMessage({ text: answer, failed: false });
    } catch (e) {
      setMessage({ text: `Ошибка: ${errorText(e)}`, failed: true });
    }
  };

  return { message, exportCsv };
}
