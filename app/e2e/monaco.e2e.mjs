// A detail map made from a real OpenStreetMap extract (Monaco, built by the
// build with tilemaker) installed through the region dialog's file choice,
// then drawn at zoom 15 and 17 after a job: streets with their names,
// buildings, the sea and the coast, from the detail source alone; at zoom 10
// the major roads whole, at 16 their bridges, at 18 a road shield.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish } from './harness.mjs';
import { press, queueAnswer, screenshot, waitText } from './page-driver.mjs';
import {
  FLIGHT_MARKS,
  acceptAgreement,
  jumpAndSettle,
  mapsProgram,
  openMapTab,
  runFlight,
  startProgram,
  writeFlightMarks,
} from './map-driver.mjs';

const build = process.env.TRELVANIS_E2E_BUILD;
const shared = process.env.TRELVANIS_E2E_SHARED;
const screens = path.join(build, 'e2e-screens-monaco');
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'monaco-e2e-'));
const mapsFolder = path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'maps');
const archive = path.join(build, 'map-data', 'monaco.pmtiles');

const mrkFile = writeFlightMarks(work);

// Port Hercule and the Rock: quays, streets, the palace and open sea.
const HARBOUR = [7.4235, 43.7335];
const BASIN = [7.4262, 43.7355];
// The bridges of Boulevard du Larvotto at Sainte-Dévote, and the one
// numbered road (M 6098, Avenue du 3 Septembre).
const SAINTE_DEVOTE = [7.4205, 43.7378];
const SHIELD = [7.4119, 43.7279];

const rendered = (page, prefixes) =>
  page.evaluate((p) => {
    const ids = window.__map
      .getStyle()
      .layers.map((x) => x.id)
      .filter((id) => p.some((q) => id.startsWith(q)));
    return window.__map
      .queryRenderedFeatures({ layers: ids })
      .map((x) => ({ layer: x.layer.id, properties: x.properties }));
  }, prefixes);

const showMap = (page) => page.evaluate(() => document.querySelector('.map-panel').scrollIntoView({ block: 'start' }));

async function main() {
  assert.ok(fs.existsSync(archive), `the build made no Monaco map: ${archive}`);
  fs.rmSync(screens, { recursive: true, force: true });
  const { page } = await startProgram(mapsProgram(build));
  await acceptAgreement(page);
  await runFlight(page, shared, mrkFile, FLIGHT_MARKS);
  await openMapTab(page);
  await page.waitForFunction(() => window.__map.loaded(), { timeout: 30000 });
  await showMap(page);

  await check(
    'the Monaco map goes in through "Установить из файлов…" and is listed under "Другие карты"',
    async () => {
      await press(page, 'Офлайн-карты');
      await waitText(page, 'Офлайн-карты');
      await queueAnswer(page, [archive]);
      await press(page, 'Установить из файлов…');
      await waitText(page, 'Другие карты', 30000);
      const installed = path.join(mapsFolder, 'monaco.pmtiles');
      assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(archive)));
      const other = await page.evaluate(
        () =>
          [...document.querySelectorAll('*')].find(
            (e) => e.textContent.startsWith('Другие карты') && e.children.length > 0,
          )?.textContent ?? '',
      );
      assert.match(other, /monaco/);
      await screenshot(page, screens, 'monaco-dialog');
      await press(page, 'Закрыть');
    },
    60000,
  );

  for (const zoom of [15, 17]) {
    await check(
      `zoom ${zoom} over Monaco: named streets, buildings, the sea and the coast, no banner`,
      async () => {
        await jumpAndSettle(page, { center: HARBOUR, zoom }, 60000);
        const drawn = await rendered(page, ['detail_']);
        const layers = new Map();
        for (const f of drawn) layers.set(f.layer, (layers.get(f.layer) ?? 0) + 1);
        const roads = [...layers.keys()].filter((l) => /^detail_roads_(major|minor|other|link)/.test(l));
        assert.ok(roads.length >= 2, `road layers drawn: ${roads}`);
        assert.ok(layers.get('detail_buildings') > 10, `${layers.get('detail_buildings')} buildings`);
        assert.ok(
          drawn.some((f) => f.layer === 'detail_water' && f.properties.kind === 'ocean'),
          'no sea',
        );
        assert.ok(layers.get('detail_earth') > 0, 'no land');
        const names = drawn.filter((f) => /^detail_roads_labels/.test(f.layer)).map((f) => f.properties.name);
        assert.ok(new Set(names).size >= 3, `street names: ${JSON.stringify(names)}`);
        // The harbour basin is drawn as water: no land-use polygon lies over it.
        const top = await page.evaluate(([lo, la]) => {
          const at = window.__map.project([lo, la]);
          return window.__map
            .queryRenderedFeatures([at.x, at.y])
            .filter((f) => f.layer.type === 'fill')
            .map((f) => f.layer.id)[0];
        }, BASIN);
        assert.equal(top, 'detail_water', `the basin is drawn by ${top}`);
        assert.equal(await page.$('.map-banner'), null);
        await screenshot(page, screens, `monaco-zoom${zoom}`);
      },
      90000,
    );
  }

  await check(
    'zoom 10 over Monaco: the major roads drawn whole, their bridges with them',
    async () => {
      await jumpAndSettle(page, { center: SAINTE_DEVOTE, zoom: 10 }, 60000);
      const drawn = await rendered(page, ['detail_roads_']);
      assert.ok(
        drawn.some((f) => f.layer === 'detail_roads_major'),
        'no major road',
      );
      assert.ok(!drawn.some((f) => f.layer.startsWith('detail_roads_bridges')), 'bridges drawn apart below zoom 12');
      await screenshot(page, screens, 'monaco-zoom10');
    },
    90000,
  );

  // The numbered road is two pieces of 25 m: its shield finds room from zoom 18.
  for (const [name, center, zoom, layer, test] of [
    ['bridges', SAINTE_DEVOTE, 16, 'detail_roads_bridges_major', () => true],
    ['shield', SHIELD, 18, 'detail_roads_shields', (p) => p.shield_text === 'M6098'],
  ]) {
    await check(
      `zoom ${zoom} over Monaco: ${layer} drawn`,
      async () => {
        await jumpAndSettle(page, { center, zoom }, 60000);
        const drawn = await rendered(page, [layer]);
        assert.ok(
          drawn.some((f) => test(f.properties)),
          `${layer}: ${JSON.stringify(drawn.map((f) => f.properties))}`,
        );
        await screenshot(page, screens, `monaco-zoom${zoom}-${name}`);
      },
      90000,
    );
  }

  fs.rmSync(work, { recursive: true, force: true });
}

finish(main);
