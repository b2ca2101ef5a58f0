// The updater in the real program: the test build of the program asks a
// local server, finds a newer version, downloads and installs it into its
// own staged tree, and the relaunch brings up the new version. Started by
// run-e2e.sh under xvfb-run with a fresh HOME; screenshots of each banner
// stage and of the About box go to <build>/e2e-artifacts/updates/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  callCommand,
  check,
  finish,
  freePort,
  launch,
  onCleanup,
  processesOf,
  programPage,
  waitForDebugger,
  withTimeout,
} from './harness.mjs';

const build = process.env.TRELVANIS_E2E_BUILD;
const prefix = path.dirname(path.dirname(process.env.TRELVANIS_E2E_PROGRAM));
const settings = JSON.parse(fs.readFileSync(path.join(build, 'update-test', 'settings.json'), 'utf8'));
const shots = path.join(build, 'e2e-artifacts', 'updates');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'updates-e2e-'));
const installed = path.join(work, 'trelvanis'); // the staged tree the test program runs from
const program = path.join(installed, 'bin', 'trelvanis-ppk');

const CONNECTION = 'Не удалось связаться с сервером обновлений. Проверьте подключение к интернету.';

// ---- the staged tree and the update package ----

function stageTree(dir, programFile) {
  fs.cpSync(prefix, dir, { recursive: true });
  fs.copyFileSync(programFile, path.join(dir, 'bin', 'trelvanis-ppk'));
  fs.chmodSync(path.join(dir, 'bin', 'trelvanis-ppk'), 0o755);
}

function makePackage() {
  const next = path.join(work, 'next');
  stageTree(next, path.join(build, 'app', 'trelvanis-ppk-update-next'));
  const archive = path.join(work, 'update.tar.gz');
  execFileSync('tar', ['-C', next, '-czf', archive, '.']);
  execFileSync(
    settings.minisign,
    [
      '-S',
      '-s',
      path.join(build, 'update-test', 'test.key'),
      '-m',
      archive,
      '-x',
      `${archive}.minisig`,
      '-t',
      `trelvanis-ppk ${settings.next_version} linux-x86_64`,
    ],
    { stdio: 'ignore' },
  );
  return {
    bytes: fs.readFileSync(archive),
    signature: fs.readFileSync(`${archive}.minisig`).toString('base64'),
    programBytes: fs.readFileSync(path.join(next, 'bin', 'trelvanis-ppk')),
  };
}

// ---- the update server ----

// The package's second half waits for `release()` while a hold is set, so
// the download's progress can be seen.
function updateServer(pkg) {
  let hold = null;
  const base = `http://127.0.0.1:${settings.port}`;
  const release = {
    version: settings.next_version,
    notes: 'Быстрее экспорт и новые карты',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: {
      'linux-x86_64': { url: `${base}/pkg/update.tar.gz`, signature: pkg.signature, size: pkg.bytes.length },
    },
  };
  const server = http.createServer(async (req, res) => {
    if (req.url === '/api/updates/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(release));
    } else if (req.url === '/pkg/update.tar.gz') {
      res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': pkg.bytes.length });
      const half = Math.floor(pkg.bytes.length / 2);
      res.write(pkg.bytes.subarray(0, half));
      if (hold) await hold.promise;
      res.end(pkg.bytes.subarray(half));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return {
    start: () =>
      new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(settings.port, '127.0.0.1', resolve);
      }),
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
    holdDownload() {
      let open;
      const promise = new Promise((r) => {
        open = r;
      });
      hold = { promise, open };
    },
    release() {
      if (hold) hold.open();
      hold = null;
    },
    // A later release in the description.
    offer(version, notes) {
      Object.assign(release, { version, notes });
    },
  };
}

// ---- the program ----

// Instances started by the program itself (relaunch), by their executable.
const instances = () => processesOf(program);

onCleanup(() => {
  for (const pid of instances()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone already */
    }
  }
});
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page of the instance `running` ({exitCode} is null while it runs).
async function connect(port, running) {
  await waitForDebugger(port, running, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  return { browser, page: await programPage(browser) };
}

// A relaunched instance, which is not a child of the test.
const instance = (pid) => ({
  get exitCode() {
    return instances().includes(pid) ? null : -1;
  },
});

// ---- the page ----

const waitForText = (page, text, timeout = 30000) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout }, text);

async function clickButton(page, name) {
  await page.waitForFunction(
    (n) =>
      [...document.querySelectorAll('button')].some(
        (b) => (b.getAttribute('aria-label') || b.textContent.trim()) === n && !b.disabled,
      ),
    { timeout: 30000 },
    name,
  );
  await page.evaluate(
    (n) =>
      [...document.querySelectorAll('button')]
        .find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === n && !b.disabled)
        .click(),
    name,
  );
}

const bannerText = (page) =>
  page.evaluate(() => {
    const b = document.querySelector('.notice-banner');
    return b ? b.innerText : null;
  });

async function shot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

async function acceptAgreement(page) {
  await page.waitForSelector('[data-testid="eula-text"]', { timeout: 30000 });
  await page.evaluate(() => {
    const box = document.querySelector('[data-testid="eula-text"]');
    box.scrollTop = box.scrollHeight;
    box.dispatchEvent(new Event('scroll'));
  });
  await clickButton(page, 'Принимаю');
  await page.waitForSelector('.frame', { timeout: 30000 });
}

const op = (page, group, name) =>
  page.evaluate(
    (g, n) =>
      window.__TRELVANIS__[g][n]().then(
        (v) => ({ ok: true, v }),
        (e) => ({ ok: false, e: String(e) }),
      ),
    group,
    name,
  );

// ---- the run ----

async function main() {
  stageTree(installed, path.join(build, 'app', 'trelvanis-ppk-update-test'));
  const pkg = makePackage();
  const server = updateServer(pkg);
  await server.start();
  server.holdDownload();

  const port = await freePort();
  const first = launch(program, port);
  let { browser, page } = await connect(port, first);

  await check('the silent check at start shows the offer once the agreement is accepted', async () => {
    await acceptAgreement(page);
    await waitForText(page, `Доступна версия ${settings.next_version}`);
    assert.equal(
      await bannerText(page),
      `Доступна версия ${settings.next_version} — Быстрее экспорт и новые карты\nОбновить`,
    );
    await shot(page, '1-available');
  });

  await check('"Обновить" shows the download with its progress, then the restart', async () => {
    await clickButton(page, 'Обновить');
    // The first half arrives in several pieces: wait until all of it is counted.
    await page.waitForFunction(
      () => {
        const m = /Загрузка обновления — (\d+)%/.exec(document.body.innerText);
        return m && Number(m[1]) >= 30;
      },
      { timeout: 30000 },
    );
    const text = await bannerText(page);
    const percent = Number(/(\d+)%/.exec(text)[1]);
    assert.ok(percent >= 30 && percent <= 70, text);
    assert.equal(await page.$('.notice-close'), null, 'the download cannot be closed');
    assert.match(text, /Отменить$/, 'the download can be given up');
    await shot(page, '2-downloading');
    server.release();
    await waitForText(page, `Версия ${settings.next_version} установлена.`);
    assert.match(await bannerText(page), /Нужен перезапуск\.\nПерезапустить$/);
    await shot(page, '3-ready');
    assert.ok(fs.readFileSync(program).equals(pkg.programBytes), 'the new program is not in place');
    assert.deepEqual(
      fs.readdirSync(work).filter((n) => n.includes('update-')),
      [],
      'staging left behind',
    );
  });

  await check('the About box shows the version and the three legal texts, and closes', async () => {
    await clickButton(page, 'О программе');
    await page.waitForSelector('[role="dialog"]', { timeout: 10000 });
    await waitForText(page, 'Поддержка');
    const about = await page.$eval('[role="dialog"]', (d) => d.innerText);
    assert.match(about, new RegExp(`Версия\\s+${settings.version.replace(/\./g, '\\.')}`));
    assert.match(about, /Спутниковые вычисления/);
    await shot(page, '4-about');
    for (const [tab, text] of [
      ['Соглашение', 'ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ'],
      ['RTKLIB', 'Takasu'],
      ['Сторонние компоненты', 'RTKLIB'],
    ]) {
      await page.evaluate(
        (t) => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === t).click(),
        tab,
      );
      await page.waitForFunction(
        (t) => (document.querySelector('.about-text') || {}).innerText?.includes(t),
        { timeout: 10000 },
        text,
      );
      if (tab === 'Соглашение') await shot(page, '5-about-agreement');
    }
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 5000 });
    await clickButton(page, 'О программе');
    await page.waitForSelector('[role="dialog"]', { timeout: 10000 });
    await page.mouse.click(8, 8); // the backdrop, outside the box
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 5000 });
  });

  await check(
    '"Перезапустить" ends this instance and brings up the new version',
    async () => {
      // The page goes away with the program while the click is answered.
      await clickButton(page, 'Перезапустить').catch(() => {});
      const { code } = await withTimeout(first.exited, 30000, 'the old instance to end');
      assert.equal(code, 0);
      browser.disconnect();
      const deadline = Date.now() + 20000;
      while (instances().length === 0 && Date.now() < deadline) await sleep(100);
      assert.equal(instances().length, 1, 'no relaunched instance runs');
      const pid = instances()[0];
      ({ browser, page } = await connect(port, instance(pid)));
      await page.waitForSelector('.frame', { timeout: 30000 });
      assert.deepEqual(await op(page, 'app', 'getVersion'), { ok: true, v: settings.next_version });
      // The footer shows the version of the program that runs the page.
      assert.match(
        await page.$eval('.frame-footer', (f) => f.innerText),
        new RegExp(`Trelvanis PPK v${settings.next_version.replace(/\./g, '\\.')}`),
      );
      assert.equal((await callCommand(page, 'legal_notices', {})).v.version, settings.next_version);
      await clickButton(page, 'О программе');
      await waitForText(page, 'Поддержка');
      assert.match(
        await page.$eval('[role="dialog"]', (d) => d.innerText),
        new RegExp(`Версия\\s+${settings.next_version.replace(/\./g, '\\.')}`),
      );
      await shot(page, '6-relaunched-about');
      await page.keyboard.press('Escape');
      // Its own silent check finds the same version on the server: quiet.
      await sleep(2000);
      assert.equal(await bannerText(page), null);
      await clickButton(page, 'Проверить обновления');
      await waitForText(page, 'У вас последняя версия');
      await shot(page, '7-uptodate');
    },
    90000,
  );

  await check(
    'without a reachable server the silent check leaves the page quiet',
    async () => {
      browser.disconnect();
      await server.stop();
      for (const pid of instances()) process.kill(pid, 'SIGKILL');
      while (instances().length) await sleep(100);
      const again = launch(program, port);
      ({ browser, page } = await connect(port, again));
      await page.waitForSelector('.frame', { timeout: 30000 });
      await sleep(3000);
      assert.equal(await bannerText(page), null);
      await clickButton(page, 'Проверить обновления');
      await waitForText(page, CONNECTION);
      assert.equal(await bannerText(page), CONNECTION);
      await shot(page, '8-failed');
      await clickButton(page, 'Закрыть');
      await page.waitForFunction(() => !document.querySelector('.notice-banner'), { timeout: 5000 });
    },
    90000,
  );

  await check(
    'release notes of 300 KB stay two lines high until opened, and the footer stays on screen',
    async () => {
      const [major, minor] = settings.next_version.split('.').map(Number);
      const later = `${major}.${minor + 1}.0`;
      server.offer(later, `${'ж'.repeat(3000)} ${'Исправлено чтение файлов. '.repeat(12000)}`);
      await server.start();
      await clickButton(page, 'Проверить обновления');
      await waitForText(page, `Доступна версия ${later}`);
      const sizes = () =>
        page.evaluate(() => ({
          banner: document.querySelector('.notice-banner').getBoundingClientRect().height,
          overflow: (() => {
            const notes = document.querySelector('[data-testid="update-notes"]');
            return notes.scrollWidth - notes.clientWidth;
          })(),
          footer: document.querySelector('.frame-footer').getBoundingClientRect().bottom,
          window: window.innerHeight,
        }));
      const closed = await sizes();
      assert.ok(closed.banner < 80, `the banner is ${closed.banner} px high`);
      assert.ok(closed.footer <= closed.window, 'the footer went off screen');
      await shot(page, '9-long-notes');
      await clickButton(page, 'Подробнее');
      const open = await sizes();
      assert.ok(open.banner <= open.window * 0.3 + 40, `the opened banner is ${open.banner} px high`);
      assert.ok(open.footer <= open.window, 'the footer went off screen');
      await shot(page, '10-long-notes-open');
      assert.ok(open.overflow <= 0, `the notes are ${open.overflow} px wider than the strip`);
      browser.disconnect();
      await server.stop();
    },
    90000,
  );
}

finish(main);
