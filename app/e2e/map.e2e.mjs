// The map tab in the real program after a job on the Fujisawa flight: the
// overview basemap with Russian labels, the job's points where the positions
// are (read back from what the map drew), the hover box, the ruler, the
// coverage banner and the region dialog: download with progress, stop,
// resume, removal and installation from a file, drawn without a restart.
// Runs the test build whose map server is 127.0.0.1:47831; the server here
// serves the region tool's output slowly enough to watch a download move.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import geodesic from 'geographiclib-geodesic';

const build = process.env.TRELVANIS_E2E_BUILD;
const shared = process.env.TRELVANIS_E2E_SHARED;
import { check, finish } from './harness.mjs';
import { press, queueAnswer, screenshot, waitText } from './page-driver.mjs';
import {
  FLIGHT_MARKS,
  acceptAgreement,
  buildRegionServer,
  jumpAndSettle,
  mapsProgram,
  openMapTab,
  runFlight,
  startProgram,
  writeFlightMarks,
} from './map-driver.mjs';

const screens = path.join(build, 'e2e-screens-map');
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'map-e2e-'));
const mapsFolder = path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps');
const REGION = 'kaliningrad';
const PORT = 47831;
const WGS84 = geodesic.Geodesic.WGS84;

const mrkFile = writeFlightMarks(work);

// The region tool's server folder, answered in small pieces with byte ranges.
function mapServer(folder) {
  const server = http.createServer((req, res) => {
    const file = path.join(folder, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    const range = /^bytes=(\d+)-$/.exec(req.headers.range || '');
    const from = range ? Number(range[1]) : 0;
    res.writeHead(range ? 206 : 200, {
      'Content-Length': body.length - from,
      ...(range ? { 'Content-Range': `bytes ${from}-${body.length - 1}/${body.length}` } : {}),
    });
    if (!file.endsWith('.pmtiles')) {
      res.end(body);
      return;
    }
    // About ten seconds for the whole file, whatever its size.
    let at = from;
    const piece = Math.max(1024, Math.ceil(body.length / 200));
    const timer = setInterval(() => {
      if (res.destroyed || at >= body.length) {
        clearInterval(timer);
        res.end();
        return;
      }
      res.write(body.subarray(at, at + piece));
      at += piece;
    }, 50);
    res.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) => server.listen(PORT, '127.0.0.1', () => resolve(server)));
}

const rendered = (page, layers, filterNames = false) =>
  page.evaluate(
    (l, f) => {
      const ids = f
        ? window.__map
            .getStyle()
            .layers.map((x) => x.id)
            .filter((id) => l.some((p) => id.startsWith(p)))
        : l;
      return window.__map.queryRenderedFeatures({ layers: ids }).map((x) => ({
        layer: x.layer.id,
        properties: x.properties,
        geometry: x.geometry,
      }));
    },
    layers,
    filterNames,
  );

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const distance = (a, b) => WGS84.Inverse(a.latitude, a.longitude, b.latitude, b.longitude).s12;

// A point of the map in the page's own pixels.
const onScreen = (page, lon, lat) =>
  page.evaluate(
    (lo, la) => {
      const r = document.querySelector('.map-canvas').getBoundingClientRect();
      const p = window.__map.project([lo, la]);
      return { x: r.left + p.x, y: r.top + p.y };
    },
    lon,
    lat,
  );

// The map panel scrolled into the window, so the pointer can reach it and
// the screenshots show it.
const showMap = (page) => page.evaluate(() => document.querySelector('.map-panel').scrollIntoView({ block: 'start' }));

// The share of the download bar every time it changes.
const watchBar = (page, id) =>
  page.evaluate((region) => {
    window.__bar = [];
    new MutationObserver(() => {
      const bar = document.querySelector(`[data-region="${region}"] [role="progressbar"]`);
      const v = bar && Number(bar.getAttribute('aria-valuenow'));
      if (bar && window.__bar.at(-1) !== v) window.__bar.push(v);
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  }, id);

const regionButton = (page, id, name) =>
  page.evaluate(
    (region, n) => {
      const b = [...document.querySelectorAll(`[data-region="${region}"] button`)].find((x) => x.textContent === n);
      if (!b) return false;
      b.click();
      return true;
    },
    id,
    name,
  );

const rowText = (page, id) =>
  page.evaluate((region) => document.querySelector(`[data-region="${region}"]`)?.textContent ?? null, id);

async function main() {
  fs.rmSync(screens, { recursive: true, force: true });
  const { server, regionFile } = buildRegionServer(build, shared, work, REGION);
  const httpServer = await mapServer(server);

  const { page } = await startProgram(mapsProgram(build));
  await acceptAgreement(page);
  const result = await runFlight(page, shared, mrkFile, FLIGHT_MARKS);
  const positions = result.camera_positions;
  assert.ok(positions.length >= 15, `${positions.length} positions`);
  const byIndex = new Map(positions.map((p) => [p.index, p]));
  await openMapTab(page);
  await page.waitForFunction(() => window.__map.loaded(), { timeout: 30000 });
  await showMap(page);
  await jumpAndSettle(page, null);

  await check('the flight: PPK and MRK points, shift lines and track lie where the positions are', async () => {
    const ppk = await rendered(page, ['ppk']);
    const drawn = new Map(ppk.map((f) => [f.properties.i, f]));
    assert.equal(drawn.size, positions.length);
    for (const p of positions) {
      const f = drawn.get(p.index);
      assert.ok(f, `position ${p.index} not drawn`);
      assert.equal(f.properties.q, p.fix_quality);
      const [lon, lat] = f.geometry.coordinates;
      assert.ok(near(lon, p.longitude) && near(lat, p.latitude), `position ${p.index} at ${lon}, ${lat}`);
    }
    const mrk = await rendered(page, ['mrk']);
    const marks = fs
      .readFileSync(mrkFile, 'utf8')
      .trim()
      .split('\n')
      .map((l) => {
        const c = l.split('\t');
        return { index: Number(c[0]), latitude: parseFloat(c[6]), longitude: parseFloat(c[7]) };
      });
    const paired = marks.filter((m) => byIndex.has(m.index));
    assert.equal(new Set(mrk.map((f) => f.properties.i)).size, paired.length);
    for (const f of mrk) {
      const m = marks.find((x) => x.index === f.properties.i);
      assert.ok(
        near(f.geometry.coordinates[0], m.longitude) && near(f.geometry.coordinates[1], m.latitude),
        `mark ${m.index}`,
      );
    }
    assert.ok((await rendered(page, ['shifts'])).length > 0, 'no shift line drawn');
    const track = await rendered(page, ['track']);
    assert.ok(track.length > 0, 'no track drawn');
    const ends = track.flatMap((f) =>
      f.geometry.type === 'LineString' ? [f.geometry.coordinates] : f.geometry.coordinates,
    );
    const first = positions.reduce((a, b) => (a.index < b.index ? a : b));
    assert.ok(
      ends.some((line) => line.some(([lo, la]) => near(lo, first.longitude, 1e-5) && near(la, first.latitude, 1e-5))),
      'the track does not pass the first position',
    );
    await screenshot(page, screens, 'map-flight');
  });

  await check('the base marker stands at the header position of the base file', async () => {
    const b = result.base;
    assert.ok(b.header_latitude !== null, 'no header position');
    await jumpAndSettle(page, { center: [b.header_longitude, b.header_latitude], zoom: 16 });
    const bases = await rendered(page, ['bases']);
    assert.equal(bases.length, 1);
    assert.equal(bases[0].properties.kind, 'base_rinex');
    const [lon, lat] = bases[0].geometry.coordinates;
    assert.ok(near(lon, b.header_longitude) && near(lat, b.header_latitude));
    const legend = await page.evaluate(() => document.querySelector('.map-legend').textContent);
    assert.equal(legend, 'FixFloatSingleMRK▲база (RINEX)');
    // The icon: colour inside, a white rim outside it, clear beyond.
    const px = await page.evaluate(() => {
      const img = window.__map.getImage('base_rinex');
      const at = (x, y) =>
        Array.from(img.data.data.slice((y * img.data.width + x) * 4, (y * img.data.width + x) * 4 + 4));
      return {
        size: [img.data.width, img.data.height, img.pixelRatio],
        inside: at(22, 28),
        rim: at(22, 39),
        beyond: at(22, 42),
        corner: at(1, 1),
      };
    });
    assert.deepEqual(px.size, [44, 44, 2]);
    assert.deepEqual(px.inside, [0x0c, 0x42, 0x5a, 255]);
    assert.deepEqual(px.rim, [255, 255, 255, 255]);
    assert.equal(px.beyond[3], 0);
    assert.equal(px.corner[3], 0);
  });

  await check('the overview map at zoom 3: land, water, region borders and Russian labels', async () => {
    await jumpAndSettle(page, { center: [60, 57], zoom: 3 });
    const drawn = await rendered(page, ['earth', 'water', 'boundaries', 'places_'], true);
    const layers = new Set(drawn.map((f) => f.layer));
    for (const l of ['earth', 'water', 'boundaries']) assert.ok(layers.has(l), `nothing drawn in ${l}`);
    const labels = drawn.filter((f) => f.layer.startsWith('places_')).map((f) => f.properties['name:ru'] ?? '');
    assert.ok(labels.filter((n) => /[А-Яа-яЁё]/.test(n)).length >= 5, JSON.stringify(labels.slice(0, 20)));
    assert.ok(labels.includes('Москва'), 'no label for Moscow');
    await screenshot(page, screens, 'map-zoom3');
  });

  await check('the hover box over a PPK point shows its coordinates and accuracy', async () => {
    const p = byIndex.get(4) ?? positions[3];
    await jumpAndSettle(page, { center: [p.longitude, p.latitude], zoom: 20 });
    const at = await onScreen(page, p.longitude, p.latitude);
    await page.mouse.move(at.x + 1, at.y + 1);
    await page.mouse.move(at.x, at.y);
    await page.waitForSelector('[role="tooltip"]', { timeout: 5000 });
    const lines = await page.evaluate(() =>
      [...document.querySelector('[role="tooltip"]').children].map((c) => c.textContent),
    );
    // A neighbour less than 6 pixels away may lie on top.
    const shown = positions.find((x) => lines[0] === `#${x.index} ${x.filename} · уточнённый центр`);
    assert.ok(shown && distance(shown, p) < 0.5, lines[0]);
    assert.equal(lines[1], `B ${shown.latitude.toFixed(8)}° · L ${shown.longitude.toFixed(8)}°`);
    assert.equal(lines[2], `H ${shown.height.toFixed(3)} м (эллипсоид WGS 84)`);
    assert.match(
      lines[3],
      new RegExp(`^${shown.fix_quality} · σN ${shown.std_n.toFixed(3)} · σE \\d+\\.\\d{3} · σD \\d+\\.\\d{3} м$`),
    );
    assert.match(lines[4], /^от навигационного: dN [-+]?\d+\.\d{3} · dE [-+]?\d+\.\d{3} · dH [-+]?\d+\.\d{3} м$/);
    await page.mouse.move(5, 5);
  });

  await check('the ruler measures two points as their geodesic distance; Backspace and Escape work', async () => {
    // Two points with no other within 10 m, so each click picks its own.
    const alone = positions.filter((p) => positions.every((q) => q === p || distance(p, q) > 10));
    assert.ok(alone.length >= 2, 'no two lone positions');
    const [a, b] = alone;
    const camera = await page.evaluate(
      (box) => window.__map.cameraForBounds(box, { padding: 120 }),
      [
        [Math.min(a.longitude, b.longitude), Math.min(a.latitude, b.latitude)],
        [Math.max(a.longitude, b.longitude), Math.max(a.latitude, b.latitude)],
      ],
    );
    await jumpAndSettle(page, { center: camera.center, zoom: Math.min(camera.zoom, 19) });
    await press(page, 'Линейка');
    for (const p of [a, b]) {
      const at = await onScreen(page, p.longitude, p.latitude);
      await page.mouse.click(at.x, at.y);
    }
    await page.waitForSelector('.ruler-table', { timeout: 5000 });
    const cells = await page.evaluate(() =>
      [...document.querySelectorAll('.ruler-table tbody tr:first-child td')].map((c) => c.textContent),
    );
    const [, first, second] = /^#(\d+) → #(\d+)$/.exec(cells[0]) ?? [];
    const pa = byIndex.get(Number(first));
    const pb = byIndex.get(Number(second));
    assert.ok(pa === a && pb === b, cells[0]);
    const expected = distance(pa, pb);
    assert.ok(expected < 1000);
    assert.ok(Math.abs(Number(cells[1].replace(' м', '')) - expected) <= 0.0015, `${cells[1]} against ${expected}`);
    assert.equal(cells[2], `${pb.height - pa.height > 0 ? '+' : ''}${(pb.height - pa.height).toFixed(3)} м`);
    await jumpAndSettle(page, null);
    const labels = (await rendered(page, ['ruler_labels'])).map((f) => f.properties.label);
    assert.deepEqual(labels, [cells[1]]);
    await screenshot(page, screens, 'map-ruler');
    await page.keyboard.press('Backspace');
    await waitText(page, 'Поставьте хотя бы две точки.');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.ruler-panel'), { timeout: 5000 });
    await waitText(page, 'Наведите курсор на снимок или базу');
  });

  await check('the coverage banner shows at zoom 9 where no region is installed and opens the dialog', async () => {
    await jumpAndSettle(page, { center: [20.51, 54.71], zoom: 8.5 });
    assert.equal(await page.$('.map-banner'), null);
    await jumpAndSettle(page, { center: [20.51, 54.71], zoom: 9 });
    await waitText(page, 'Подробной карты этого района нет.');
    await press(page, 'Скачать…', '.map-banner');
    await waitText(page, 'Офлайн-карты');
    await waitText(page, 'Установлено: 0 МБ');
    await screenshot(page, screens, 'map-dialog');
  });

  const installed = path.join(mapsFolder, `${REGION}.pmtiles`);
  await check(
    'a region downloads with a moving bar, can be stopped and resumed, and is drawn without a restart',
    async () => {
      await page.type('.maps-search', 'Калинин');
      await page.waitForFunction((id) => !!document.querySelector(`[data-region="${id}"]`), { timeout: 5000 }, REGION);
      await watchBar(page, REGION);
      assert.ok(await regionButton(page, REGION, 'Скачать'));
      await page.waitForFunction(() => window.__bar.some((v) => v > 5), { timeout: 30000 });
      assert.ok(await regionButton(page, REGION, 'Остановить'));
      await waitText(page, 'Скачивание остановлено.');
      assert.ok(fs.existsSync(path.join(mapsFolder, `${REGION}.part`)), 'the partial file is gone');
      assert.ok(!fs.existsSync(installed));
      const stoppedAt = await page.evaluate(() => window.__bar.at(-1));

      await watchBar(page, REGION);
      assert.ok(await regionButton(page, REGION, 'Скачать'));
      await page.waitForFunction(() => window.__bar.some((v) => v > 20), { timeout: 30000 });
      await screenshot(page, screens, 'map-dialog-download');
      await page.waitForFunction(
        (id) => (document.querySelector(`[data-region="${id}"]`)?.textContent ?? '').includes('✓'),
        { timeout: 60000 },
        REGION,
      );
      const bar = await page.evaluate(() => window.__bar);
      assert.ok(bar.length >= 3, JSON.stringify(bar));
      assert.ok(
        bar.slice(1).every((v, i) => v >= bar[i]),
        JSON.stringify(bar),
      );
      // Resumed from the partial file: the first share after the start is not below where it stopped.
      assert.ok(bar.find((v) => v > 0) >= stoppedAt, `${JSON.stringify(bar)} after ${stoppedAt}`);
      assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(regionFile)));

      await press(page, 'Закрыть');
      await jumpAndSettle(page, { center: [20.51, 54.71], zoom: 10 });
      const detail = await rendered(page, ['detail_'], true);
      assert.ok(detail.length > 0, 'nothing drawn from the detail map');
      assert.equal(await page.$('.map-banner'), null);
      await screenshot(page, screens, 'map-detail');
    },
    120000,
  );

  await check('removing the region and installing it from a file through the open dialog', async () => {
    await press(page, 'Офлайн-карты');
    await page.type('.maps-search', 'Калинин');
    await page.waitForFunction(
      (id) => (document.querySelector(`[data-region="${id}"]`)?.textContent ?? '').includes('✓'),
      { timeout: 5000 },
      REGION,
    );
    assert.ok(await regionButton(page, REGION, 'Удалить'));
    await page.waitForFunction(
      (id) => (document.querySelector(`[data-region="${id}"]`)?.textContent ?? '').includes('Скачать'),
      { timeout: 10000 },
      REGION,
    );
    assert.ok(!fs.existsSync(installed));

    await queueAnswer(page, [regionFile]);
    await press(page, 'Установить из файлов…');
    await page.waitForFunction(
      (id) => (document.querySelector(`[data-region="${id}"]`)?.textContent ?? '').includes('✓'),
      { timeout: 30000 },
      REGION,
    );
    assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(regionFile)));
    const opened = await page.evaluate(() => window.__E2E__.dialogs.at(-1).options);
    assert.equal(opened.title, 'Карты для установки');
    assert.deepEqual(opened.filters, [{ name: 'Карты PMTiles', extensions: ['pmtiles'] }]);
    assert.match(await rowText(page, REGION), /✓Удалить$/);
    await screenshot(page, screens, 'map-dialog-installed');
  });

  httpServer.close();
  fs.rmSync(work, { recursive: true, force: true });
}

finish(main);
