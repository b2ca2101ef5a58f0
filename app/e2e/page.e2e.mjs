// The whole road of a surveyor through the real program: agreement, inputs,
// settings, a run with progress, results, export, a failing run, and the ways
// back. Started by run-e2e.sh under xvfb-run with a fresh HOME; writes a
// screenshot of every screen under <build>/e2e-screens/.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, withTimeout } from './harness.mjs';
import {
  answerDialogs, bodyText, dialogs, flightCopy, holdAnswers, holdEventsAfter, isDisabled, pickInRow, press, queueAnswer,
  releaseAnswers, releaseEvents, results, screenshot, selectOption, start, tableRows, waitText, writeMrk,
} from './page-driver.mjs';

const shared = process.env.TRELVANIS_E2E_SHARED;
const screens = path.join(process.env.TRELVANIS_E2E_BUILD, 'e2e-screens');
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'page-e2e-'));
const flight = flightCopy(shared, work);
const rover = path.join(flight, 'SEPT265G.21O');
const base = path.join(flight, '3034265G.21O');
const nav = path.join(flight, 'SEPT2650.21P');
const otherDayNav = path.join(shared, 'mrk/p4rtk-chiba-2020-03-18/02250780.20n');
const record = path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'eula-accepted.json');

// 20 shutter events inside the rover's observations (06:30:00 to 06:35:59 GPS
// time on 2021-09-22, GPS week 2176).
const mrk = path.join(work, 'flight', 'DJI_202109220630_001_Timestamp.MRK');
writeMrk(mrk, { week: 2176, first: 282620.5, step: 16, count: 20, lat: 35.342058, lon: 139.521986, height: 84.7 });

async function chooseInputs(page, navFile) {
  await pickInRow(page, 'Ровер (OBS)', rover);
  await pickInRow(page, 'База (OBS)', base);
  await pickInRow(page, 'Навигация (NAV)', [navFile]);
  await pickInRow(page, 'MRK (Timestamp)', mrk);
  await waitText(page, '20 меток камеры');
}

async function main() {
  fs.rmSync(screens, { recursive: true, force: true });
  let { child, page } = await start();

  await check('the agreement screen waits for the text to be read, and accepting records it', async () => {
    await waitText(page, 'Лицензионное соглашение');
    assert.match(await bodyText(page), /Пролистайте текст до конца, чтобы продолжить\./);
    assert.equal(await isDisabled(page, 'Принимаю'), true);
    await screenshot(page, screens, '1-agreement');
    await page.evaluate(() => {
      const box = document.querySelector('[data-testid="eula-text"]');
      box.scrollTop = box.scrollHeight;
    });
    await waitText(page, 'Продолжая, вы принимаете условия соглашения.');
    assert.equal(fs.existsSync(record), false);
    await press(page, 'Принимаю');
    await waitText(page, 'Импорт данных полёта');
    const saved = JSON.parse(fs.readFileSync(record, 'utf8'));
    assert.equal(saved.app_version, '0.3.0');
  });

  await check('a second start goes straight to the import screen', async () => {
    page.evaluate(() => window.__TRELVANIS__.process.exit(0)).catch(() => {});
    assert.equal((await withTimeout(child.exited, 30000, 'exit')).code, 0);
    ({ child, page } = await start());
    await waitText(page, 'Импорт данных полёта');
    assert.doesNotMatch(await bodyText(page), /Лицензионное соглашение/);
  });

  await answerDialogs(page);

  await check('the four inputs are chosen through the dialogs and the event summary shows', async () => {
    assert.equal(await isDisabled(page, 'Далее: Настройки обработки →'), true);
    await chooseInputs(page, nav);
    const opened = await dialogs(page);
    assert.deepEqual(opened.map((d) => d.options.title),
      ['Observation ровера', 'Observation базы', 'Навигационные файлы', 'DJI MRK файл']);
    assert.ok(opened[0].options.filters[0].extensions.includes('[0-9][0-9]o'));
    const text = await bodyText(page);
    for (const name of ['SEPT265G.21O', '3034265G.21O', 'SEPT2650.21P', 'DJI_202109220630_001_Timestamp.MRK'])
      assert.ok(text.includes(name), name);
    assert.equal(await isDisabled(page, 'Далее: Настройки обработки →'), false);
    await screenshot(page, screens, '2-import');
  });

  let result = null;
  await check('the run shows its stages and opens the results with every camera', async () => {
    await press(page, 'Далее: Настройки обработки →');
    await waitText(page, 'Настройки PPK обработки');
    await selectOption(page, 'Частоты GNSS', 'L1L2');
    await screenshot(page, screens, '3-settings');
    // Every stage word the progress card shows, as it changes.
    await page.evaluate(() => {
      window.__stages = [];
      new MutationObserver(() => {
        const s = document.querySelector('.progress-stage');
        const word = s && s.textContent;
        if (word && window.__stages.at(-1) !== word) window.__stages.push(word);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // The run can end before a screenshot is taken: the page sees it stand at
    // the engine's stage until then.
    await holdAnswers(page, 'run_ppk');
    await holdEventsAfter(page, 'ppk:progress', 'rtklib');
    await press(page, 'Запустить PPK обработку');
    await page.waitForFunction(() => (window.__stages || []).includes('RTKLIB'), { timeout: 30000 });
    await screenshot(page, screens, '4-processing');
    await releaseEvents(page, 'ppk:progress');
    await releaseAnswers(page, 'run_ppk');
    await waitText(page, 'Результаты PPK', 120000);
    const stages = await page.evaluate(() => window.__stages);
    assert.ok(stages.length >= 3, JSON.stringify(stages));
    assert.ok(stages.includes('RTKLIB'), JSON.stringify(stages));
    const [run] = await results(page, 'run_ppk');
    assert.equal(run.ok, true);
    result = run.value;
    assert.deepEqual(Object.keys(run.args.request), ['rover_obs', 'base_obs', 'nav_files', 'mrk_file',
      'elevation_mask', 'frequency_mode', 'filter_type', 'satellite_systems', 'glonass_ar', 'base_station']);
    assert.equal(result.camera_positions.length, 20);
  }, 150000);

  await check('the results show the cards, the base panel and one row per camera; sort and filter work', async () => {
    const text = await bodyText(page);
    const s = result.statistics;
    assert.ok(text.includes('20 позиций камеры'));
    for (const label of ['ЭПОХИ ТРАЕКТОРИИ', 'FIX RATE', 'FIX / FLOAT / SINGLE', 'КАМЕР ОБРАБОТАНО', 'БАЗОВАЯ СТАНЦИЯ'])
      assert.ok(text.includes(label), label);
    assert.ok(text.includes(`${s.fix_rate.toFixed(1)}%`));
    assert.ok(text.includes(`${s.fix_count} / ${s.float_count} / ${s.single_count}`));
    assert.ok(text.includes('из заголовка RINEX базы'));
    let rows = await tableRows(page);
    assert.equal(rows.length, 20);
    assert.deepEqual(rows.map((r) => Number(r[0])), result.camera_positions.map((p) => p.index));
    assert.equal(rows[0][4], result.camera_positions[0].height.toFixed(3));
    await screenshot(page, screens, '5-results');

    await press(page, 'Высота');
    rows = await tableRows(page);
    const heights = rows.map((r) => Number(r[4]));
    assert.deepEqual(heights, heights.slice().sort((a, b) => a - b));
    await press(page, 'Высота ↑');
    rows = await tableRows(page);
    assert.deepEqual(rows.map((r) => Number(r[4])), heights.slice().sort((a, b) => b - a));

    const byQuality = {};
    for (const p of result.camera_positions) byQuality[p.fix_quality] = (byQuality[p.fix_quality] || 0) + 1;
    for (const q of ['Fix', 'Float', 'Single', 'None']) {
      await selectOption(page, 'Фильтр', q);
      rows = await tableRows(page);
      assert.equal(rows.length, byQuality[q] || 0, q);
      assert.ok(rows.every((r) => r[8] === q));
      assert.ok((await bodyText(page)).includes(`${rows.length} из 20`));
    }
    await selectOption(page, 'Фильтр', 'all');
    assert.equal((await tableRows(page)).length, 20);
  });

  await check('"Экспорт CSV" writes the same bytes as export_csv for the same positions', async () => {
    const target = path.join(work, 'out', 'flight_PPK.csv');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await selectOption(page, 'Фильтр', 'Fix');
    await queueAnswer(page, target);
    await press(page, 'Экспорт CSV');
    await waitText(page, `Экспортировано 20 позиций в ${target}`);
    const save = (await dialogs(page)).at(-1);
    assert.equal(save.kind, 'save');
    assert.equal(save.options.title, 'Сохранить CSV');
    assert.equal(save.options.defaultPath, path.join(path.dirname(mrk), 'DJI_202109220630_001_PPK.csv'));
    const reference = path.join(work, 'out', 'reference.csv');
    const direct = await page.evaluate((request) => window.__TRELVANIS__.invoke('export_csv', { request }),
      { path: reference, positions: result.camera_positions });
    assert.match(direct, /^Экспортировано 20 позиций/);
    assert.ok(fs.readFileSync(target).equals(fs.readFileSync(reference)), 'the two exports differ');
    await screenshot(page, screens, '6-exported');
  });

  await check('"Назад" returns to fresh settings and the results stay; "Новый проект" empties everything', async () => {
    await press(page, 'Назад');
    await waitText(page, 'Настройки PPK обработки');
    assert.equal(await page.evaluate(() => document.querySelector('input[type="range"]').value), '15');
    assert.equal(await isDisabled(page, 'Запустить PPK обработку'), false);
    // The base station form in its degrees-minutes-seconds mode, for the screenshot.
    await page.click('.base-toggle input');
    await page.select('.base-form select', 'dms');
    for (const [label, value] of [['ШИРОТА градусы', '35'], ['ШИРОТА минуты', '20'], ['ШИРОТА секунды', '31.41'],
      ['ДОЛГОТА градусы', '139'], ['ДОЛГОТА минуты', '31'], ['ДОЛГОТА секунды', '19.15']]) {
      await page.type(`input[aria-label="${label}"]`, value);
    }
    await page.type('input[aria-label="ВЫСОТА НАД ЭЛЛИПСОИДОМ, М"]', '84.7');
    await waitText(page, 'То же самое: 35.34205833°, 139.52198611°');
    await page.evaluate(() => document.querySelector('.base-form').scrollIntoView({ block: 'center' }));
    await screenshot(page, screens, '8-base-form');
    await press(page, 'Назад');
    await waitText(page, 'Импорт данных полёта');
    assert.ok((await bodyText(page)).includes('20 меток камеры'));
    await press(page, 'Далее: Настройки обработки →');
    await press(page, 'Запустить PPK обработку');
    await waitText(page, 'Результаты PPK', 120000);
    await press(page, 'Новый проект');
    await waitText(page, 'Импорт данных полёта');
    const text = await bodyText(page);
    assert.doesNotMatch(text, /\d+ меток камеры/);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('.file-row-button')]
      .filter((b) => b.textContent === 'Выбрать').length), 4);
    assert.equal(await isDisabled(page, 'Далее: Настройки обработки →'), true);
  }, 150000);

  await check('a run with a navigation file of another day stops with the job\'s text and its stage', async () => {
    await chooseInputs(page, otherDayNav);
    await press(page, 'Далее: Настройки обработки →');
    await press(page, 'Запустить PPK обработку');
    await page.waitForSelector('[data-testid="failure-panel"]', { timeout: 60000 });
    const failed = (await results(page, 'run_ppk')).at(-1);
    assert.equal(failed.ok, false);
    assert.match(failed.error, /В навигационных файлах нет эфемерид за день полёта/);
    const shown = await page.evaluate(() => ({
      panel: document.querySelector('.failure-text').textContent,
      banner: document.querySelector('.error-banner-text').textContent,
      stage: document.querySelector('.failure-stage').textContent,
    }));
    assert.equal(shown.panel, failed.error);
    assert.equal(shown.banner, failed.error);
    assert.equal(shown.stage, 'Этап, на котором остановились: Валидация');
    await page.evaluate(() => document.querySelector('[data-testid="failure-panel"]').scrollIntoView({ block: 'center' }));
    await screenshot(page, screens, '7-failure');
    await press(page, 'Закрыть');
    assert.equal(await page.$('[data-testid="failure-panel"]'), null);
  }, 90000);

  await check('"Не принимаю" ends the program with status 0 and records nothing', async () => {
    page.evaluate(() => window.__TRELVANIS__.process.exit(0)).catch(() => {});
    await withTimeout(child.exited, 30000, 'exit');
    const fresh = path.join(work, 'fresh-data');
    ({ child, page } = await start({ XDG_DATA_HOME: fresh }));
    await waitText(page, 'Лицензионное соглашение');
    page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Не принимаю').click())
      .catch(() => {});
    assert.equal((await withTimeout(child.exited, 30000, 'decline')).code, 0);
    assert.equal(fs.existsSync(path.join(fresh, 'com.trelvanis.ppk', 'eula-accepted.json')), false);
  });

  console.log(`screenshots in ${screens}`);
}

finish(main);
