// Every back-end command the page calls, one function each, and the events it
// listens to. Names, argument keys and answer types come from the command
// table as the record-types tool prints it (generated/records.ts), so a name
// or a key that the back end does not have fails the type check.
import type { Commands, Events, ExportRequest, PpkRequest } from './generated/records';
import { invoke, listen } from './index';

// The page sends the files it holds as they are; one not chosen goes as null
// and the back end refuses the request with its argument error.
export type PpkRequestSent = Omit<PpkRequest, 'rover_obs' | 'base_obs' | 'mrk_file'> & {
  rover_obs: string | null;
  base_obs: string | null;
  mrk_file: string | null;
};

type Name = keyof Commands;
type Answer<C extends Name> = Commands[C]['answer'];
// What the page sends for an argument: the request as it holds it.
type Sent<A> = { [K in keyof A]: A[K] extends PpkRequest ? PpkRequestSent : A[K] };

// A command without arguments is called without an argument object.
type ArgsOf<C extends Name> = Commands[C]['args'] extends Record<string, never> ? [] : [Sent<Commands[C]['args']>];

function call<C extends Name>(name: C, ...args: ArgsOf<C>): Promise<Answer<C>> {
  return invoke<Answer<C>>(name, ...args);
}

export const runPpk = (request: PpkRequestSent) => call('run_ppk', { request });
export const validateFile = (path: string) => call('validate_file', { path });
export const parseMrk = (path: string) => call('parse_mrk', { path });

// Answers the text the page shows on success.
export const exportCsv = (request: ExportRequest) => call('export_csv', { request });

export const eulaState = () => call('eula_state');
export const eulaAccept = () => call('eula_accept');
export const legalNotices = () => call('legal_notices');

export const mapsState = () => call('maps_state');
export const mapsRemove = (id: string) => call('maps_remove', { id });
export const mapsCancel = (id: string) => call('maps_cancel', { id });
export const mapsDownload = (id: string) => call('maps_download', { id });
export const mapsRefreshCatalog = () => call('maps_refresh_catalog');
export const mapsCancelRefresh = () => call('maps_cancel_refresh');
export const mapsImport = (paths: string[]) => call('maps_import', { paths });

// Subscribes to one of the back end's events; answers the end of the subscription.
export function onEvent<E extends keyof Events>(name: E, handler: (payload: Events[E]) => void) {
  return listen<Events[E]>(name, handler);
}
