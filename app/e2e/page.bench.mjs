// Benchmark (not a test) of the results screen in the real program with
// 10,000 camera positions: the Fujisawa flight with an event file of 10,000
// marks, run through the page. Prints the median of several rounds for showing
// the table, changing the sort, changing the filter and opening the per-photo
// offsets, each measured from the user's action to the first frame after the
// new rows are in place.
// Run: bash app/e2e/run-e2e.sh <build dir> <shared data dir> page.bench.mjs
// With TRELVANIS_BENCH_SHORT=1 one round only, so that CI sees it run.
import fs from 'node:fs';
import path from 'node:path';
import { finish, killAll } from './harness.mjs';
import { answerDialogs, flightCopy, pickInRow, press, start, waitText, waitTitle, writeMrk } from './page-driver.mjs';

const count = 10000;
const rounds = process.env.TRELVANIS_BENCH_SHORT ? 1 : 7;
const shared = process.env.TRELVANIS_E2E_SHARED;
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'page-bench-'));
const flight = flightCopy(shared, work);
const mrk = path.join(work, 'Timestamp.MRK');
// 10,000 marks spread over the rover's six minutes of observations.
writeMrk(mrk, { week: 2176, first: 282600.5, step: 358 / count, count, lat: 35.342058, lon: 139.521986, height: 84.7 });

const step = (what) => {
  if (process.env.BENCH_TRACE) console.log(`${new Date().toISOString()} ${what}`);
};
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs `action` in the page and answers the milliseconds until the first frame
// after the table lists `rows` positions.
function timeAction(page, action, rows) {
  return page.evaluate(
    (act, want) =>
      new Promise((resolve) => {
        const table = () => document.querySelector('[data-testid="positions-table"]');
        const t0 = performance.now();
        // eslint-disable-next-line no-new-func
        new Function(act)();
        const frame = () =>
          requestAnimationFrame(() => {
            if (!table() || Number(table().dataset.rows) !== want) {
              frame();
              return;
            }
            // The frame after: the one that shows the rows.
            requestAnimationFrame(() => resolve(performance.now() - t0));
          });
        frame();
      }),
    action,
    rows,
  );
}

async function main() {
  const { page } = await start();
  await waitText(page, 'Лицензионное соглашение');
  await page.evaluate(() => {
    const box = document.querySelector('[data-testid="eula-text"]');
    box.scrollTop = box.scrollHeight;
  });
  await waitText(page, 'Продолжая, вы принимаете условия соглашения.');
  await press(page, 'Принимаю');
  await waitText(page, 'Импорт данных полёта');
  await answerDialogs(page);
  await pickInRow(page, 'Ровер (OBS)', path.join(flight, 'SEPT265G.21O'));
  await pickInRow(page, 'База (OBS)', path.join(flight, '3034265G.21O'));
  await pickInRow(page, 'Навигация (NAV)', [path.join(flight, 'SEPT2650.21P')]);
  await pickInRow(page, 'MRK (Timestamp)', mrk);
  await waitText(page, `${count} меток камеры`);
  await press(page, 'Далее: Настройки обработки →');

  const show = [];
  const sort = [];
  const filter = [];
  const perPhoto = [];
  for (let round = 0; round < rounds; round += 1) {
    // Showing the table: from the moment the job's answer reaches the page.
    await page.evaluate(() => {
      window.__shown = new Promise((resolve) => {
        const check = () =>
          requestAnimationFrame(() => {
            const table = document.querySelector('[data-testid="positions-table"]');
            const done = window.__E2E__.results.filter((r) => r.command === 'run_ppk').at(-1);
            if (done && table && table.querySelector('tbody tr:not(.spacer)')) {
              requestAnimationFrame(() =>
                resolve({ ms: performance.now() - done.at, rows: Number(table.dataset.rows) }),
              );
              return;
            }
            check();
          });
        check();
      });
    });
    await press(page, 'Запустить PPK обработку');
    step('run');
    await waitTitle(page, 'Результаты PPK', 120000);
    step('results');
    const shown = await page.evaluate(() => window.__shown);
    step('shown');
    if (shown.rows !== count) throw new Error(`the table shows ${shown.rows} rows`);
    show.push(shown.ms);

    sort.push(
      await timeAction(
        page,
        `[...document.querySelectorAll('th')].find((t) => t.textContent === 'Высота').click()`,
        count,
      ),
    );
    sort.push(
      await timeAction(
        page,
        `[...document.querySelectorAll('th')].find((t) => t.textContent === 'Высота ↑').click()`,
        count,
      ),
    );
    const fixCount = await page.evaluate(() =>
      Number(
        document.querySelector('select[aria-label="Фильтр"] option[value="Float"]').textContent.match(/\((\d+)\)/)[1],
      ),
    );
    const choose = (v) => `const s = document.querySelector('select[aria-label="Фильтр"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '${v}');
      s.dispatchEvent(new Event('change', { bubbles: true }));`;
    filter.push(await timeAction(page, choose('Float'), fixCount));
    filter.push(await timeAction(page, choose('all'), count));
    step('sorted and filtered');
    // The per-photo offsets: from the press to the first frame with their rows.
    await page.click('[data-testid="offset-panel"] .offset-header');
    perPhoto.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const t0 = performance.now();
            [...document.querySelectorAll('button')].find((b) => b.textContent === '▸ По каждому снимку').click();
            const frame = () =>
              requestAnimationFrame(() => {
                if (!document.querySelector('[data-testid="per-image"] tbody tr:not(.spacer)')) {
                  frame();
                  return;
                }
                requestAnimationFrame(() => resolve(performance.now() - t0));
              });
            frame();
          }),
      ),
    );
    step('per-photo offsets');
    await press(page, 'Назад');
    await waitTitle(page, 'Настройки PPK обработки');
  }
  const line = (what, xs) =>
    console.log(
      `${what.padEnd(34)} median ${median(xs).toFixed(1)} ms  (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, n=${xs.length})`,
    );
  console.log(`results screen with ${count} camera positions, in the real program`);
  line('show the table', show);
  line('change the sort (height)', sort);
  line('change the filter (Float / all)', filter);
  line('open the per-photo offsets', perPhoto);
  console.log(`per-photo offsets against showing the table: ${(median(perPhoto) / median(show)).toFixed(2)}`);
  killAll();
}

finish(main);
