// What the build scripts share on their command line: paths taken from where
// the command was run (tilemaker and osmium run inside the work folder), and
// faults of the inputs reported as one line naming them, without a trace.
import fs from 'node:fs';
import path from 'node:path';

export class BuildError extends Error {}

// The options that name files or folders, made absolute.
export function absolutePaths(options, keys) {
  for (const k of keys) if (options[k] !== undefined) options[k] = path.resolve(options[k]);
  return options;
}

export function required(options, keys) {
  const missing = keys.filter((k) => !options[k]);
  if (missing.length) throw new BuildError(`${missing.map((k) => `--${k}`).join(', ')} required`);
}

// --bounds W,S,E,N in degrees.
export function parseBounds(text) {
  const b = text.split(',').map(Number);
  if (b.length !== 4 || !b.every(Number.isFinite) || b[0] >= b[2] || b[1] >= b[3]) {
    throw new BuildError(`--bounds ${text}: not west,south,east,north in degrees`);
  }
  return b;
}

// Runs body(folder) in a fresh folder of the tool's own inside `work` and
// removes that folder afterwards, on every path: --work may be a folder that
// holds the user's own files (".", /var/tmp), which are never touched.
export async function inOwnFolder(work, tool, body) {
  fs.mkdirSync(work, { recursive: true });
  const own = fs.mkdtempSync(path.join(work, `${tool}-`));
  try {
    return await body(own);
  } finally {
    fs.rmSync(own, { recursive: true, force: true });
  }
}

// Runs the script's body; a BuildError ends it with its message and status 1.
export async function main(script, body) {
  try {
    await body();
  } catch (e) {
    if (!(e instanceof BuildError) && e?.code !== 'ERR_PARSE_ARGS_UNKNOWN_OPTION') throw e;
    console.error(`${script}: ${e.message}`);
    process.exit(1);
  }
}
