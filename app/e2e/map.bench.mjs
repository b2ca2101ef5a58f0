// Benchmark (not a test) of the map tab in the real program with 10,000 PPK
// points (the Fujisawa flight with an event file of 10,000 marks):
//  1. the time from choosing "Карта" to the map's first "idle", median of
//     20 visits of the tab, each followed by a switch back to the table;
//  2. the memory of the program's processes (resident, summed, and the page's
//     own process) after the first and after the last of those visits, with
//     their ratio;
//  3. the pmt tile rate: the tiles that a pan across zoom 5 to 8 makes the map
//     ask for, requested again through the bridge as the map requests them
//     (XHR, many at once), beside the same tiles read straight from their
//     archives by our PMTiles reader in C++ (tile-read-bench), as a ratio.
// Run: bash app/e2e/run-e2e.sh <build dir> <shared data dir> map.bench.mjs
// With TRELVANIS_BENCH_SHORT=1 every part runs once (two visits), so that CI
// sees the benchmark run; its figures mean nothing then.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const build = process.env.TRELVANIS_E2E_BUILD;
const shared = process.env.TRELVANIS_E2E_SHARED;
import { finish } from './harness.mjs';
import { press, queueAnswer, waitText } from './page-driver.mjs';
import {
  acceptAgreement,
  buildRegionServer,
  jumpAndSettle,
  mapsProgram,
  openMapTab,
  runFlight,
  startProgram,
  writeMrk,
} from './map-driver.mjs';

const SHORT = !!process.env.TRELVANIS_BENCH_SHORT;
const COUNT = 10000;
const VISITS = SHORT ? 2 : 20;
const ROUNDS = SHORT ? 1 : 5;
const REGION = 'kaliningrad';
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'map-bench-'));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Milliseconds from the press of the tab to the first "idle" of its map.
function timeToIdle(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        window.__map = undefined;
        const tab = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Карта');
        const t0 = performance.now();
        tab.click();
        const wait = () => {
          if (!window.__map) {
            requestAnimationFrame(wait);
            return;
          }
          window.__map.once('idle', () => resolve(performance.now() - t0));
        };
        wait();
      }),
  );
}

// The program's process and every process below it (the web engine's), each
// with its parent.
function processTree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const tree = new Map([[root, 0]]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!tree.has(pid) && tree.has(parent)) {
        tree.set(pid, parent);
        grew = true;
      }
    }
  }
  return tree;
}

const readProc = (pid, file) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};
const residentMiB = (pid) => {
  const m = /^VmRSS:\s+(\d+) kB/m.exec(readProc(pid, 'status'));
  return m ? Number(m[1]) / 1024 : 0;
};

// Resident MiB of the whole program and of its page's process: the web
// engine forks its renderers from its zygote, so they keep the zygote's
// command line and have a zygote as their parent.
function programMemory(root) {
  let total = 0;
  let page = 0;
  const zygote = (pid) => readProc(pid, 'cmdline').includes('--type=zygote');
  for (const [pid, parent] of processTree(root)) {
    const mib = residentMiB(pid);
    total += mib;
    if (parent !== 0 && zygote(pid) && zygote(parent)) page += mib;
  }
  return { total, page };
}

// The pmt requests of the page while `body` runs, by URL.
async function recordTiles(page, body) {
  const cdp = await page.target().createCDPSession();
  await cdp.send('Network.enable');
  const urls = new Set();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.request.url.startsWith('pmt://')) urls.add(e.request.url);
  });
  await body();
  await cdp.send('Network.disable');
  return [...urls];
}

// Tiles per second for the whole list through the bridge, `parallel` at once.
function bridgeRate(page, urls, parallel) {
  return page.evaluate(
    (list, n) =>
      new Promise((resolve) => {
        let next = 0;
        let done = 0;
        let bytes = 0;
        const t0 = performance.now();
        const one = () => {
          if (next >= list.length) return;
          const r = new XMLHttpRequest();
          r.open('GET', list[next++]);
          r.responseType = 'arraybuffer';
          r.onloadend = () => {
            bytes += r.response ? r.response.byteLength : 0;
            done += 1;
            if (done === list.length) resolve({ seconds: (performance.now() - t0) / 1000, bytes });
            else one();
          };
          r.send();
        };
        for (let i = 0; i < n; i += 1) one();
      }),
    urls,
    parallel,
  );
}

async function main() {
  const mrkFile = path.join(work, 'Timestamp.MRK');
  writeMrk(mrkFile, {
    week: 2176,
    first: 282600.5,
    step: 358 / COUNT,
    count: COUNT,
    lat: 35.342058,
    lon: 139.521986,
    height: 84.7,
  });
  const { regionFile } = buildRegionServer(build, shared, work, REGION);

  const { child, page } = await startProgram(mapsProgram(build));
  await acceptAgreement(page);
  const result = await runFlight(page, shared, mrkFile, COUNT, 240000);
  console.log(`positions on the map: ${result.camera_positions.length}`);

  await page.evaluate(() => {
    window.__TRELVANIS_EXPOSE_MAP__ = true;
  });
  // Every visit: "Карта", its map idle, back to "Таблица". The memory is
  // taken back on the table after the first visit and after the last, once
  // the page has had a moment to settle.
  const settled = async () => {
    await new Promise((r) => setTimeout(r, 3000));
    return programMemory(child.pid);
  };
  const idle = [];
  let first = null;
  for (let i = 0; i < VISITS; i += 1) {
    idle.push(await timeToIdle(page));
    await press(page, 'Таблица');
    if (i === 0) first = await settled();
  }
  const last = await settled();
  console.log(
    `"Карта" to first idle, ${COUNT} points: median ${median(idle).toFixed(0)} ms over ${VISITS} visits (first ${idle[0].toFixed(0)}, last ${idle.at(-1).toFixed(0)})`,
  );
  const mib = (m) => `${m.total.toFixed(0)} MiB (page ${m.page.toFixed(0)} MiB)`;
  console.log(`program memory after visit 1 of the map: ${mib(first)}`);
  console.log(`program memory after visit ${VISITS}: ${mib(last)}`);
  console.log(
    `ratio visit ${VISITS} / visit 1: ${(last.total / first.total).toFixed(3)} (page ${(last.page / first.page).toFixed(3)})`,
  );
  // The map library keeps one worker for the page's life, and an idle worker
  // collects nothing by itself (the view asks it to after each removal): its
  // heap, and the program after one more collection there, show how much of
  // the figures above is garbage left in it.
  for (const worker of page.workers()) {
    const used = async () => (await worker.client.send('Runtime.getHeapUsage')).usedSize / 1048576;
    const before = await used();
    await worker.client.send('HeapProfiler.enable');
    await worker.client.send('HeapProfiler.collectGarbage');
    console.log(
      `map worker heap: ${before.toFixed(0)} MiB, ${(await used()).toFixed(0)} MiB after a collection in it; ` +
        `program then ${mib(programMemory(child.pid))}`,
    );
  }

  // The region installed through the dialog's file import, so zoom 8 has tiles.
  await openMapTab(page);
  await page.waitForFunction(() => window.__map.loaded(), { timeout: 30000 });
  await press(page, 'Офлайн-карты');
  await queueAnswer(page, [regionFile]);
  await press(page, 'Установить из файлов…');
  await waitText(page, 'установлено 1 из', 60000);
  await press(page, 'Закрыть');

  // A pan from Kaliningrad towards Moscow at each zoom from 5 to 8.
  const urls = await recordTiles(page, async () => {
    for (let z = 5; z <= 8; z += 1) {
      for (let k = 0; k <= 4; k += 1) {
        const lon = 20.5 + (k * (37.6 - 20.5)) / 4;
        const lat = 54.7 + (k * (55.75 - 54.7)) / 4;
        await jumpAndSettle(page, { center: [lon, lat], zoom: z }, 60000);
      }
    }
  });
  const list = urls.map((u) => {
    const [, source, z, x, y] = /^pmt:\/\/localhost\/(\w+)\/(\d+)\/(\d+)\/(\d+)/.exec(u);
    return `${source} ${z} ${x} ${y}`;
  });
  const listFile = path.join(work, 'tiles.txt');
  fs.writeFileSync(listFile, list.join('\n') + '\n');
  const bySource = list.reduce((t, l) => ({ ...t, [l.split(' ')[0]]: (t[l.split(' ')[0]] ?? 0) + 1 }), {});
  console.log(`tiles of the pan: ${list.length} (${JSON.stringify(bySource)})`);

  const bridge = [];
  for (let r = 0; r < ROUNDS; r += 1) {
    const { seconds, bytes } = await bridgeRate(page, urls, 16);
    bridge.push(urls.length / seconds);
    if (r === 0) console.log(`bytes through the bridge per round: ${bytes}`);
  }
  // The overview archive the program in the build tree reads.
  const overview = path.join(build, 'app', 'resources', 'maps', 'overview.pmtiles');
  const direct = [];
  for (let r = 0; r < ROUNDS; r += 1) {
    const out = execFileSync(
      path.join(build, 'app', 'src', 'tools', 'tile-read-bench'),
      [overview, regionFile, listFile, '1'],
      { encoding: 'utf8' },
    );
    direct.push(JSON.parse(out).tiles_per_second);
  }
  const b = median(bridge);
  const d = median(direct);
  console.log(
    `pmt through the bridge: ${b.toFixed(0)} tiles/s (16 at once; ${bridge.map((v) => v.toFixed(0)).join(', ')})`,
  );
  console.log(
    `direct reads in C++:    ${d.toFixed(0)} tiles/s (one thread; ${direct.map((v) => v.toFixed(0)).join(', ')})`,
  );
  console.log(`ratio direct / bridge:  ${(d / b).toFixed(2)}`);
  fs.rmSync(work, { recursive: true, force: true });
}

finish(main);
