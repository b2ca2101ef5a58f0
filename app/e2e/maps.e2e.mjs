// The map data in the real program: a region built by the region tool is
// served by the static server script on 127.0.0.1, downloaded through the
// command surface with progress events and a checked digest, and then
// served through the pmt scheme; the catalogue is refreshed from that
// server; the overview map, glyphs and icon sheet answer from the program.
// Runs the test build of the program whose map server is that local address.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { freePort, launch, track, waitForDebugger, programPage, check, finish, tileOf, xhr } from './harness.mjs';
import { buildRegionServer } from './map-driver.mjs';

const build = process.env.TRELVANIS_E2E_BUILD;
const shared = process.env.TRELVANIS_E2E_SHARED;
const program = path.join(build, 'app', 'trelvanis-ppk-e2e-maps');
const mapData = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'tools', 'map-data');
const REGION = 'kaliningrad';

async function serverUp(base) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    try {
      if ((await fetch(`${base}/maps/regions.json`)).ok) return;
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`the map server at ${base} did not answer`);
}

async function main() {
  assert.ok(fs.existsSync(program), `test program not built: ${program}`);
  const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'maps-e2e-'));
  const { server } = buildRegionServer(build, shared, work, REGION);

  // The program's built-in map server address is the test build's setting.
  const base = 'http://127.0.0.1:47831';
  track(spawn('bash', [path.join(mapData, 'serve-maps.sh'), server, '47831', '127.0.0.1'],
    { stdio: ['ignore', 'ignore', 'inherit'], detached: true }));
  await serverUp(base);

  const port = await freePort();
  const child = launch(program, port);
  await waitForDebugger(port, child, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await programPage(browser);
  const invoke = (cmd, args) => page.evaluate((c, a) => window.__TRELVANIS__.invoke(c, a)
    .then((v) => ({ ok: true, v }), (e) => ({ ok: false, e })), cmd, args);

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

  await check('glyphs and the icon sheet come from the program; other ranges and stacks answer 404 at once', async () => {
    for (const url of ['/map/fonts/Noto Sans Regular/1024-1279.pbf', '/map/fonts/Noto Sans Medium/0-255.pbf',
      '/map/sprites/light.json', '/map/sprites/light@2x.png']) {
      const r = await xhr(page, encodeURI(url));
      assert.equal(r.status, 200, url);
      assert.ok(r.length > 0, url);
    }
    for (const url of ['/map/fonts/Noto Sans Regular/512-767.pbf', '/map/fonts/Noto Sans Devanagari Regular v1/2304-2559.pbf']) {
      const started = Date.now();
      const r = await xhr(page, encodeURI(url));
      assert.ok(r.error, `${url} loaded`);
      assert.ok(Date.now() - started < 2000, `${url} took ${Date.now() - started} ms`);
    }
  });

  await check('maps_download fetches the region with progress, checks its digest and serves its tiles', async () => {
    const served = JSON.parse(fs.readFileSync(path.join(server, 'maps', 'regions.json'), 'utf8')).regions[0];
    const file = fs.readFileSync(path.join(server, 'maps', `${REGION}.pmtiles`));
    assert.equal(crypto.createHash('sha256').update(file).digest('hex'), served.sha256);
    const builtin = (await invoke('maps_state', {})).v.catalog.regions.find((r) => r.id === REGION);
    assert.equal(builtin.sha256, served.sha256, 'the built-in catalogue describes the server build');

    await page.evaluate(() => {
      window.__progress = [];
      return window.__TRELVANIS__.listen('maps:progress', (e) => window.__progress.push(e.payload)).then(() => true);
    });
    const answer = await invoke('maps_download', { id: REGION });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.v.installed.map((r) => r.id), [REGION]);
    assert.equal(answer.v.installed[0].size, file.length);
    await new Promise((r) => setTimeout(r, 300));
    const progress = await page.evaluate(() => window.__progress);
    assert.ok(progress.length > 0, 'no maps:progress event');
    assert.deepEqual(Object.keys(progress[0]), ['id', 'received', 'total']);
    assert.ok(progress.every((p) => p.id === REGION && p.total === served.size));
    assert.equal(progress[progress.length - 1].received, served.size);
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
  }, 120000);

  await check('maps_refresh_catalog replaces the catalogue with the server one', async () => {
    const answer = await invoke('maps_refresh_catalog', {});
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.v.catalog.regions.map((r) => r.id), [REGION]);
    const saved = fs.readFileSync(path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps', 'catalog.json'), 'utf8');
    assert.equal(saved, fs.readFileSync(path.join(server, 'maps', 'regions.json'), 'utf8'));
  });

  browser.disconnect();
  fs.rmSync(work, { recursive: true, force: true });
}

finish(main);
