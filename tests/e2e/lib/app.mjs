// Drives the real application (the test program) for end-to-end tests: each
// start gets its own X server, its own temporary HOME and XDG folders, and a
// DevTools port on 127.0.0.1 through which the tests reach every web view.
//
//   const app = await startApp({ name: 'smoke' });
//   const page = await app.page(t => t.url.startsWith('orva://localhost/'));
//   await page.evaluate('document.title');
//   await app.stop();
//
// Every wait is bounded; a failed wait reports the program's output.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

export const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
export const OUT = path.join(ROOT, 'test-output');
export const APP_BIN = process.env.ORVA_APP_BIN || path.join(ROOT, 'build/app/orva-meralt-test');
export const IDENTIFIER = 'org.orva.meralt.desktop';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value (returned) or the time is up.
export async function waitFor(fn, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// The `files` option of a start with a settings file: version 1, the first of
// `settings.servers` active, no automatic opening and a 1000×700 window, unless
// `settings` says otherwise (its `window` changes the stored window state).
export function settingsFile({ window = {}, ...settings }) {
  return {
    [`config/${IDENTIFIER}/desktop-settings.json`]: JSON.stringify({
      version: 1,
      active: settings.servers?.[0]?.url ?? '',
      auto_open: false,
      window: { width: 1000, height: 700, maximized: false, zoom: 1.0, ...window },
      ...settings,
    }),
  };
}

// A saved server of the settings file.
export function profile(url, label, extra = {}) {
  return { url, label, last_ok: 0, last_latency_ms: 0, last_opened: 0, ...extra };
}

// Runs a program to its end with a time limit; resolves { code, signal, stdout, stderr }.
export function run(cmd, args, { env = process.env, timeout = 15000, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd} ${args.join(' ')} did not end within ${timeout} ms\n${stderr}`));
    }, timeout);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
    if (input !== undefined) child.stdin.end(input);
    else child.stdin.end();
  });
}

// The text that OCR reads in an image (French, tesseract's own page layout
// unless `args` says otherwise). One thread: on a busy machine its parallel
// mode is many times slower.
export async function imageText(file, args = []) {
  const r = await run('tesseract', [file, '-', '-l', 'fra', ...args], {
    env: { ...process.env, OMP_THREAD_LIMIT: '1' },
    timeout: 60000,
  });
  if (r.code !== 0) throw new Error(`tesseract ended with ${r.code}\n${r.stderr}`);
  return r.stdout;
}

// A fresh folder holding the test authority and a leaf certificate for
// 127.0.0.1 and localhost (tests/fixtures/make-certs.sh): ca.crt, leaf.crt,
// leaf.key. The caller removes it.
export async function makeCerts(prefix = 'orva-certs-') {
  const certs = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const made = await run('bash', [path.join(ROOT, 'tests/fixtures/make-certs.sh'), certs], { timeout: 60000 });
  if (made.code !== 0) throw new Error(`make-certs.sh ended with ${made.code}\n${made.stderr}`);
  return certs;
}

// An X server of our own; resolves { display, process }.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let err = '';
  xvfb.stderr.on('data', (d) => (err += d));
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      let buf = '';
      xvfb.stdio[3].on('data', (d) => {
        buf += d;
        const m = buf.match(/^(\d+)\n/);
        if (m) resolve(`:${m[1]}`);
      });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${err}`)));
      xvfb.on('error', reject);
    }),
    15000,
    'Xvfb start',
  );
  return { display, process: xvfb };
}

// A private session bus; resolves { address, process }.
export async function startDbus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const address = await withTimeout(
    new Promise((resolve, reject) => {
      let buf = '';
      bus.stdout.on('data', (d) => {
        buf += d;
        const nl = buf.indexOf('\n');
        if (nl >= 0) resolve(buf.slice(0, nl).trim());
      });
      bus.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
      bus.on('error', reject);
    }),
    10000,
    'dbus-daemon start',
  );
  return { address, process: bus };
}

// openbox on the display, once it has announced itself on the root window.
async function startWindowManager(display, home) {
  const env = { ...process.env, DISPLAY: display, HOME: home };
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  try {
    await waitFor(
      async () => {
        if (wm.exitCode !== null) throw new Error(`openbox ended (${wm.exitCode})`);
        const r = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
        return /window id/.test(r.stdout);
      },
      { timeout: 10000, what: 'the window manager' },
    );
  } catch (e) {
    await killAndWait(wm, 2000);
    throw e;
  }
  return wm;
}

function killAndWait(child, timeout = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      try {
        child.kill('SIGKILL');
      } catch {}
    }, timeout);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    try {
      child.kill('SIGTERM');
    } catch {}
  });
}

// The small X client that sends WM_DELETE_WINDOW, built on first use.
let xcloseBuilt;
function xcloseProgram() {
  xcloseBuilt ??= (async () => {
    const src = fileURLToPath(new URL('./xclose.c', import.meta.url));
    const dir = path.join(OUT, '.bin');
    fs.mkdirSync(dir, { recursive: true });
    const bin = path.join(dir, `xclose-${process.pid}`);
    const r = await run('cc', ['-O2', '-o', bin, src, '-lX11'], { timeout: 60000 });
    if (r.code !== 0) throw new Error(`cannot build xclose: ${r.stderr}`);
    return bin;
  })();
  return xcloseBuilt;
}

// Makes the web engine of a program run with this HOME trust the authority.
export async function trustAuthority(home, caFile) {
  const db = path.join(home, '.pki', 'nssdb');
  fs.mkdirSync(db, { recursive: true, mode: 0o700 });
  if (!fs.existsSync(path.join(db, 'cert9.db'))) {
    const r = await run('certutil', ['-N', '-d', `sql:${db}`, '--empty-password'], { timeout: 15000 });
    if (r.code !== 0) throw new Error(`certutil -N failed: ${r.stderr}`);
  }
  const r = await run('certutil', ['-A', '-d', `sql:${db}`, '-n', 'orva-test-authority', '-t', 'C,,', '-i', caFile], {
    timeout: 15000,
  });
  if (r.code !== 0) throw new Error(`certutil -A failed: ${r.stderr}`);
}

// ---------------------------------------------------------------------------
// DevTools protocol over a WebSocket.

export class Cdp {
  constructor(ws) {
    this.ws = ws;
    this.seq = 0;
    this.pending = new Map();
    this.listeners = [];
    ws.on('message', (data) => {
      const msg = JSON.parse(String(data));
      if (msg.id && this.pending.has(msg.id)) {
        const { resolve, reject } = this.pending.get(msg.id);
        this.pending.delete(msg.id);
        if (msg.error) reject(new Error(`${msg.error.message} (${msg.error.code})`));
        else resolve(msg.result);
      } else if (msg.method) {
        for (const l of this.listeners) l(msg);
      }
    });
    ws.on('close', () => {
      for (const { reject } of this.pending.values()) reject(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }

  static async connect(wsUrl, timeout = 10000) {
    const ws = new WebSocket(wsUrl, { perMessageDeflate: false });
    await withTimeout(
      new Promise((resolve, reject) => {
        ws.once('open', resolve);
        ws.once('error', reject);
      }),
      timeout,
      `DevTools connection to ${wsUrl}`,
    );
    return new Cdp(ws);
  }

  send(method, params = {}, timeout = 15000) {
    const id = ++this.seq;
    const p = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.ws.send(JSON.stringify({ id, method, params }));
    return withTimeout(p, timeout, method);
  }

  on(fn) {
    this.listeners.push(fn);
  }

  // Evaluates an expression in the page; awaits a returned promise. A thrown
  // error or a rejected promise becomes an Error whose message is the reason.
  async evaluate(expression, { timeout = 15000 } = {}) {
    const r = await this.send(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true, userGesture: true },
      timeout,
    );
    if (r.exceptionDetails) {
      const ex = r.exceptionDetails.exception;
      const reason = ex && 'value' in ex ? ex.value : ex?.description || r.exceptionDetails.text;
      const err = new Error(typeof reason === 'string' ? reason : JSON.stringify(reason));
      err.reason = reason;
      throw err;
    }
    return r.result.value;
  }

  // Runs `action`, which makes the page's own frame navigate, and resolves
  // once the engine has settled that navigation, gone through or refused:
  // what the page scheduled is cleared and a load it began has stopped. A
  // navigation refused in the page is cleared without a load; one refused by
  // the application begins a load that stops, its request cancelled.
  async navigation(action, { timeout = 15000 } = {}) {
    await this.send('Page.enable');
    const { frameTree } = await this.send('Page.getFrameTree');
    const seen = new Set();
    const listener = (m) => {
      if (m.method.startsWith('Page.frame') && m.params.frameId === frameTree.frame.id) seen.add(m.method);
    };
    this.listeners.push(listener);
    try {
      await action();
      await waitFor(
        () =>
          seen.has('Page.frameClearedScheduledNavigation') &&
          (!seen.has('Page.frameStartedLoading') || seen.has('Page.frameStoppedLoading')),
        { timeout, interval: 20, what: 'the engine to settle the navigation' },
      );
    } finally {
      this.listeners.splice(this.listeners.indexOf(listener), 1);
    }
  }

  // { ok: true, value } or { ok: false, error } for a bridge call from the page.
  invoke(name, args = {}, opts) {
    return this.evaluate(
      `window.__ORVA_MERALT__.core.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})` +
        `.then(v => ({ ok: true, value: v }), e => ({ ok: false, error: e }))`,
      opts,
    );
  }

  // Waits until the page has drawn a frame with its styles as they are now
  // and no CSS transition runs (a change of colour scheme fades colours).
  painted() {
    return waitFor(
      () =>
        this.evaluate(`new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
          resolve(!document.getAnimations().some((a) => a instanceof CSSTransition)))))`),
      { timeout: 5000, interval: 20, what: 'the page to draw its styles' },
    );
  }

  async screenshot(name) {
    fs.mkdirSync(OUT, { recursive: true });
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' }, 30000);
    const file = path.join(OUT, `${name}.png`);
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  close() {
    try {
      this.ws.close();
    } catch {}
  }
}

// ---------------------------------------------------------------------------
// One running application.

// Options:
//   name      label used for screenshots and messages
//   args      extra command-line arguments
//   env       extra environment variables (null leaves one out)
//   dbus      start a private session bus for the program
//   files     { 'config/<identifier>/desktop-settings.json': text, ... } written
//             under the temporary root before the start
//   root      reuse this temporary root (HOME and XDG folders) instead of a new one
//   bin       the program (default ORVA_APP_BIN)
//   trustCa   a PEM certificate that the web engine trusts as an authority
//             (put in the NSS database of the temporary HOME, ~/.pki/nssdb,
//             which the web engine reads on Linux)
//   wm        run a window manager (openbox) on the display, for tests of
//             window states that only a window manager applies (full screen)
export async function startApp(opts = {}) {
  const app = new RunningApp(opts);
  try {
    await app.start();
  } catch (e) {
    await app.stop();
    throw e;
  }
  return app;
}

export class RunningApp {
  constructor(opts) {
    this.opts = opts;
    this.name = opts.name || 'app';
    this.stdout = '';
    this.stderr = '';
    this.cdps = [];
    this.ownsRoot = !opts.root;
  }

  async start() {
    const o = this.opts;
    this.root = o.root || fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
    this.dirs = {
      home: path.join(this.root, 'home'),
      config: path.join(this.root, 'config'),
      data: path.join(this.root, 'data'),
      cache: path.join(this.root, 'cache'),
      runtime: path.join(this.root, 'run'),
    };
    for (const d of Object.values(this.dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.dirs.runtime, 0o700);
    this.configDir = path.join(this.dirs.config, IDENTIFIER);
    for (const [rel, text] of Object.entries(o.files || {})) {
      const f = path.join(this.root, rel);
      fs.mkdirSync(path.dirname(f), { recursive: true });
      fs.writeFileSync(f, text);
    }
    if (o.trustCa) await trustAuthority(this.dirs.home, o.trustCa);
    this.xvfb = await startXvfb();
    if (o.dbus) this.dbus = await startDbus();
    if (o.wm) this.wm = await startWindowManager(this.xvfb.display, this.dirs.home);
    this.port = await freePort();
    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: this.dirs.home,
      XDG_CONFIG_HOME: this.dirs.config,
      XDG_DATA_HOME: this.dirs.data,
      XDG_CACHE_HOME: this.dirs.cache,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      DISPLAY: this.xvfb.display,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
      ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' } : {}),
      ...(this.dbus ? { DBUS_SESSION_BUS_ADDRESS: this.dbus.address } : { DBUS_SESSION_BUS_ADDRESS: 'disabled:' }),
      // No built-in public server unless a test names one on this machine:
      // the silent update check must never look up the build's default host.
      ORVA_TEST_OPEN_SERVER: '',
      ...(o.env || {}),
    };
    // A variable given as null is left out.
    for (const [k, v] of Object.entries(this.env)) if (v === null) delete this.env[k];
    this.bin = o.bin || APP_BIN;
    if (!fs.existsSync(this.bin)) throw new Error(`no program at ${this.bin} (set ORVA_APP_BIN)`);
    // The DevTools port was free when it was chosen, but another program may
    // take it before the web engine listens there; that start would reach
    // another program's pages, so it is ended and made again on a new port.
    for (let attempt = 1; ; attempt++) {
      this.spawnProgram();
      if (attempt === 3 || this.env.QTWEBENGINE_REMOTE_DEBUGGING !== `127.0.0.1:${this.port}`) break;
      if ((await this.debuggerState()) !== 'taken') break;
      await killAndWait(this.proc);
      this.port = await freePort();
      this.env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${this.port}`;
    }
  }

  spawnProgram() {
    const o = this.opts;
    this.stdout = '';
    this.stderr = '';
    const proc = spawn(this.bin, o.args || [], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc = proc;
    // Late output of an ended earlier start is not this start's.
    proc.stdout.on('data', (d) => this.proc === proc && (this.stdout += d));
    proc.stderr.on('data', (d) => this.proc === proc && (this.stderr += d));
    this.exited = new Promise((resolve) => {
      this.proc.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.proc.on('error', (e) => (this.stderr += `\nspawn error: ${e.message}`));
  }

  // Whether the web engine's DevTools server listens on this.port: 'listening',
  // 'taken' (the port was in use), or 'unknown' (the program ended, or said
  // nothing of it in time).
  async debuggerState(timeout = 45000) {
    const end = Date.now() + timeout;
    while (this.running && Date.now() < end) {
      if (this.stderr.includes('DevTools listening on ')) return 'listening';
      if (this.stderr.includes('Cannot start http server for devtools')) return 'taken';
      await sleep(50);
    }
    return 'unknown';
  }

  get running() {
    return this.proc && this.proc.exitCode === null && this.proc.signalCode === null;
  }

  // The program's output, for failure messages.
  output() {
    const tail = (s) => (s.length > 4000 ? '…' + s.slice(-4000) : s);
    return `--- ${this.name} stdout ---\n${tail(this.stdout)}\n--- ${this.name} stderr ---\n${tail(this.stderr)}`;
  }

  async targets() {
    const res = await withTimeout(fetch(`http://127.0.0.1:${this.port}/json/list`), 5000, 'DevTools list');
    return (await res.json()).filter((t) => t.type === 'page');
  }

  // Waits for a DevTools target matching pred ({ url, title, id, ... }).
  async target(pred, { timeout = 30000 } = {}) {
    try {
      return await waitFor(
        async () => {
          if (!this.running) throw new Error('the program has ended');
          return (await this.targets()).find(pred);
        },
        { timeout, interval: 150, what: 'a DevTools target' },
      );
    } catch (e) {
      e.message += `\n${this.output()}`;
      throw e;
    }
  }

  // Connects to the first target matching pred.
  async page(pred, opts) {
    const t = await this.target(pred, opts);
    const cdp = await Cdp.connect(t.webSocketDebuggerUrl);
    cdp.target = t;
    this.cdps.push(cdp);
    return cdp;
  }

  // The launcher's page once its document has loaded and the bridge exists.
  async launcher({ timeout = 30000 } = {}) {
    const cdp = await this.page((t) => t.url.startsWith('orva://localhost/'), { timeout });
    await waitFor(
      () => cdp.evaluate('document.readyState === "complete" && !!window.__ORVA_MERALT__'),
      { timeout, what: 'the launcher page to load' },
    );
    return cdp;
  }

  // xdotool with this program's display.
  xdotool(args, { timeout = 10000 } = {}) {
    return run('xdotool', args, { env: { ...process.env, DISPLAY: this.xvfb.display }, timeout });
  }

  // X window ids whose title matches the (regular expression) name.
  async windowsNamed(name) {
    const r = await this.xdotool(['search', '--name', name]);
    return r.stdout.split('\n').filter(Boolean);
  }

  // The mapped windows whose title matches the regular expression.
  async visibleWindows(name = '.*') {
    const r = await this.xdotool(['search', '--onlyvisible', '--name', name]);
    return r.stdout.split('\n').filter(Boolean);
  }

  // The one mapped window with this title, once it holds the input focus.
  async focusedWindow(title) {
    const [id] = await waitFor(() => this.visibleWindows(title).then((l) => l.length === 1 && l), {
      what: `one visible window named ${title}`,
    });
    await waitFor(
      async () => {
        await this.xdotool(['windowfocus', '--sync', id]).catch(() => {});
        return (await this.xdotool(['getwindowfocus'])).stdout.trim() === id;
      },
      { what: `the focus on ${title}` },
    );
    return id;
  }

  // Opens the first menu of the window's menu bar with the mouse, as a user
  // would, and waits until its pop-up is on the screen; the keys that walk
  // the menu come next.
  async openMenuBar(id) {
    const before = new Set(await this.visibleWindows());
    await this.xdotool(['mousemove', '--window', id, '30', '12', 'click', '1']);
    await waitFor(async () => (await this.visibleWindows()).some((w) => !before.has(w)), {
      timeout: 5000,
      what: 'the menu to open',
    });
  }

  // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
  async closeWindow(id) {
    const bin = await xcloseProgram();
    return run(bin, [id], { env: { ...process.env, DISPLAY: this.xvfb.display }, timeout: 10000 });
  }

  async windowTitle(id) {
    const r = await this.xdotool(['getwindowname', id]);
    return r.stdout.replace(/\n$/, '');
  }

  // Sends keys (xdotool syntax, e.g. "ctrl+shift+k") to the window with this title.
  async key(title, keys) {
    const ids = await waitFor(async () => {
      const found = await this.windowsNamed(title);
      return found.length ? found : null;
    }, { timeout: 10000, what: `a window named ${title}` });
    await this.xdotool(['windowactivate', '--sync', ids[0]]).catch(() => {});
    await this.xdotool(['windowfocus', '--sync', ids[0]]).catch(() => {});
    return this.xdotool(['key', '--clearmodifiers', '--window', ids[0], keys]);
  }

  settingsPath() {
    return path.join(this.configDir, 'desktop-settings.json');
  }

  readSettings() {
    const f = this.settingsPath();
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : null;
  }

  // Starts the program again with the same folders and display (a second
  // start); resolves { code, signal, stdout, stderr } when it ends.
  runAgain(args = [], { timeout = 20000, env = {} } = {}) {
    const e = { ...this.env, ...env };
    delete e.QTWEBENGINE_REMOTE_DEBUGGING;
    return run(this.bin, args, { env: e, timeout });
  }

  // Waits for the program to end by itself.
  async waitExit(timeout = 15000) {
    try {
      return await withTimeout(this.exited, timeout, `${this.name} to end`);
    } catch (e) {
      e.message += `\n${this.output()}`;
      throw e;
    }
  }

  async stop({ timeout = 5000, keepRoot = false } = {}) {
    for (const c of this.cdps) c.close();
    this.cdps = [];
    await killAndWait(this.proc, timeout);
    await killAndWait(this.dbus?.process, 2000);
    await killAndWait(this.wm, 2000);
    await killAndWait(this.xvfb?.process, 2000);
    if (this.ownsRoot && !keepRoot && this.root) fs.rmSync(this.root, { recursive: true, force: true });
  }
}
