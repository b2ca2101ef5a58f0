// Driving the page as a user does: by the texts of its buttons and rows. The
// one stand-in is the shell's file dialogs, which answer from a queue that the
// script fills; command answers are recorded as they pass.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { freePort, launch, programPage, waitForDebugger } from './harness.mjs';

const program = process.env.TRELVANIS_E2E_PROGRAM;

export async function start(env = {}) {
  const port = await freePort();
  const child = launch(program, port, { env });
  await waitForDebugger(port, child, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await programPage(browser);
  return { child, browser, page };
}

export async function answerDialogs(page) {
  await page.evaluate(() => {
    const real = window.__TRELVANIS__;
    const e2e = { answers: [], dialogs: [], results: [], held: {} };
    window.__E2E__ = e2e;
    // A held command's answer reaches the page only when the test lets it go,
    // so a screen that lasts as long as the command can be looked at.
    const delivered = (command) => {
      const gate = e2e.held[command];
      return gate ? gate.promise : Promise.resolve();
    };
    const record = (command, args) =>
      real.invoke(command, args).then(
        async (value) => {
          e2e.results.push({ command, args, ok: true, value, at: performance.now() });
          await delivered(command);
          return value;
        },
        async (error) => {
          e2e.results.push({ command, args, ok: false, error, at: performance.now() });
          await delivered(command);
          throw error;
        },
      );
    const answer = (kind) => (options) => {
      e2e.dialogs.push({ kind, options });
      return Promise.resolve(e2e.answers.length ? e2e.answers.shift() : null);
    };
    // Events of a held kind wait, once one with the given stage has been
    // delivered, until the test lets them go.
    const listen = (event, handler) =>
      real.listen(event, (e) => {
        const gate = e2e.held[`event:${event}`];
        if (gate && gate.after === null) {
          gate.queue.push(() => handler(e));
          return;
        }
        handler(e);
        if (gate && e.payload && e.payload.stage === gate.after) gate.after = null;
      });
    window.__TRELVANIS__ = Object.freeze({
      ...real,
      invoke: record,
      listen,
      dialog: Object.freeze({ ...real.dialog, open: answer('open'), save: answer('save') }),
    });
  });
}

// Holds the answers of `command` from now on until releaseAnswers.
export const holdAnswers = (page, command) =>
  page.evaluate((c) => {
    let release;
    const promise = new Promise((resolve) => {
      release = resolve;
    });
    window.__E2E__.held[c] = { promise, release };
  }, command);
export const releaseAnswers = (page, command) =>
  page.evaluate((c) => {
    const gate = window.__E2E__.held[c];
    delete window.__E2E__.held[c];
    if (gate) gate.release();
  }, command);

export const holdEventsAfter = (page, event, stage) =>
  page.evaluate(
    (e, stage) => {
      window.__E2E__.held[`event:${e}`] = { after: stage, queue: [] };
    },
    event,
    stage,
  );
export const releaseEvents = (page, event) =>
  page.evaluate((e) => {
    const gate = window.__E2E__.held[`event:${e}`];
    delete window.__E2E__.held[`event:${e}`];
    if (gate) gate.queue.forEach((deliver) => deliver());
  }, event);

export const queueAnswer = (page, answer) => page.evaluate((a) => window.__E2E__.answers.push(a), answer);
export const dialogs = (page) => page.evaluate(() => window.__E2E__.dialogs);
export const results = (page, command) =>
  page.evaluate((c) => window.__E2E__.results.filter((r) => r.command === c), command);

export const waitText = (page, text, timeout = 30000) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout }, text);

// Waits for the screen whose title (its h1) is `title`; cheap also on a screen
// with a large table, unlike reading the whole text.
export const waitTitle = (page, title, timeout = 30000) =>
  page.waitForFunction(
    (t) => [...document.querySelectorAll('h1')].some((h) => h.textContent === t),
    { timeout },
    title,
  );

export const bodyText = (page) => page.evaluate(() => document.body.innerText);

// Presses the button whose text (or accessible name) is exactly `name`,
// optionally inside the element matched by `within`.
export async function press(page, name, within = 'body') {
  const found = await page.evaluate(
    (n, w) => {
      const scope = document.querySelector(w);
      if (!scope) return 'no scope';
      const b = [...scope.querySelectorAll('button, th')].find(
        (x) => x.textContent.trim() === n || x.getAttribute('aria-label') === n,
      );
      if (!b) return 'no button';
      if (b.disabled) return 'disabled';
      b.click();
      return 'ok';
    },
    name,
    within,
  );
  if (found !== 'ok') throw new Error(`button "${name}": ${found}`);
}

export const isDisabled = (page, name) =>
  page.evaluate((n) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === n);
    return b ? b.disabled : null;
  }, name);

// The pick button of the file row labelled `label`.
export async function pickInRow(page, label, answer) {
  await queueAnswer(page, answer);
  const ok = await page.evaluate((l) => {
    const row = [...document.querySelectorAll('.file-row')].find((r) =>
      r.querySelector('.file-row-label').textContent.startsWith(l),
    );
    if (!row) return false;
    row.querySelector('.file-row-button').click();
    return true;
  }, label);
  if (!ok) throw new Error(`no file row "${label}"`);
}

export async function selectOption(page, ariaLabel, value) {
  await page.evaluate(
    (l, v) => {
      const s = document.querySelector(`select[aria-label="${l}"]`);
      const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
      setter.call(s, v);
      s.dispatchEvent(new Event('change', { bubbles: true }));
    },
    ariaLabel,
    value,
  );
}

// The table's rows as cell texts.
export const tableRows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="positions-table"] tbody tr:not(.spacer)')].map((r) =>
      [...r.children].map((c) => c.textContent),
    ),
  );

export async function screenshot(page, dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// Copies of the Fujisawa flight's rover, base and navigation files in a
// folder of the run: the program writes its solution beside the rover, and
// the shared data are never written to. The folder's path.
export function flightCopy(shared, work) {
  const source = path.join(shared, 'flights/cssrlib-fujisawa-2021-09-22-kinematic');
  const dir = path.join(work, 'flight-data');
  fs.mkdirSync(dir, { recursive: true });
  for (const name of ['SEPT265G.21O', '3034265G.21O', 'SEPT2650.21P']) {
    fs.copyFileSync(path.join(source, name), path.join(dir, name));
    fs.chmodSync(path.join(dir, name), 0o644);
  }
  return dir;
}

// A DJI camera event file with `count` marks from `first` seconds of GPS week
// `week` on, `step` seconds apart, around the given point.
export function writeMrk(file, { week, first, step, count, lat, lon, height }) {
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const t = (first + i * step).toFixed(6);
    const la = (lat + (i % 50) * 1e-6).toFixed(9);
    const lo = (lon + Math.floor(i / 50) * 1e-6).toFixed(9);
    lines.push(
      `${i + 1}\t${t}\t[${week}]\t0,N\t0,E\t0,V\t${la},Lat\t${lo},Lon\t${height.toFixed(3)},Ellh\t1.0, 1.0, 2.0\t16,Q`,
    );
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, lines.join('\n') + '\n');
}

// The page at a window size of width × height (the web view's own size).
export const windowSize = (page, width, height) => page.setViewport({ width, height });

// The frame's scrolling area: where it stands and whether it scrolls sideways.
export const mainArea = (page) =>
  page.evaluate(() => {
    const m = document.querySelector('.frame-main');
    return {
      top: m.scrollTop,
      height: m.clientHeight,
      scrollHeight: m.scrollHeight,
      scrollWidth: m.scrollWidth,
      clientWidth: m.clientWidth,
    };
  });

export const scrollMainTo = (page, top) =>
  page.evaluate((t) => {
    const m = document.querySelector('.frame-main');
    m.scrollTop = t === 'end' ? m.scrollHeight : t;
    return m.scrollTop;
  }, top);

// The accessible name or text of the element that has the focus.
export const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e ? (e.getAttribute('aria-label') || e.textContent.trim()).slice(0, 40) : null;
  });

// Empties the navigation list through its "Убрать" buttons.
export const removeNavigation = (page) =>
  page.evaluate(() => {
    for (const b of [...document.querySelectorAll('button')].filter((x) => x.textContent.trim() === 'Убрать'))
      b.click();
  });

// The faces the web engine drew the text of the first element matching
// `selector` with, e.g. ['Roboto'].
export async function platformFonts(page, selector) {
  const cdp = await page.target().createCDPSession();
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.familyName);
  } finally {
    await cdp.detach();
  }
}

// Elements matching `selector` whose text does not fit their box.
export const cutTexts = (page, selector) =>
  page.evaluate(
    (sel) =>
      [...document.querySelectorAll(sel)].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
    selector,
  );
