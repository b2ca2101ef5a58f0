// The map server's folder: <out>/maps holds the region archives and the
// catalogue "regions.json" that a static HTTP server serves as they are.
import fs from 'node:fs';
import path from 'node:path';

// Runs body(maps) with a fresh, empty maps folder beside `out` (same file
// system, so that its files move by renaming) and, once body has made every
// file, moves them into <out>/maps, the catalogue last, so that it never
// names an archive of the new build that is not yet in place. Until then
// <out> is not touched: a failing build leaves a served folder byte for
// byte as it was, and files of <out> that the build does not make stay.
export async function replaceServerFiles(out, body) {
  const parent = path.dirname(out);
  fs.mkdirSync(parent, { recursive: true });
  const fresh = fs.mkdtempSync(path.join(parent, `.${path.basename(out)}.new-`));
  try {
    const maps = path.join(fresh, 'maps');
    fs.mkdirSync(maps);
    const result = await body(maps);
    const target = path.join(out, 'maps');
    fs.mkdirSync(target, { recursive: true });
    const last = (name) => (name === 'regions.json' ? 1 : 0);
    for (const name of fs.readdirSync(maps).sort((a, b) => last(a) - last(b))) {
      fs.renameSync(path.join(maps, name), path.join(target, name));
    }
    return result;
  } finally {
    fs.rmSync(fresh, { recursive: true, force: true });
  }
}
