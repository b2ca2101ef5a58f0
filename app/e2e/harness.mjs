// Starting the program under test and reaching its page over the web
// engine's remote debugging port; checks reported one per line.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const children = new Set();

// Starts the program with its remote debugging port; args are ignored by it
// and show that a launch's arguments do no harm.
export function launch(program, port, { args = [], env = {} } = {}) {
  const child = spawn(program, args, {
    env: { ...process.env, ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: ['ignore', 'inherit', 'inherit'],
    detached: true,
  });
  children.add(child);
  child.exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      children.delete(child);
      resolve({ code, signal });
    }),
  );
  return child;
}

// A helper process of the test (a server): ended with the others.
export function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

// Running instances of this executable, by id: instances the program started
// itself (a relaunch) are found this way. A child the program has forked but
// not yet turned into another program (the web engine's helpers) shows the
// same executable for a moment; it is no instance of its own.
export function processesOf(executable) {
  const found = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== executable) continue;
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      found.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone or not ours */
    }
  }
  return [...found].filter(([, parent]) => !found.has(parent)).map(([pid]) => pid);
}

const cleanups = [];
// Further cleanup run with killAll (processes the test did not start itself).
export function onCleanup(fn) {
  cleanups.push(fn);
}

export function killAll() {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* gone already */
    }
  }
  for (const fn of cleanups) {
    try {
      fn();
    } catch {
      /* nothing to end */
    }
  }
}
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    killAll();
    process.exit(1);
  });

export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

export async function waitForDebugger(port, child, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the program ended early (status ${child.exitCode})`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (r.ok) return;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error('the remote debugging port did not open');
}

export async function programPage(browser) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    for (const p of await browser.pages()) {
      if (p.url().startsWith('app://localhost/')) {
        await p.waitForFunction(() => document.readyState === 'complete' && !!window.__TRELVANIS__, { timeout: 30000 });
        return p;
      }
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error('no page of the program appeared');
}

let failures = 0;
export async function check(name, body, ms = 60000) {
  try {
    await withTimeout(Promise.resolve().then(body), ms, name);
    console.log(`ok - ${name}`);
  } catch (e) {
    failures += 1;
    console.log(
      `not ok - ${name}\n  ${String((e && e.stack) || e)
        .split('\n')
        .join('\n  ')}`,
    );
  }
}

export function finish(main) {
  main().then(
    () => {
      killAll();
      if (failures) {
        console.log(`${failures} check(s) failed`);
        process.exit(1);
      }
      console.log('all checks passed');
      process.exit(0);
    },
    (e) => {
      console.log(`not ok - start-up\n  ${(e && e.stack) || e}`);
      killAll();
      process.exit(1);
    },
  );
}

// The tile (z, x, y) holding a point.
export function tileOf(z, lon, lat) {
  const n = 2 ** z;
  const x = Math.floor(((lon + 180) / 360) * n);
  const r = (lat * Math.PI) / 180;
  const y = Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n);
  return [z, x, y];
}

// XHR from the page (Qt 6.4's fetch() cannot load custom schemes): answers
// {status, type, length} or {error}.
export function xhr(page, url) {
  return page.evaluate(
    (u) =>
      new Promise((resolve) => {
        const r = new XMLHttpRequest();
        r.open('GET', u);
        r.responseType = 'arraybuffer';
        r.onload = () =>
          resolve({
            status: r.status,
            type: r.getResponseHeader('Content-Type'),
            length: r.response ? r.response.byteLength : 0,
          });
        r.onerror = () => resolve({ error: true, status: r.status });
        r.send();
      }),
    url,
  );
}

// A command through the shell's interface from the page, its answer or its
// failure as a value ({ok: true, v} or {ok: false, e}) for checks to compare.
export function callCommand(page, command, args) {
  return page.evaluate(
    (c, a) =>
      window.__TRELVANIS__.invoke(c, a).then(
        (v) => ({ ok: true, v }),
        (e) => ({ ok: false, e }),
      ),
    command,
    args,
  );
}
