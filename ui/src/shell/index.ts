// The page's only way to the back end: commands, events, dialogs and process
// control of the shell's JS module. Components and hooks import from here, so
// tests replace this one module.
import * as shell from 'trelvanis-shell';
import type { DialogFilter } from 'trelvanis-shell';

export type { DialogFilter };

// A failed command answers its message text; anything else is turned into text
// so that the page can always show what it got.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return shell.invoke<T>(command, args ?? {});
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return shell.listen<T>(event, (e) => handler(e.payload));
}

// Paths chosen in the open dialog: one path, several, or null when cancelled.
export function openDialog(options: {
  title: string;
  filters: DialogFilter[];
  multiple: boolean;
}): Promise<string | string[] | null> {
  return shell.dialog.open(options);
}

export function saveDialog(options: {
  title: string;
  filters: DialogFilter[];
  defaultPath: string;
}): Promise<string | null> {
  return shell.dialog.save(options);
}

export function exitProgram(code: number): Promise<void> {
  return shell.process.exit(code);
}

export function relaunchProgram(): Promise<void> {
  return shell.process.relaunch();
}

export const updater = shell.updater;
