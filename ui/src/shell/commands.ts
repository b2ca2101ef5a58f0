// Every back-end command the page calls, one function each with its argument
// and answer types, so that a command's name and its record shapes are written
// once on this side.
import type {
  EulaState,
  ExportRequest,
  FileValidation,
  LegalNotices,
  MapsState,
  MrkResult,
  PpkRequest,
  PpkResult,
} from './generated/records';
import { invoke } from './index';

// The page sends the files it holds as they are; one not chosen goes as null
// and the back end refuses the request with its argument error.
export type PpkRequestSent = Omit<PpkRequest, 'rover_obs' | 'base_obs' | 'mrk_file'> & {
  rover_obs: string | null;
  base_obs: string | null;
  mrk_file: string | null;
};

export const runPpk = (request: PpkRequestSent) => invoke<PpkResult>('run_ppk', { request });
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
export const mapsCancelRefresh = () => invoke<null>('maps_cancel_refresh');
export const mapsImport = (paths: string[]) => invoke<MapsState>('maps_import', { paths });
