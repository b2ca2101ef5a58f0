// The version of the program that runs the page, which the program puts into
// the shell's interface; null outside the program (tests, the dev server).
import { programVersion as fromShell } from 'trelvanis-shell';

export function programVersion(): string | null {
  return fromShell();
}
