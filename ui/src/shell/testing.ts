// A stand-in for the shell module in component tests: commands answer from a
// table of handlers, dialogs from a queue, events are sent by the test.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  commands: Map<string, Handler>;
  calls: { command: string; args: Record<string, unknown> }[];
  dialogAnswers: (string | string[] | null | Error)[];
  dialogCalls: { kind: 'open' | 'save'; options: unknown }[];
  listeners: Map<string, Set<(payload: unknown) => void>>;
  emit: (event: string, payload: unknown) => void;
  exitCodes: number[];
}

export function makeFakeShell(): FakeShell {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  return {
    commands: new Map(),
    calls: [],
    dialogAnswers: [],
    dialogCalls: [],
    listeners,
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
    exitCodes: [],
  };
}

export const fake: { shell: FakeShell } = { shell: makeFakeShell() };

export function shellModule() {
  return {
    errorText: (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)),
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      const s = fake.shell;
      s.calls.push({ command, args: args ?? {} });
      const h = s.commands.get(command);
      if (!h) throw `unknown command ${command}`;
      return h(args ?? {});
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const set = fake.shell.listeners.get(event) ?? new Set();
      set.add(handler);
      fake.shell.listeners.set(event, set);
      return () => set.delete(handler);
    }),
    openDialog: vi.fn(async (options: unknown) => {
      fake.shell.dialogCalls.push({ kind: 'open', options });
      const a = fake.shell.dialogAnswers.shift();
      if (a instanceof Error) throw a;
      return a ?? null;
    }),
    saveDialog: vi.fn(async (options: unknown) => {
      fake.shell.dialogCalls.push({ kind: 'save', options });
      const a = fake.shell.dialogAnswers.shift();
      if (a instanceof Error) throw a;
      return a ?? null;
    }),
    exitProgram: vi.fn(async (code: number) => {
      fake.shell.exitCodes.push(code);
    }),
    relaunchProgram: vi.fn(async () => {}),
    updater: { check: vi.fn(), downloadAndInstall: vi.fn(), cancel: vi.fn(async () => {}) },
  };
}
