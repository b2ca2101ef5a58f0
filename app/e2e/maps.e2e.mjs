// The map data in the real program: a region built by the region tool is
// served by the static server script on 127.0.0.1, downloaded through the
// command surface with progress events and a checked digest, and then
// served through the pmt scheme; in the region dialog every row of the list
// can be scrolled to, at the default and at the smallest window, and the
// last row of the longest group installs from there; the catalogue is
// refreshed from that server, and a refresh from a server that never answers
// is stopped from the dialog; the overview map, glyphs and icon sheet answer
// from the program.
// Runs the test build of the program whose map server is that local address.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  freePort,
  launch,
  track,
  waitForDebugger,
  programPage,
  check,
  finish,
  tileOf,
  xhr,
  callCommand,
} from './harness.mjs';
import {
  FLIGHT_MARKS,
  acceptAgreement,
  buildRegionServer,
  openMapTab,
  runFlight,
  writeFlightMarks,
} from './map-driver.mjs';
import { press, screenshot, waitText } from './page-driver.mjs';

const build = process.env.TRELVANIS_E2E_BUILD;
const shared = process.env.TRELVANIS_E2E_SHARED;
const program = path.join(build, 'app', 'trelvanis-ppk-e2e-maps');
const mapData = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'tools', 'map-data');
const REGION = 'kaliningrad';
// The last row of the longest group ("Центральный", 17 regions).
const LAST_ROW = 'yaroslavl';
const screens = path.join(build, 'e2e-screens-maps');

// Scrolls only the region list to each row in turn and answers the rows whose
// button is then not the element under its own centre (hidden or clipped),
// with the list's and the dialog's boxes.
const unreachableRows = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('.maps-list');
    const dialog = document.querySelector('.maps-dialog').getBoundingClientRect();
    const hidden = [];
    const rows = [...list.querySelectorAll('[data-region]')];
    for (const row of rows) {
      const l = list.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      list.scrollTop += r.top + r.height / 2 - (l.top + l.height / 2);
      const b = row.querySelector('button').getBoundingClientRect();
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      if (!row.querySelector('button').contains(hit)) hidden.push(row.dataset.region);
    }
    const l = list.getBoundingClientRect();
    return {
      rows: rows.length,
      hidden,
      list: l.height,
      fits:
        dialog.top >= 0 && dialog.bottom <= window.innerHeight && dialog.left >= 0 && dialog.right <= window.innerWidth,
    };
  });

const setSearch = (page, text) =>
  page.evaluate((t) => {
    const input = document.querySelector('.maps-search');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, t);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);

async function serverUp(base) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    try {
      if ((await fetch(`${base}/maps/regions.json`)).ok) return;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`the map server at ${base} did not answer`);
}

async function main() {
  assert.ok(fs.existsSync(program), `test program not built: ${program}`);
  fs.rmSync(screens, { recursive: true, force: true });
  const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'maps-e2e-'));
  const { server } = buildRegionServer(build, shared, work, `${REGION},${LAST_ROW}`);
  const served = (id) =>
    JSON.parse(fs.readFileSync(path.join(server, 'maps', 'regions.json'), 'utf8')).regions.find((r) => r.id === id);

  // The program's built-in map server address is the test build's setting.
  const base = 'http://127.0.0.1:47831';
  const mapServer = track(
    spawn('bash', [path.join(mapData, 'serve-maps.sh'), server, '47831', '127.0.0.1'], {
      stdio: ['ignore', 'ignore', 'inherit'],
      detached: true,
    }),
  );
  await serverUp(base);

  const port = await freePort();
  const child = launch(program, port);
  await waitForDebugger(port, child, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await programPage(browser);
  const invoke = (cmd, args) => callCommand(page, cmd, args);

  await check('the overview map is installed and answers tiles over Moscow', async () => {
    const state = await invoke('maps_state', {});
    assert.equal(state.v.has_overview, true);
    assert.equal(state.v.catalog.regions.length, 86);
    for (const z of [0, 4, 7]) {
      const [, x, y] = tileOf(z, 37.6, 55.75);
      const r = await xhr(page, `pmt://localhost/overview/${z}/${x}/${y}`);
      assert.equal(r.status, 200, `${z}/${x}/${y}`);
      assert.ok(r.length > 0, `overview tile ${z}/${x}/${y} is empty`);
    }
  });

  await check(
    'glyphs and the icon sheet come from the program; other ranges and stacks answer 404 at once',
    async () => {
      for (const url of [
        '/map/fonts/Noto Sans Regular/1024-1279.pbf',
        '/map/fonts/Noto Sans Medium/0-255.pbf',
        '/map/sprites/light.json',
        '/map/sprites/light@2x.png',
      ]) {
        const r = await xhr(page, encodeURI(url));
        assert.equal(r.status, 200, url);
        assert.ok(r.length > 0, url);
      }
      for (const url of [
        '/map/fonts/Noto Sans Regular/1536-1791.pbf',
        '/map/fonts/Noto Sans Devanagari Regular v1/2304-2559.pbf',
      ]) {
        const started = Date.now();
        const r = await xhr(page, encodeURI(url));
        assert.ok(r.error, `${url} loaded`);
        assert.ok(Date.now() - started < 2000, `${url} took ${Date.now() - started} ms`);
      }
    },
  );

  await check(
    'maps_download fetches the region with progress, checks its digest and serves its tiles',
    async () => {
      const row = served(REGION);
      const file = fs.readFileSync(path.join(server, 'maps', `${REGION}.pmtiles`));
      assert.equal(crypto.createHash('sha256').update(file).digest('hex'), row.sha256);
      const builtin = (await invoke('maps_state', {})).v.catalog.regions;
      for (const id of [REGION, LAST_ROW]) {
        assert.equal(
          builtin.find((r) => r.id === id).sha256,
          served(id).sha256,
          `the built-in catalogue describes the server build of ${id}`,
        );
      }

      await page.evaluate(() => {
        window.__progress = [];
        return window.__TRELVANIS__.listen('maps:progress', (e) => window.__progress.push(e.payload)).then(() => true);
      });
      const answer = await invoke('maps_download', { id: REGION });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.deepEqual(
        answer.v.installed.map((r) => r.id),
        [REGION],
      );
      assert.equal(answer.v.installed[0].size, file.length);
      await new Promise((r) => setTimeout(r, 300));
      const progress = await page.evaluate(() => window.__progress);
      assert.ok(progress.length > 0, 'no maps:progress event');
      assert.deepEqual(Object.keys(progress[0]), ['id', 'received', 'total']);
      assert.ok(progress.every((p) => p.id === REGION && p.total === row.size));
      assert.equal(progress[progress.length - 1].received, row.size);
      const installed = path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps', `${REGION}.pmtiles`);
      assert.ok(fs.readFileSync(installed).equals(file));

      // Kaliningrad at zoom 10 from the detail source; a tile far away is empty.
      const [z, x, y] = tileOf(10, 20.51, 54.71);
      const tile = await xhr(page, `pmt://localhost/detail/${z}/${x}/${y}`);
      assert.equal(tile.status, 200);
      assert.equal(tile.type, 'application/x-protobuf');
      assert.ok(tile.length > 0, 'empty detail tile');
      const far = await xhr(page, `pmt://localhost/detail/10/0/0`);
      assert.equal(far.length, 0);
    },
    120000,
  );

  await check(
    'every row of the region list can be scrolled to; the last row of the longest group installs',
    async () => {
      // The dialog opens from the map tab of a job's results.
      const mrkFile = writeFlightMarks(work);
      await acceptAgreement(page);
      await runFlight(page, shared, mrkFile, FLIGHT_MARKS);
      await openMapTab(page);
      await press(page, 'Офлайн-карты');
      await waitText(page, 'Папка карт:');
      const inner = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
      assert.deepEqual(inner, [1440, 900], 'the default window');

      // A blank search opens every group: all 86 rows, at the default window
      // and at the smallest one the program allows.
      await setSearch(page, ' ');
      const cdp = await page.target().createCDPSession();
      for (const size of [null, { width: 1024, height: 600 }]) {
        if (size) {
          await cdp.send('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 1, mobile: false });
          await page.waitForFunction((h) => window.innerHeight === h, { timeout: 5000 }, size.height);
        }
        const seen = await unreachableRows(page);
        assert.equal(seen.rows, 86);
        assert.deepEqual(
          seen.hidden,
          [],
          `rows out of reach at ${size ? `${size.width}x${size.height}` : 'the default size'}`,
        );
        assert.ok(seen.fits, 'the dialog leaves the window');
        assert.ok(seen.list >= 150, `a list of ${seen.list} px`);
        await screenshot(page, screens, `maps-dialog-all-rows-${size ? `${size.width}x${size.height}` : 'default'}`);
      }
      await cdp.send('Emulation.clearDeviceMetricsOverride');
      await page.waitForFunction(() => window.innerHeight === 900, { timeout: 5000 });

      // As a user, in the dialog opened afresh: open the longest group, wheel
      // the list down to its last row and press its button with the mouse.
      await page.evaluate(() => document.querySelector('.maps-close').click());
      await page.waitForFunction(() => !document.querySelector('.maps-dialog'), { timeout: 5000 });
      await press(page, 'Офлайн-карты');
      await waitText(page, 'Папка карт:');
      await page.evaluate(() =>
        [...document.querySelectorAll('.maps-group-head')]
          .find((h) => h.textContent.includes('Центральный федеральный округ'))
          .click(),
      );
      await page.waitForSelector(`[data-region="${LAST_ROW}"]`, { timeout: 5000 });
      const list = await page.evaluate(() => {
        const r = document.querySelector('.maps-list').getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      const target = () =>
        page.evaluate((id) => {
          const b = document.querySelector(`[data-region="${id}"] button`).getBoundingClientRect();
          const x = b.left + b.width / 2;
          const y = b.top + b.height / 2;
          const hit = document.elementFromPoint(x, y);
          return hit && hit.textContent === 'Скачать' && hit.closest('[data-region]')?.dataset.region === id
            ? { x, y }
            : null;
        }, LAST_ROW);
      await page.mouse.move(list.x, list.y);
      let at = await target();
      for (let i = 0; i < 40 && !at; i += 1) {
        await page.mouse.wheel({ deltaY: 120 });
        await new Promise((r) => setTimeout(r, 100));
        at = await target();
      }
      if (!at) await screenshot(page, screens, 'maps-dialog-last-row-unreached');
      assert.ok(
        at,
        `the row ${LAST_ROW} cannot be scrolled to (list scrolled to ${await page.evaluate(() => {
          const l = document.querySelector('.maps-list');
          return `${l.scrollTop} of ${l.scrollHeight - l.clientHeight}`;
        })})`,
      );
      await page.mouse.click(at.x, at.y);
      await page.waitForFunction(
        (id) => (document.querySelector(`[data-region="${id}"]`)?.textContent ?? '').includes('✓'),
        { timeout: 60000 },
        LAST_ROW,
      );
      const installed = path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps', `${LAST_ROW}.pmtiles`);
      assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(path.join(server, 'maps', `${LAST_ROW}.pmtiles`))));
      await waitText(page, 'установлено 1 из 17');
      await screenshot(page, screens, 'maps-dialog-last-row');
    },
    300000,
  );

  await check('maps_refresh_catalog replaces the catalogue with the server one', async () => {
    const answer = await invoke('maps_refresh_catalog', {});
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.v.catalog.regions.map((r) => r.id).sort(), [REGION, LAST_ROW].sort());
    const saved = fs.readFileSync(
      path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps', 'catalog.json'),
      'utf8',
    );
    assert.equal(saved, fs.readFileSync(path.join(server, 'maps', 'regions.json'), 'utf8'));
  });

  await check('the dialog\'s "Остановить" ends a refresh from a server that never answers', async () => {
    // The same address, now taking connections and saying nothing.
    const gone = new Promise((resolve) => mapServer.once('exit', resolve));
    process.kill(-mapServer.pid, 'SIGTERM');
    await gone;
    const silent = net.createServer(() => {});
    await new Promise((resolve, reject) => silent.once('error', reject).listen(47831, '127.0.0.1', resolve));
    try {
      await press(page, 'Обновить перечень', '.maps-tools');
      await page.waitForFunction(
        () =>
          [...document.querySelectorAll('.maps-tools button')].some(
            (b) => b.textContent === 'Остановить' && !b.disabled,
          ),
        { timeout: 5000 },
      );
      await screenshot(page, screens, 'maps-dialog-refresh-running');
      await press(page, 'Остановить', '.maps-tools');
      await waitText(page, 'Обновление перечня остановлено.');
      await page.waitForFunction(
        () =>
          [...document.querySelectorAll('.maps-tools button')].some(
            (b) => b.textContent === 'Обновить перечень' && !b.disabled,
          ),
        { timeout: 5000 },
      );
      await screenshot(page, screens, 'maps-dialog-refresh-stopped');
    } finally {
      silent.close();
    }
  });

  browser.disconnect();
  fs.rmSync(work, { recursive: true, force: true });
}

finish(main);
