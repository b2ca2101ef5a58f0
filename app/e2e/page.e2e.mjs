// The whole road of a surveyor through the real program: agreement, inputs,
// settings, a run with progress, results, export, a failing run, and the ways
// back. Started by run-e2e.sh under xvfb-run with a fresh HOME; writes a
// screenshot of every screen under <build>/e2e-screens/.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, withTimeout } from './harness.mjs';
import {
  answerDialogs,
  bodyText,
  cutTexts,
  dialogs,
  flightCopy,
  focused,
  holdAnswers,
  holdEventsAfter,
  isDisabled,
  mainArea,
  pickInRow,
  platformFonts,
  press,
  queueAnswer,
  releaseAnswers,
  releaseEvents,
  removeNavigation,
  results,
  screenshot,
  scrollMainTo,
  selectOption,
  start,
  tableRows,
  waitText,
  waitTitle,
  windowSize,
  writeMrk,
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

// Another event file of the same flight's times, 12 marks about 130 m north.
const otherMrk = path.join(work, 'other', 'DJI_202109220631_002_Timestamp.MRK');
writeMrk(otherMrk, { week: 2176, first: 282620.5, step: 16, count: 12, lat: 35.343258, lon: 139.521986, height: 84.7 });

// A path of 600 characters without a space, in a folder that does not exist.
const longPath = `/${'ДлинныйПутьБезПробелов_'.repeat(25)}`.slice(0, 596) + '.MRK';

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

  await check(
    'the agreement waits for the text to be read, is accepted by keyboard alone, and accepting records it',
    async () => {
      await waitText(page, 'Лицензионное соглашение');
      assert.match(await bodyText(page), /Пролистайте текст до конца, чтобы продолжить\./);
      assert.equal(await isDisabled(page, 'Принимаю'), true);
      await screenshot(page, screens, '1-agreement');
      // Tab to the text box, the arrow scrolls a line and End to the end, Tab twice to "Принимаю", Enter.
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'eula-text');
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => document.querySelector('[data-testid="eula-text"]').scrollTop > 0);
      assert.equal(await isDisabled(page, 'Принимаю'), true);
      await page.keyboard.press('End');
      await waitText(page, 'Продолжая, вы принимаете условия соглашения.');
      await page.keyboard.press('Tab');
      assert.equal(await focused(page), 'Не принимаю');
      await page.keyboard.press('Tab');
      assert.equal(await focused(page), 'Принимаю');
      const ring = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return `${s.outlineStyle} ${s.outlineColor}`;
      });
      assert.equal(ring, 'solid rgb(24, 132, 180)');
      await screenshot(page, screens, '1b-agreement-keyboard');
      assert.equal(fs.existsSync(record), false);
      await page.keyboard.press('Enter');
      await waitText(page, 'Импорт данных полёта');
      const saved = JSON.parse(fs.readFileSync(record, 'utf8'));
      assert.equal(saved.app_version, '0.3.0');
    },
  );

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
    assert.deepEqual(
      opened.map((d) => d.options.title),
      ['Observation ровера', 'Observation базы', 'Навигационные файлы', 'DJI MRK файл'],
    );
    assert.ok(opened[0].options.filters[0].extensions.includes('[0-9][0-9]o'));
    const text = await bodyText(page);
    for (const name of ['SEPT265G.21O', '3034265G.21O', 'SEPT2650.21P', 'DJI_202109220630_001_Timestamp.MRK'])
      assert.ok(text.includes(name), name);
    assert.equal(await isDisabled(page, 'Далее: Настройки обработки →'), false);
    await screenshot(page, screens, '2-import');
  });

  let result = null;
  await check(
    'the run shows its stages and opens the results with every camera',
    async () => {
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
      assert.deepEqual(Object.keys(run.args.request), [
        'rover_obs',
        'base_obs',
        'nav_files',
        'mrk_file',
        'elevation_mask',
        'frequency_mode',
        'filter_type',
        'satellite_systems',
        'glonass_ar',
        'base_station',
      ]);
      assert.equal(result.camera_positions.length, 20);
    },
    150000,
  );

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
    assert.deepEqual(
      rows.map((r) => Number(r[0])),
      result.camera_positions.map((p) => p.index),
    );
    assert.equal(rows[0][4], result.camera_positions[0].height.toFixed(3));
    await screenshot(page, screens, '5-results');

    await press(page, 'Высота');
    rows = await tableRows(page);
    const heights = rows.map((r) => Number(r[4]));
    assert.deepEqual(
      heights,
      heights.slice().sort((a, b) => a - b),
    );
    await press(page, 'Высота ↑');
    rows = await tableRows(page);
    assert.deepEqual(
      rows.map((r) => Number(r[4])),
      heights.slice().sort((a, b) => b - a),
    );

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
    const direct = await page.evaluate((request) => window.__TRELVANIS__.invoke('export_csv', { request }), {
      path: reference,
      positions: result.camera_positions,
    });
    assert.match(direct, /^Экспортировано 20 позиций/);
    assert.ok(fs.readFileSync(target).equals(fs.readFileSync(reference)), 'the two exports differ');
    await screenshot(page, screens, '6-exported');
  });

  await check(
    '"Назад" returns to fresh settings and the results stay; "Новый проект" empties everything',
    async () => {
      await press(page, 'Назад');
      await waitText(page, 'Настройки PPK обработки');
      assert.equal(await page.evaluate(() => document.querySelector('input[type="range"]').value), '15');
      assert.equal(await isDisabled(page, 'Запустить PPK обработку'), false);
      // The base station form in its degrees-minutes-seconds mode, for the screenshot.
      await page.click('.base-toggle input');
      await page.select('.base-form select', 'dms');
      for (const [label, value] of [
        ['ШИРОТА градусы', '35'],
        ['ШИРОТА минуты', '20'],
        ['ШИРОТА секунды', '31.41'],
        ['ДОЛГОТА градусы', '139'],
        ['ДОЛГОТА минуты', '31'],
        ['ДОЛГОТА секунды', '19.15'],
      ]) {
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
      assert.equal(
        await page.evaluate(
          () => [...document.querySelectorAll('.file-row-button')].filter((b) => b.textContent === 'Выбрать').length,
        ),
        4,
      );
      assert.equal(await isDisabled(page, 'Далее: Настройки обработки →'), true);
    },
    150000,
  );

  await check(
    "a run with a navigation file of another day stops with the job's text and its stage",
    async () => {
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
      await page.evaluate(() =>
        document.querySelector('[data-testid="failure-panel"]').scrollIntoView({ block: 'center' }),
      );
      await screenshot(page, screens, '7-failure');
      await press(page, 'Закрыть');
      assert.equal(await page.$('[data-testid="failure-panel"]'), null);
    },
    90000,
  );

  // The settings screen made long (the manual base in degrees, the header's own
  // coordinates), scrolled to its end, then the run.
  async function runFromLongSettings(page, header, size) {
    await page.click('.base-toggle input');
    await page.type('input[aria-label="ШИРОТА, °"]', header.header_latitude.toFixed(9));
    await page.type('input[aria-label="ДОЛГОТА, °"]', header.header_longitude.toFixed(9));
    await page.type('input[aria-label="ВЫСОТА НАД ЭЛЛИПСОИДОМ, М"]', header.header_height.toFixed(4));
    // The base form's texts in Roboto, the stack's face that set-up installs, and none cut.
    assert.deepEqual(await platformFonts(page, '.base-form select'), ['Roboto'], size);
    const select = await page.evaluate(() => {
      const s = document.querySelector('.base-form select');
      const c = document.createElement('canvas').getContext('2d');
      c.font = `${getComputedStyle(s).fontSize} ${getComputedStyle(s).fontFamily}`;
      // Room left of the drop-down arrow.
      return { text: c.measureText(s.selectedOptions[0].textContent).width, room: s.clientWidth - 34 };
    });
    assert.ok(select.text <= select.room, `${size}: ${JSON.stringify(select)}`);
    assert.deepEqual(await cutTexts(page, '.base-form .caps-label, .base-form .hint'), [], size);
    const bottom = await scrollMainTo(page, 'end');
    assert.ok(bottom > 0, `the settings screen fits at ${size}`);
    await screenshot(page, screens, `9-settings-end-${size}`);
    await press(page, 'Запустить PPK обработку');
    await waitTitle(page, 'Результаты PPK', 120000);
  }

  // The offset panel's line of a run with the flight's own event file.
  let ownOffsets = null;
  await check(
    'the results open at the top at both window sizes after a long settings screen',
    async () => {
      await press(page, 'Назад');
      await waitText(page, 'Импорт данных полёта');
      await removeNavigation(page);
      await pickInRow(page, 'Навигация (NAV)', [nav]);
      await waitText(page, 'SEPT2650.21P');
      await press(page, 'Далее: Настройки обработки →');
      for (const [width, height] of [
        [1024, 700],
        [1440, 900],
      ]) {
        const size = `${width}x${height}`;
        await windowSize(page, width, height);
        await waitTitle(page, 'Настройки PPK обработки');
        await runFromLongSettings(page, result.base, size);
        const area = await mainArea(page);
        assert.equal(area.top, 0, size);
        // The title, the fix-rate card and the base panel are in view.
        const seen = await page.evaluate(() => {
          const m = document.querySelector('.frame-main').getBoundingClientRect();
          return ['.title-row', '.stat-cards', '.base-columns'].map((sel) => {
            const r = document.querySelector(sel).getBoundingClientRect();
            return r.top >= m.top && r.top < m.bottom;
          });
        });
        assert.deepEqual(seen, [true, true, true], size);
        assert.ok((await bodyText(page)).includes('Введена вручную'), size);
        ownOffsets = await page.evaluate(
          () => document.querySelector('[data-testid="offset-panel"] .offset-header').textContent,
        );
        assert.deepEqual(await platformFonts(page, '.stat-card .stat-label'), ['Roboto'], size);
        assert.deepEqual(await cutTexts(page, '.stat-label, .stat-value, .base-value'), [], size);
        await screenshot(page, screens, `10-results-top-${size}`);
        // A table taller than the area keeps its header row at the top of the
        // area once its top has scrolled away (20 rows fit at 1440 x 900).
        const longer = await page.evaluate(() => {
          const m = document.querySelector('.frame-main');
          const t = document.querySelector('[data-testid="positions-table"]').getBoundingClientRect();
          if (t.height <= m.clientHeight) return false;
          m.scrollTop += t.top - m.getBoundingClientRect().top + 200;
          return true;
        });
        if (longer) {
          await new Promise((r) => setTimeout(r, 300));
          const headerAt = await page.evaluate(
            () =>
              document.querySelector('.positions-head').getBoundingClientRect().top -
              document.querySelector('.frame-main').getBoundingClientRect().top,
          );
          assert.ok(Math.abs(headerAt) <= 1, `header ${headerAt} px from the top at ${size}`);
          await screenshot(page, screens, `11-table-header-${size}`);
        }
        await press(page, 'Назад');
      }
    },
    300000,
  );

  await check(
    'a run during which the event file is changed keeps its own marks and CSV name',
    async () => {
      await waitTitle(page, 'Настройки PPK обработки');
      await holdAnswers(page, 'run_ppk');
      await press(page, 'Запустить PPK обработку');
      await press(page, 'Назад');
      await waitText(page, 'Импорт данных полёта');
      await pickInRow(page, 'MRK (Timestamp)', otherMrk);
      await waitText(page, '12 меток камеры');
      await releaseAnswers(page, 'run_ppk');
      await waitTitle(page, 'Результаты PPK', 120000);
      const run = (await results(page, 'run_ppk')).at(-1);
      assert.equal(run.args.request.mrk_file, mrk);
      const panel = await page.evaluate(
        () => document.querySelector('[data-testid="offset-panel"] .offset-header').textContent,
      );
      // The run's own 20 marks, as in a run without a change, not the other file's 12.
      assert.equal(panel, ownOffsets);
      await page.click('[data-testid="offset-panel"] .offset-header');
      assert.ok((await bodyText(page)).includes('по 20 снимкам'));
      await press(page, '▸ По каждому снимку');
      const perPhoto = await page.evaluate(() => document.querySelector('[data-testid="per-image"]').dataset.rows);
      assert.equal(perPhoto, '20');
      await queueAnswer(page, null);
      await press(page, 'Экспорт CSV');
      const save = (await dialogs(page)).at(-1);
      assert.equal(save.options.defaultPath, path.join(path.dirname(mrk), 'DJI_202109220630_001_PPK.csv'));
      await screenshot(page, screens, '12-run-keeps-marks');
    },
    150000,
  );

  await check(
    'a failed export shows the error look; a long path wraps and leaves no sideways scroll',
    async () => {
      await windowSize(page, 1024, 700);
      await waitTitle(page, 'Результаты PPK');
      await queueAnswer(page, path.join(work, 'no-such-folder', 'x.csv'));
      await press(page, 'Экспорт CSV');
      await page.waitForSelector('.export-message.failed');
      const look = await page.evaluate(() => {
        const m = document.querySelector('.export-message');
        return {
          role: m.getAttribute('role'),
          text: m.textContent,
          ground: getComputedStyle(m).backgroundColor,
          colour: getComputedStyle(m.querySelector('span')).color,
          icon: m.querySelector('svg').getBoundingClientRect().width,
        };
      });
      assert.match(look.text, /^Ошибка: Не удалось создать файл/);
      assert.deepEqual(
        [look.role, look.ground, look.colour, look.icon],
        ['alert', 'rgb(254, 242, 242)', 'rgb(185, 28, 28)', 20],
      );
      await page.evaluate(() => document.querySelector('.export-message').scrollIntoView({ block: 'center' }));
      await screenshot(page, screens, '13-export-failed');

      // A written file at a path of 600 characters without a space: the message
      // wraps inside its panel, the icon keeps its size.
      const deep = path.join(work, 'd'.repeat(200), 'e'.repeat(200));
      fs.mkdirSync(deep, { recursive: true });
      const longTarget = path.join(deep, `${'f'.repeat(600 - deep.length - 5)}.csv`);
      assert.equal(longTarget.length, 600);
      await queueAnswer(page, longTarget);
      await press(page, 'Экспорт CSV');
      await waitText(page, `Экспортировано 20 позиций в ${longTarget}`);
      let area = await mainArea(page);
      assert.ok(area.scrollWidth <= area.clientWidth, `export: ${area.scrollWidth} > ${area.clientWidth}`);
      assert.equal(
        await page.evaluate(() => document.querySelector('.export-message svg').getBoundingClientRect().width),
        20,
      );
      await page.evaluate(() => document.querySelector('.export-message').scrollIntoView({ block: 'center' }));
      await screenshot(page, screens, '14-long-path-export');

      // The event file's failure in the banner on the import screen, then with the failure panel.
      await press(page, 'Новый проект');
      await waitText(page, 'Импорт данных полёта');
      await pickInRow(page, 'MRK (Timestamp)', longPath);
      await page.waitForSelector('.error-banner');
      assert.ok(
        (await page.evaluate(() => document.querySelector('.error-banner-text').textContent)).includes(longPath),
      );
      area = await mainArea(page);
      assert.ok(area.scrollWidth <= area.clientWidth, `banner: ${area.scrollWidth} > ${area.clientWidth}`);
      const close = await page.evaluate(() => {
        const b = document.querySelector('.error-banner').getBoundingClientRect();
        const x = document.querySelector('.error-banner-close').getBoundingClientRect();
        return x.right <= b.right && x.width > 0;
      });
      assert.ok(close, 'the close button stays inside the banner');
      await screenshot(page, screens, '15-long-path-banner');
      await chooseInputs(page, nav);
      await pickInRow(page, 'MRK (Timestamp)', longPath);
      await page.waitForSelector('.error-banner');
      await press(page, 'Далее: Настройки обработки →');
      await page.waitForSelector('[data-testid="failure-panel"]');
      area = await mainArea(page);
      assert.ok(area.scrollWidth <= area.clientWidth, `panel: ${area.scrollWidth} > ${area.clientWidth}`);
      await page.evaluate(() =>
        document.querySelector('[data-testid="failure-panel"]').scrollIntoView({ block: 'center' }),
      );
      await screenshot(page, screens, '16-long-path-panel');
      await press(page, 'Закрыть');
    },
    120000,
  );

  await check('"Не принимаю" ends the program with status 0 and records nothing', async () => {
    page.evaluate(() => window.__TRELVANIS__.process.exit(0)).catch(() => {});
    await withTimeout(child.exited, 30000, 'exit');
    const fresh = path.join(work, 'fresh-data');
    ({ child, page } = await start({ XDG_DATA_HOME: fresh }));
    await waitText(page, 'Лицензионное соглашение');
    page
      .evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Не принимаю').click())
      .catch(() => {});
    assert.equal((await withTimeout(child.exited, 30000, 'decline')).code, 0);
    assert.equal(fs.existsSync(path.join(fresh, 'com.trelvanis.ppk', 'eula-accepted.json')), false);
  });

  console.log(`screenshots in ${screens}`);
}

finish(main);
