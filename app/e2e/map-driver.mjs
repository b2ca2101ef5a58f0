// Driving the map tab of the real program: a job on the Fujisawa flight up to
// its results, the map object of the view, and waiting for the map to settle.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { freePort, launch, programPage, waitForDebugger } from './harness.mjs';
import { answerDialogs, flightCopy, pickInRow, press, queueAnswer, waitText, writeMrk } from './page-driver.mjs';

// The test build of the program whose map server is the local address the
// scripts serve on (127.0.0.1:47831), in the build tree.
export const mapsProgram = (build) => path.join(build, 'app', 'trelvanis-ppk-e2e-maps');

const mapData = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'tools', 'map-data');

// A map-server folder with the one region built by the map-data tools, as the
// test build's server serves it.
export function buildRegionServer(build, shared, work, region) {
  const server = path.join(work, 'server');
  execFileSync(
    process.execPath,
    [
      path.join(mapData, 'build-regions.mjs'),
      '--shared',
      shared,
      '--work',
      path.join(work, 'build'),
      '--packer',
      path.join(build, 'tools', 'map-data', 'tiles_pack'),
      '--catalog-tool',
      path.join(build, 'libs', 'maps', 'maps_catalog_tool'),
      '--out',
      server,
      '--only',
      region,
    ],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  return { server, regionFile: path.join(server, 'maps', `${region}.pmtiles`) };
}

export async function startProgram(program) {
  const port = await freePort();
  const child = launch(program, port);
  await waitForDebugger(port, child, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await programPage(browser);
  return { child, browser, page };
}

// The agreement accepted through the command surface, then the page loaded
// anew, so it opens on the import screen.
export async function acceptAgreement(page) {
  await page.evaluate(() => window.__TRELVANIS__.invoke('eula_accept', {}));
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => !!window.__TRELVANIS__, { timeout: 30000 });
  await waitText(page, 'Импорт данных полёта');
}

// Inputs chosen through the dialogs (copies of the flight beside the event
// file), the job run; resolves on the results screen with the job's result as
// the page received it.
export async function runFlight(page, shared, mrkFile, marks, timeout = 150000) {
  await answerDialogs(page);
  const dir = flightCopy(shared, path.dirname(mrkFile));
  await pickInRow(page, 'Ровер (OBS)', path.join(dir, 'SEPT265G.21O'));
  await pickInRow(page, 'База (OBS)', path.join(dir, '3034265G.21O'));
  await pickInRow(page, 'Навигация (NAV)', [path.join(dir, 'SEPT2650.21P')]);
  await pickInRow(page, 'MRK (Timestamp)', mrkFile);
  await waitText(page, `${marks} меток камеры`);
  await press(page, 'Далее: Настройки обработки →');
  await waitText(page, 'Настройки PPK обработки');
  await press(page, 'Запустить PPK обработку');
  await page.waitForFunction(() => window.__E2E__.results.some((r) => r.command === 'run_ppk'), { timeout });
  const run = await page.evaluate(() => window.__E2E__.results.find((r) => r.command === 'run_ppk'));
  if (!run.ok) throw new Error(`run_ppk failed: ${run.error}`);
  await waitText(page, 'Результаты PPK');
  return run.value;
}

// The view hands its map object to the page's window when asked before the
// tab opens.
export async function openMapTab(page) {
  await page.evaluate(() => {
    window.__TRELVANIS_EXPOSE_MAP__ = true;
  });
  await press(page, 'Карта');
  await page.waitForFunction(() => !!window.__map, { timeout: 30000 });
}

// Moves the map without animation and waits until it has drawn every tile.
export function jumpAndSettle(page, view, timeout = 30000) {
  return page.evaluate(
    (v, ms) =>
      new Promise((resolve, reject) => {
        const m = window.__map;
        const timer = setTimeout(() => reject(new Error(`map not idle after ${ms} ms`)), ms);
        m.once('idle', () => {
          clearTimeout(timer);
          resolve();
        });
        if (v) m.jumpTo(v);
        m.triggerRepaint();
      }),
    view,
    timeout,
  );
}

// The camera event file of the map tests: FLIGHT_MARKS shutter events inside
// the Fujisawa flight, written under <work>/flight; their own positions lie a
// little off the processed ones, so shift lines have length. Its path.
export const FLIGHT_MARKS = 20;
export function writeFlightMarks(work) {
  const file = path.join(work, 'flight', 'DJI_202109220630_001_Timestamp.MRK');
  writeMrk(file, {
    week: 2176,
    first: 282620.5,
    step: 16,
    count: FLIGHT_MARKS,
    lat: 35.342058,
    lon: 139.521986,
    height: 84.7,
  });
  return file;
}

export { queueAnswer, writeMrk };
