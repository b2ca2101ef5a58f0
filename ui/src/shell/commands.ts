// Every back-end command the page calls, one function each with its argument
// and answer types, so that a command's name and its record shapes are written
// once on this side.
import type { MapsState } from '../lib/maps';
import type {
  EulaState,
  ExportRequest,
  FileValidation,
  LegalNotices,
  MrkResult,
  PpkRequest,
  PpkResult,
} from '../lib/records';
import { invoke } from './index';

export const runPpk = (request: PpkRequest) => invoke<PpkResult>('run_ppk', { request });
export const validateFile = (path: string) => invoke<FileValidation>('validate_file', { path });
export const parseMrk = (path: string) => invoke<MrkResult>('parse_mrk', { path });

// Answers the text the page shows on success.
export const exportCsv = (request: ExportRequest) => invoke<string>('export_csv', { request });

export const eulaState = () => invoke<EulaState>('eula_state');
export const eulaAccept = () => invoke<null>('eula_accept');
export const legalNotices = () => invoke<LegalNotices>('legal_notices');

export const mapsState = () => invoke<MapsState>('maps_state');
export const mapsRemove = (id: string) => invoke<MapsState>('maps_remove', { id });
export const mapsCancel = (id: string) => invoke<null>('maps_cancel', { id });
export const mapsDownload = (id: string) => invoke<MapsState>('maps_download', { id });
export const mapsRefreshCatalog = () => invoke<MapsState>('maps_refresh_catalog');
export const mapsImport = (paths: string[]) => invoke<MapsState>('maps_import', { paths });
