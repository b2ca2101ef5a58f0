// The file dialogs as the user meets them: the page's own button opens Qt's
// real open dialog (no stand-in answers it), which reads Russian under a
// locale that is not, and opens in the home folder rather than the folder
// the program was started from. Runs the test build of the program that
// photographs each file dialog it opens, writes down the texts it shows and
// then cancels it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { freePort, launch, waitForDebugger, programPage, check, finish } from './harness.mjs';
import { acceptAgreement } from './map-driver.mjs';

const build = process.env.TRELVANIS_E2E_BUILD;
const program = path.join(build, 'app', 'trelvanis-ppk-e2e-dialogs');
// Kept after the run: the photograph of the dialog is for people to look at.
const screens = path.join(build, 'e2e-screens-dialogs');

async function report(name, ms = 30000) {
  const file = path.join(screens, `${name}.json`);
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (fs.existsSync(file)) return JSON.parse(fs.readFileSync(file, 'utf8'));
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`no dialog was photographed (${file})`);
}

async function main() {
  assert.ok(fs.existsSync(program), `test program not built: ${program}`);
  fs.rmSync(screens, { recursive: true, force: true });
  fs.mkdirSync(screens, { recursive: true });
  const home = process.env.HOME;
  assert.notEqual(path.resolve(process.cwd()), path.resolve(home));

  const port = await freePort();
  // An English locale: the dialogs must read Russian whatever it is.
  const child = launch(program, port, {
    env: { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: 'en', TRELVANIS_DIALOG_PROBE_DIR: screens },
  });
  await waitForDebugger(port, child, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await programPage(browser);
  await acceptAgreement(page);

  await check("the rover row's button opens Qt's open dialog, in Russian and at home", async () => {
    const pressed = await page.evaluate(() => {
      const row = [...document.querySelectorAll('.file-row')].find((r) =>
        r.querySelector('.file-row-label').textContent.startsWith('Ровер (OBS)'),
      );
      if (!row) return false;
      row.querySelector('.file-row-button').click();
      return true;
    });
    assert.ok(pressed, 'no rover row');
    const seen = await report('dialog-1');
    assert.equal(seen.title, 'Observation ровера');
    assert.equal(path.resolve(seen.folder), path.resolve(home), 'the dialog opens in the home folder');
    const texts = seen.texts.map((t) => t.replace(/&/g, ''));
    for (const russian of ['Перейти к:', 'Имя файла:', 'Типы файлов:', 'Открыть', 'Отмена', 'Имя']) {
      assert.ok(texts.includes(russian), `"${russian}" not shown; shown: ${JSON.stringify(texts)}`);
    }
    for (const english of [
      'Look in:',
      'File name:',
      'Files of type:',
      'Open',
      'Cancel',
      'Name',
      'Size',
      'Date Modified',
      'Back',
      'Create New Folder',
    ]) {
      assert.ok(!texts.includes(english), `"${english}" shown in English`);
    }
    const png = fs.statSync(path.join(screens, 'dialog-1.png'));
    assert.ok(png.size > 10000, `the photograph has ${png.size} bytes`);
  });

  await check('the cancelled dialog leaves the row empty', async () => {
    await page.waitForFunction(
      () => {
        const row = [...document.querySelectorAll('.file-row')].find((r) =>
          r.querySelector('.file-row-label').textContent.startsWith('Ровер (OBS)'),
        );
        return row && !row.textContent.includes('/');
      },
      { timeout: 10000 },
    );
  });

  browser.disconnect();
}

finish(main);
