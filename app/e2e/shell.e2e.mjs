// Drives the installed program over the web engine's remote debugging port.
// Started by run-e2e.sh under xvfb-run with a fresh HOME and data folders.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  freePort,
  launch as start,
  withTimeout,
  waitForDebugger,
  programPage,
  check,
  finish,
  tileOf,
  xhr,
  onCleanup,
  processesOf,
  callCommand,
} from './harness.mjs';

const program = process.env.TRELVANIS_E2E_PROGRAM;
const overviewPath = process.env.TRELVANIS_E2E_OVERVIEW;
const rtklibLicensePath = process.env.TRELVANIS_E2E_RTKLIB_LICENSE;

const launch = (port) => start(program, port, { args: ['--some-file.obs'] });

// Instances started by the program itself (relaunch) are found by the
// executable of this run's staging prefix and ended by their id.
const strays = () => processesOf(program);

function killStrays() {
  for (const pid of strays()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone already */
    }
  }
}

onCleanup(killStrays);

async function main() {
  assert.ok(program && fs.existsSync(program), `program not installed: ${program}`);
  const port = await freePort();
  const first = launch(port);
  await waitForDebugger(port, first, 60000);
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });

  const page = await programPage(browser);

  const statuses = new Map();
  const cdp = await page.target().createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.responseReceived', (e) => statuses.set(e.response.url, e.response.status));
  const invoke = (cmd, args) => callCommand(page, cmd, args);
  // run_ppk on inputs that do not exist: its failure as a value and the
  // ppk:progress events that reached a listener by 300 ms after it.
  const runWithoutInputs = () =>
    page.evaluate(async () => {
      const api = window.__TRELVANIS__;
      const events = [];
      const unlisten = await api.listen('ppk:progress', (e) => events.push(e.payload));
      const request = {
        rover_obs: '/nonexistent/rover.obs',
        base_obs: '/nonexistent/base.obs',
        nav_files: ['/nonexistent/nav.nav'],
        mrk_file: '/nonexistent/Timestamp.MRK',
      };
      const run = await api.invoke('run_ppk', { request }).then(
        (v) => ({ ok: true, v }),
        (e) => ({ ok: false, e }),
      );
      await new Promise((res) => setTimeout(res, 300));
      unlisten();
      return { run, events };
    });
  const op = (fn, ...args) =>
    page.evaluate(
      (f, a) => {
        const [group, name] = f.split('.');
        return window.__TRELVANIS__[group][name](...a).then(
          (v) => ({ ok: true, v }),
          (e) => ({ ok: false, e: String(e) }),
        );
      },
      fn,
      args,
    );

  await check('the window is titled "Trelvanis PPK" and shown', async () => {
    assert.equal(await page.title(), 'Trelvanis PPK');
    assert.deepEqual(await op('window.title'), { ok: true, v: 'Trelvanis PPK' });
    assert.deepEqual(await op('window.isMinimized'), { ok: true, v: false });
    const size = await op('window.innerSize');
    assert.ok(size.ok && size.v.width >= 1024 && size.v.height >= 600, JSON.stringify(size));
  });

  await check('the page is served from the program', async () => {
    assert.equal(await page.evaluate(() => location.href), 'app://localhost/index.html');
    const doc = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const r = new XMLHttpRequest();
          r.open('GET', '/index.html');
          r.onload = () =>
            resolve({ status: r.status, type: r.getResponseHeader('Content-Type'), text: r.responseText });
          r.onerror = () => resolve({ error: true });
          r.send();
        }),
    );
    assert.equal(doc.status, 200);
    assert.match(doc.type, /^text\/html/);
    assert.match(doc.text, /id="root"/);
    const missing = await xhr(page, 'app://localhost/no-such-file.js');
    assert.ok(missing.error, 'an unknown asset must not load');
  });

  await check('every embedded file is served unchanged under its exact path', async () => {
    const files = [];
    const walk = (root, dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, e.name);
        if (e.isDirectory()) walk(root, full);
        else files.push({ root, file: full });
      }
    };
    for (const root of process.env.TRELVANIS_E2E_WEB_ROOTS.split('|')) walk(root, root);
    assert.ok(files.length > 0);
    for (const { root, file } of files) {
      const rel = '/' + path.relative(root, file).split(path.sep).join('/');
      const url = 'app://localhost' + rel.split('/').map(encodeURIComponent).join('/');
      const served = await page.evaluate(
        (u) =>
          new Promise((resolve) => {
            const r = new XMLHttpRequest();
            r.open('GET', u);
            r.responseType = 'arraybuffer';
            r.onload = () => {
              const bytes = new Uint8Array(r.response);
              let bin = '';
              for (let i = 0; i < bytes.length; i += 0x8000)
                bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              resolve({ status: r.status, type: r.getResponseHeader('Content-Type'), data: btoa(bin) });
            };
            r.onerror = () => resolve({ error: true });
            r.send();
          }),
        url,
      );
      assert.equal(served.status, 200, rel);
      assert.ok(Buffer.from(served.data, 'base64').equals(fs.readFileSync(file)), `${rel} differs`);
      const ext = path.extname(file).toLowerCase();
      const expected = {
        '.html': /^text\/html/,
        '.js': /^text\/javascript/,
        '.css': /^text\/css/,
        '.svg': /^image\/svg\+xml/,
        '.pbf': /^application\/x-protobuf/,
        '.png': /^image\/png/,
        '.json': /^application\/json/,
      }[ext];
      if (expected) assert.match(served.type || '', expected, rel);
    }
  });

  await check('eula_state answers through the bridge, eula_accept records the acceptance', async () => {
    const before = await invoke('eula_state', {});
    assert.equal(before.ok, true);
    assert.deepEqual(Object.keys(before.v), ['accepted', 'text']);
    assert.equal(before.v.accepted, false);
    assert.match(before.v.text, /ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ/);
    assert.deepEqual(await invoke('eula_accept', {}), { ok: true, v: null });
    const after = await invoke('eula_state', {});
    assert.equal(after.v.accepted, true);
    const record = fs.readFileSync(
      path.join(process.env.XDG_DATA_HOME, 'com.trelvanis.ppk', 'eula-accepted.json'),
      'utf8',
    );
    const lines = record.split('\n');
    assert.equal(lines.length, 5);
    assert.equal(lines[3], '  "app_version": "0.3.0"');
    assert.ok(record.endsWith('}'));
  });

  await check('legal_notices carries the version and the engine licence from its source', async () => {
    const notices = await invoke('legal_notices', {});
    assert.equal(notices.ok, true);
    assert.deepEqual(Object.keys(notices.v), ['version', 'third_party', 'rtklib_license', 'eula']);
    assert.equal(notices.v.version, '0.3.0');
    assert.equal(notices.v.rtklib_license, fs.readFileSync(rtklibLicensePath, 'utf8'));
    assert.match(notices.v.third_party, /RTKLIB/);
  });

  await check('an unknown command is rejected, also one differing only in case', async () => {
    for (const name of ['no_such_command', 'Eula_state', 'eula_state ']) {
      const r = await invoke(name, {});
      assert.equal(r.ok, false, name);
      assert.equal(typeof r.e, 'string');
    }
  });

  await check('a shell operation outside the grant is refused', async () => {
    const r = await op('window.setTitle', 'x');
    assert.equal(r.ok, false);
    assert.equal(await page.title(), 'Trelvanis PPK');
    assert.deepEqual(await op('window.title'), { ok: true, v: 'Trelvanis PPK' });
  });

  await check(
    'the command table holds every command; missing arguments are rejected before anything runs',
    async () => {
      const unknown = await invoke('no_such_command', {});
      const notFound = unknown.e.replace('no_such_command', '');
      for (const name of [
        'run_ppk',
        'validate_file',
        'parse_mrk',
        'export_csv',
        'maps_remove',
        'maps_cancel',
        'maps_download',
        'maps_import',
      ]) {
        const r = await invoke(name, {});
        assert.equal(r.ok, false, name);
        assert.notEqual(r.e.replace(name, ''), notFound, `${name} is not in the table`);
      }
      const state = await invoke('maps_state', {});
      assert.equal(state.ok, true);
      assert.deepEqual(Object.keys(state.v), ['catalog', 'installed', 'downloading', 'has_overview', 'folder']);
      assert.equal(state.v.has_overview, true);
      assert.ok(state.v.folder.startsWith(process.env.XDG_DATA_HOME), state.v.folder);
      assert.deepEqual(await invoke('maps_cancel', { id: 'not-downloading' }), { ok: true, v: null });
    },
  );

  await check('async commands answer later and their events reach listeners; bad arguments are rejected', async () => {
    const { run, events } = await runWithoutInputs();
    const r = await page.evaluate(async () => {
      const api = window.__TRELVANIS__;
      const missing = await api.invoke('parse_mrk', {}).then(
        () => 'answered',
        (e) => e,
      );
      const number = await api.invoke('parse_mrk', { path: 7 }).then(
        () => 'answered',
        (e) => e,
      );
      return { missing, number };
    });
    assert.equal(run.ok, false);
    assert.equal(typeof run.e, 'string');
    assert.ok(events.length >= 1, 'no ppk:progress event arrived');
    assert.deepEqual(Object.keys(events[0]), ['stage', 'percent', 'message']);
    assert.equal(events[0].stage, 'validate');
    assert.notEqual(r.missing, 'answered');
    assert.notEqual(r.number, 'answered');
  });

  await check('a second web channel made by a script leaves the bridge answering', async () => {
    // What a script on the page can do with the transport: make a channel of
    // its own (the page's QWebChannel, and one that never checks strictness),
    // take the transport's messages, send on it, replace it. Each is refused
    // or changes nothing; the page's commands and events still arrive.
    const tried = await page.evaluate(() => {
      const outcome = {};
      const attempt = (name, f) => {
        try {
          f();
          outcome[name] = 'done';
        } catch (e) {
          outcome[name] = 'refused';
        }
      };
      const transport = qt.webChannelTransport;
      attempt('second channel', () => new QWebChannel(qt.webChannelTransport, () => {}));
      attempt('sloppy channel', () =>
        Function('t', 't.onmessage = function () {}; t.send(JSON.stringify({ type: 3, id: 0 }));')(transport),
      );
      attempt('take messages', () => {
        transport.onmessage = () => {};
      });
      attempt('disconnect signals', () => {
        // 8: disconnect from signal, for every index the bridge's signals may have.
        for (let signal = 0; signal < 64; signal += 1) {
          transport.send(JSON.stringify({ type: 8, object: 'shell', signal }));
        }
      });
      attempt('replace transport', () => {
        window.qt = { webChannelTransport: { send() {}, onmessage() {} } };
      });
      return { outcome, same: window.qt.webChannelTransport === transport };
    });
    const state = await withTimeout(invoke('maps_state', {}), 10000, 'maps_state after the second channel');
    assert.equal(state.ok, true);
    const r = await withTimeout(runWithoutInputs(), 20000, 'a command and its events after the second channel');
    assert.equal(r.run.ok, false, 'run_ppk without inputs answered');
    assert.ok(r.events.length >= 1, 'no ppk:progress event arrived');
    assert.deepEqual(await op('window.title'), { ok: true, v: 'Trelvanis PPK' });
    assert.equal(tried.same, true, 'the transport was replaced');
    console.log(`  # the attempts: ${JSON.stringify(tried.outcome)}`);
  });

  await check('pmt://localhost/detail/x/1/2 answers 400', async () => {
    const url = 'pmt://localhost/detail/x/1/2';
    const r = await xhr(page, url);
    assert.ok(r.error || r.status === 400, JSON.stringify(r));
    await new Promise((res) => setTimeout(res, 200));
    assert.equal(statuses.get(url), 400);
  });

  // The overview archive's header: zoom range and bounds.
  const header = fs.readFileSync(overviewPath).subarray(0, 127);
  const minZoom = header[100];
  const maxZoom = header[101];
  const lon = (header.readInt32LE(102) + header.readInt32LE(110)) / 2e7;
  const lat = (header.readInt32LE(106) + header.readInt32LE(114)) / 2e7;

  await check('overview tiles come from the overview archive', async () => {
    const [z, x, y] = tileOf(Math.min(Math.max(minZoom, 7), maxZoom), lon, lat);
    const r = await xhr(page, `pmt://localhost/overview/${z}/${x}/${y}`);
    assert.equal(r.status, 200, JSON.stringify(r));
    assert.equal(r.type, 'application/x-protobuf');
    assert.ok(r.length > 0, 'empty tile');
    const far = await xhr(page, `pmt://localhost/overview/${z}/0/0`);
    assert.equal(far.status, 200);
    assert.equal(far.length, 0);
  });

  await check('many tile requests at once are all answered', async () => {
    const urls = [];
    for (let z = minZoom; z <= Math.min(maxZoom, 10); z += 1) {
      const [, x, y] = tileOf(z, lon, lat);
      for (let dx = -1; dx <= 1; dx += 1)
        for (let dy = -1; dy <= 1; dy += 1)
          if (x + dx >= 0 && y + dy >= 0) urls.push(`pmt://localhost/overview/${z}/${x + dx}/${y + dy}`);
    }
    for (let i = 0; i < 20; i += 1) urls.push(`pmt://localhost/detail/14/${9903 + i}/5121`);
    const results = await page.evaluate(
      (list) =>
        Promise.all(
          list.map(
            (u) =>
              new Promise((resolve) => {
                const r = new XMLHttpRequest();
                r.open('GET', u);
                r.responseType = 'arraybuffer';
                r.onload = () => resolve(r.status);
                r.onerror = () => resolve(-1);
                r.send();
              }),
          ),
        ),
      urls,
    );
    assert.equal(results.length, urls.length);
    assert.ok(
      results.every((s) => s === 200),
      JSON.stringify(results),
    );
  });

  await check('tile requests cancelled by the page are dropped without harm', async () => {
    const [z, x, y] = tileOf(Math.min(Math.max(minZoom, 7), maxZoom), lon, lat);
    await page.evaluate((base) => {
      for (let i = 0; i < 100; i += 1) {
        const r = new XMLHttpRequest();
        r.open('GET', `${base}?${i}`);
        r.send();
        r.abort();
      }
    }, `pmt://localhost/overview/${z}/${x}/${y}`);
    await new Promise((r) => setTimeout(r, 500));
    const after = await xhr(page, `pmt://localhost/overview/${z}/${x}/${y}`);
    assert.equal(after.status, 200);
    assert.ok(after.length > 0);
    assert.equal(first.exitCode, null);
  });

  await check('a second launch exits 0 and the running window is brought forward', async () => {
    // Another TMPDIR (another terminal, a sandbox) must not make a second instance.
    const otherTmp = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'second-launch-'));
    onCleanup(() => fs.rmSync(otherTmp, { recursive: true, force: true }));
    const second = start(program, await freePort(), { args: ['--some-file.obs'], env: { TMPDIR: otherTmp } });
    const { code } = await withTimeout(second.exited, 30000, 'second launch');
    assert.equal(code, 0);
    const pages = (await browser.pages()).filter((p) => p.url().startsWith('app://'));
    assert.equal(pages.length, 1);
    assert.deepEqual(await op('window.isMinimized'), { ok: true, v: false });
    assert.equal((await invoke('eula_state', {})).ok, true);
    assert.equal(first.exitCode, null);
  });

  await check('relaunch from the page ends this instance and starts a new one', async () => {
    page.evaluate(() => window.__TRELVANIS__.process.relaunch()).catch(() => {});
    const { code } = await withTimeout(first.exited, 30000, 'relaunch');
    assert.equal(code, 0);
    browser.disconnect();
    // The new instance is not our child. A further launch that hands over to
    // it and exits 0 shows that it runs; it is then ended by its id.
    const deadline = Date.now() + 20000;
    while (strays().length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(strays().length, 1, 'no relaunched instance runs');
    // Give it the moment it needs to start listening before probing.
    await new Promise((r) => setTimeout(r, 2000));
    const probe = launch(await freePort());
    const { code: status } = await withTimeout(probe.exited, 30000, 'launch after relaunch');
    assert.equal(status, 0);
    assert.equal(strays().length, 1);
    killStrays();
  });
}

finish(main);
