// The scale benchmark of the region build: synthetic extracts at growing
// size factors (bench/synthetic.mjs), each built as an organisation builds
// its server (one tiling pass into the country archive, then every row cut
// from it), with per million objects the wall and processor time, the peak
// memory of the largest process (resident in all, and of it the anonymous
// memory sampled every 0.1 s: the rest are the store's mapped file pages,
// which the system can drop), the peak temporary disk and the archives'
// size, and a projection for a country extract of 500 million objects. It
// prints figures and judges none; the cut is set against copying the country
// archive's bytes in the same run.
//
//   node bench/scale.mjs --cutter TILES_CUT --catalog-tool MAPS_CATALOG_TOOL --work DIR
//        [--factors 1,4,16] [--threads N]
//
// Everything it makes lives in a folder of its own inside DIR, removed at the end.
//
// TRELVANIS_BENCH_SHORT=1: one small extract (factor 0.25).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { writeSyntheticExtract, syntheticRows } from './synthetic.mjs';
import { absolutePaths, inOwnFolder, main, required } from '../src/cli.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const tools = path.join(here, '..');
const COUNTRY_OBJECTS = 500e6;
const MiB = 1048576;

// Bytes the folder takes on disk (allocated blocks: tilemaker's store files are sparse).
function diskUse(dir) {
  let total = 0;
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return 0;
  }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    try {
      if (e.isDirectory()) total += diskUse(p);
      else total += fs.statSync(p).blocks * 512;
    } catch {
      // Removed meanwhile.
    }
  }
  return total;
}

// The largest anonymous memory (not the store's file pages that tilemaker
// maps) of the process and its descendants now.
function anonymousPeak(root) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  let most = 0;
  for (const pid of parent.keys()) {
    let p = pid;
    while (p > 1 && p !== root) p = parent.get(p) ?? 0;
    if (p !== root) continue;
    try {
      const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/RssAnon:\s+(\d+) kB/);
      if (m) most = Math.max(most, Number(m[1]) * 1024);
    } catch {
      // Gone meanwhile.
    }
  }
  return most;
}

// Runs a command under GNU time, watching the folder's disk use meanwhile:
// wall and processor seconds, the largest process's peak memory (of the
// command and everything it waited for), the folder's peak bytes.
function measured(cmd, args, watch) {
  return new Promise((resolve, reject) => {
    const timeFile = path.join(watch, '..', `time-${process.pid}.txt`);
    const started = process.hrtime.bigint();
    const child = spawn('/usr/bin/time', ['-o', timeFile, '-f', '%U %S %M', cmd, ...args], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    let disk = 0,
      anonymous = 0;
    const poll = setInterval(() => {
      disk = Math.max(disk, diskUse(watch));
      anonymous = Math.max(anonymous, anonymousPeak(child.pid));
    }, 100);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearInterval(poll);
      disk = Math.max(disk, diskUse(watch));
      const wall = Number(process.hrtime.bigint() - started) / 1e9;
      if (code !== 0) {
        reject(new Error(`${path.basename(cmd)} ${args[0]} failed (${code})`));
        return;
      }
      const [user, sys, kib] = fs.readFileSync(timeFile, 'utf8').trim().split('\n').pop().split(' ').map(Number);
      fs.rmSync(timeFile);
      resolve({ wall, cpu: user + sys, memory: kib * 1024, anonymous, disk });
    });
  });
}

// Reading and writing every byte of a file in 1 MiB pieces: what cutting the
// archive at least costs.
function copySeconds(from, to) {
  const started = process.hrtime.bigint();
  const buf = Buffer.alloc(MiB);
  const src = fs.openSync(from, 'r'),
    dst = fs.openSync(to, 'w');
  for (let n; (n = fs.readSync(src, buf, 0, buf.length, null)) > 0;) fs.writeSync(dst, buf, 0, n);
  fs.closeSync(src);
  fs.closeSync(dst);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  fs.rmSync(to);
  return seconds;
}

const folderBytes = (dir) =>
  fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.pmtiles'))
    .reduce((n, f) => n + fs.statSync(path.join(dir, f)).size, 0);

async function runFactor(factor, opt, own) {
  const dir = path.join(own, `x${factor}`);
  const work = path.join(dir, 'work'),
    out = path.join(dir, 'server');
  fs.mkdirSync(work, { recursive: true });
  const pbf = path.join(dir, 'synthetic.osm.pbf');
  const { box, objects } = writeSyntheticExtract(factor, pbf);
  const rowsFile = path.join(dir, 'rows.json');
  fs.writeFileSync(rowsFile, JSON.stringify(syntheticRows(box)));
  const country = path.join(work, 'country.mbtiles');
  const threads = opt.threads ? ['--threads', opt.threads] : [];
  // The tiling pass, as build-regions --extract runs it, kept apart so that
  // the cut can be set against a copy of its archive.
  const tiling = await measured(
    process.execPath,
    [
      path.join(here, 'tile-once.mjs'),
      '--pbf',
      pbf,
      '--output',
      country,
      '--work',
      path.join(work, 'tiling'),
      ...threads,
    ],
    work,
  );
  const cut = await measured(
    process.execPath,
    [
      path.join(tools, 'build-regions.mjs'),
      '--archive',
      country,
      '--rows',
      rowsFile,
      '--cutter',
      opt.cutter,
      '--catalog-tool',
      opt['catalog-tool'],
      '--work',
      path.join(work, 'cut'),
      '--out',
      out,
    ],
    work,
  );
  const countryBytes = fs.statSync(country).size;
  const copy = copySeconds(country, path.join(dir, 'copy.mbtiles'));
  const archives = folderBytes(path.join(out, 'maps'));
  fs.rmSync(dir, { recursive: true, force: true });
  return {
    factor,
    objects,
    wall: tiling.wall + cut.wall,
    cpu: tiling.cpu + cut.cpu,
    memory: Math.max(tiling.memory, cut.memory),
    anonymous: Math.max(tiling.anonymous, cut.anonymous),
    disk: Math.max(tiling.disk, cut.disk),
    archives,
    countryBytes,
    cutWall: cut.wall,
    copy,
  };
}

await main('scale', async () => {
  const { values: opt } = parseArgs({
    options: {
      cutter: { type: 'string' },
      'catalog-tool': { type: 'string' },
      work: { type: 'string' },
      factors: { type: 'string' },
      threads: { type: 'string' },
    },
  });
  required(opt, ['cutter', 'catalog-tool', 'work']);
  absolutePaths(opt, ['cutter', 'catalog-tool', 'work']);
  const factors = (process.env.TRELVANIS_BENCH_SHORT ? '0.25' : (opt.factors ?? '1,4,16')).split(',').map(Number);
  const results = [];
  await inOwnFolder(opt.work, 'scale', async (own) => {
    for (const f of factors) {
      results.push(await runFactor(f, opt, own));
      const r = results.at(-1);
      console.log(`x${f}: ${r.objects} objects, ${r.wall.toFixed(1)} s, ${(r.memory / MiB).toFixed(0)} MiB`);
    }
  });
  const perM = (r, v) => (v * 1e6) / r.objects;
  const line = (cells) => `| ${cells.join(' | ')} |`;
  console.log('');
  console.log(
    line([
      'factor',
      'objects',
      'wall s/M',
      'cpu s/M',
      'peak memory MiB',
      'of it anonymous MiB',
      'temp disk MiB/M',
      'region archives MiB/M',
      'country archive MiB/M',
      'temp / archives',
      'cut s',
      'copy s',
      'cut / copy',
    ]),
  );
  console.log(line(Array(13).fill('---')));
  for (const r of results) {
    console.log(
      line([
        `${r.factor}x`,
        r.objects,
        perM(r, r.wall).toFixed(1),
        perM(r, r.cpu).toFixed(1),
        (r.memory / MiB).toFixed(0),
        (r.anonymous / MiB).toFixed(0),
        (perM(r, r.disk) / MiB).toFixed(1),
        (perM(r, r.archives) / MiB).toFixed(1),
        (perM(r, r.countryBytes) / MiB).toFixed(1),
        (r.disk / r.archives).toFixed(2),
        r.cutWall.toFixed(2),
        r.copy.toFixed(3),
        (r.cutWall / r.copy).toFixed(1),
      ]),
    );
  }
  const first = results[0],
    last = results.at(-1);
  if (results.length > 1) {
    console.log(
      `\ncost per object, ${last.factor}x against ${first.factor}x: wall ${(perM(last, last.wall) / perM(first, first.wall)).toFixed(2)}, ` +
        `cpu ${(perM(last, last.cpu) / perM(first, first.cpu)).toFixed(2)}`,
    );
  }
  // Time, disk and archives grow with the objects; memory is projected along
  // the line through the two largest runs.
  const prev = results.length > 1 ? results.at(-2) : { objects: 0, memory: 0, anonymous: 0 };
  const along = (key) =>
    last[key] + ((last[key] - prev[key]) / (last.objects - prev.objects)) * (COUNTRY_OBJECTS - last.objects);
  const scale = COUNTRY_OBJECTS / last.objects;
  console.log(
    `projection for ${COUNTRY_OBJECTS / 1e6} million objects (from ${last.factor}x): ` +
      `wall ${((last.wall * scale) / 3600).toFixed(1)} h, cpu ${((last.cpu * scale) / 3600).toFixed(1)} h, ` +
      `peak memory ${(along('memory') / MiB / 1024).toFixed(1)} GiB (anonymous ${(along('anonymous') / MiB / 1024).toFixed(1)} GiB), temp disk ${((last.disk * scale) / MiB / 1024).toFixed(1)} GiB, ` +
      `region archives ${((last.archives * scale) / MiB / 1024).toFixed(1)} GiB, country archive ${((last.countryBytes * scale) / MiB / 1024).toFixed(1)} GiB`,
  );
});
