// The launcher page (src/index.html, styles.css, main.js) in the application's
// own web engine, with a scripted command bridge in place of the application.
// The page is shown by a bare window of that engine (tests/e2e/page-host) on
// an X server of its own, and driven over the DevTools protocol.
//
// The page is served from src/ over HTTP on 127.0.0.1 with the same
// content-security policy as the application's local origin. A mock bridge
// injected before the page's own script answers the commands from a small
// in-memory model of the settings and from per-test queues, and records every
// call. Timers of one second or more run on a fake clock that the tests
// advance, so retries and the remove confirmation are checked without waiting.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { APP_BIN, startApp } from './lib/app.mjs';
import { MODULE_PAGES, shownText } from './lib/launcher.mjs';

const SRC = fileURLToPath(new URL('../../src/', import.meta.url));
const OUT = fileURLToPath(new URL('../../test-output/', import.meta.url));
const PAGE_HOST =
  process.env.ORVA_PAGE_HOST_BIN || path.join(path.dirname(path.dirname(APP_BIN)), 'tests/e2e/page-host/orva-page-host');

const OK = 'Connexion vérifiée en 87 ms.';
const DOWN_MSG = 'Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.';
const BACKEND_MSG =
  'Le Web ORVA répond, mais son service de données (Backend) est indisponible. Réessayez plus tard ou travaillez hors connexion.';
const AUTO_MSG =
  'ORVA Meralt ouvert automatiquement. Cette fenêtre reste disponible pour changer de serveur.';

const diagOk = { address_ok: true, web_ok: true, backend_ok: true, latency_ms: 87, message: OK };
const diagDown = { address_ok: true, web_ok: false, backend_ok: false, latency_ms: 0, message: DOWN_MSG };
const diagBackend = { address_ok: true, web_ok: true, backend_ok: false, latency_ms: 40, message: BACKEND_MSG };
const diagBadAddress = {
  address_ok: false,
  web_ok: false,
  backend_ok: false,
  latency_ms: 0,
  message: 'Adresse invalide.',
};

const A = { url: 'https://a.example/', label: 'Siège', ok_ago: 120, last_latency_ms: 50, last_opened: 0 };
const B = { url: 'https://b.example/', label: 'Annexe', ok_ago: 7200, last_latency_ms: 90, last_opened: 0 };

// ---------------------------------------------------------------------------
// The mock bridge, run in the page before any of its scripts.

function installMock(cfg) {
  const realSetTimeout = window.setTimeout.bind(window);
  const realSetInterval = window.setInterval.bind(window);
  const realClear = window.clearTimeout.bind(window);

  // Fake clock for timers of one second or more.
  const clock = { now: 0, seq: 1e7, timers: new Map() };
  function fake(fn, ms, rest, every) {
    const id = ++clock.seq;
    clock.timers.set(id, { due: clock.now + ms, fn, rest, every });
    return id;
  }
  window.setTimeout = function (fn, ms, ...rest) {
    const d = Number(ms) || 0;
    return d < 1000 ? realSetTimeout(fn, d, ...rest) : fake(fn, d, rest, 0);
  };
  window.setInterval = function (fn, ms, ...rest) {
    const d = Number(ms) || 0;
    return d < 1000 ? realSetInterval(fn, d, ...rest) : fake(fn, d, rest, d);
  };
  window.clearTimeout = window.clearInterval = function (id) {
    if (clock.timers.has(id)) clock.timers.delete(id);
    else realClear(id);
  };
  clock.advance = function (ms) {
    const end = clock.now + ms;
    for (;;) {
      let next = null;
      for (const [id, t] of clock.timers) {
        if (t.due <= end && (!next || t.due < next[1].due)) next = [id, t];
      }
      if (!next) break;
      const [id, t] = next;
      clock.now = t.due;
      if (t.every) t.due += t.every;
      else clock.timers.delete(id);
      t.fn(...t.rest);
    }
    clock.now = end;
  };
  clock.pending = function () {
    return [...clock.timers.values()]
      .map((t) => ({ in: t.due - clock.now, every: t.every }))
      .sort((x, y) => x.in - y.in);
  };

  // cfg.stillClock: the page's clock stands still from here, so the ages
  // shown are exactly those of the servers below however slow the page is.
  if (cfg.stillClock) {
    const start = Date.now();
    Date.now = () => start;
  }
  const nowSecs = () => Date.now() / 1000;
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const servers = (cfg.servers || []).map((s) => ({
    url: s.url,
    label: s.label ?? '',
    last_ok: 'ok_ago' in s ? (s.ok_ago === null ? 0 : nowSecs() - s.ok_ago) : 0,
    last_latency_ms: s.last_latency_ms ?? 0,
    last_opened: s.last_opened ?? 0,
  }));
  const model = {
    active: 'active' in cfg ? cfg.active : servers.length ? servers[0].url : '',
    auto_open: !!cfg.auto_open,
    servers,
    version: '1.0.0',
    os: cfg.os || 'Windows',
    platform_open: !!cfg.platform_open,
  };
  const info = {
    name: 'ORVA Meralt',
    start: '/meralt/',
    pages: cfg.pages,
    open_server: 'open_server' in cfg ? cfg.open_server : null,
  };

  const m = (window.__mock = {
    calls: [],
    keys: [],
    violations: [],
    queue: cfg.queue || {},
    held: [],
    clock,
    model,
    globalsBefore: Object.getOwnPropertyNames(window),
  });
  m.count = (name) => m.calls.filter((c) => c.name === name).length;
  // Answers on their way, and one turn of the page's task queue: the page is
  // quiet once no answer is on its way and a turn has run what they set off.
  m.inflight = 0;
  m.turn = () => new Promise((resolve) => realSetTimeout(resolve, 0));
  m.release = function (name, entry) {
    const i = m.held.findIndex((h) => h.name === name);
    if (i < 0) throw new Error('nothing held for ' + name);
    m.held.splice(i, 1)[0].settle(entry || {});
  };
  window.addEventListener('keydown', (e) => m.keys.push({ key: e.key, prevented: e.defaultPrevented }));
  document.addEventListener('securitypolicyviolation', (e) => m.violations.push(e.violatedDirective));

  if (cfg.storageThrows) {
    Object.defineProperty(window, 'sessionStorage', {
      configurable: true,
      get() {
        throw new DOMException('Accès refusé', 'SecurityError');
      },
    });
  }

  function canon(address) {
    try {
      return new URL(String(address).trim()).origin + '/';
    } catch (e) {
      return address;
    }
  }
  function diagFor(address, entry) {
    const d = entry.diag || (cfg.diags && cfg.diags[address]) || {
      address_ok: true,
      web_ok: true,
      backend_ok: true,
      latency_ms: 87,
      message: 'Connexion vérifiée en 87 ms.',
    };
    return Object.assign({ url: canon(address) }, d);
  }
  const passed = (d) => d.address_ok && d.web_ok && d.backend_ok;
  const find = (url) => model.servers.find((s) => s.url === url);
  // cfg.unsaved: the settings file cannot be written. A change is kept in
  // memory, as the application does, and the command is refused.
  const UNSAVED = 'Configuration non enregistrable.';

  function handle(name, args, entry) {
    const answer = change(name, args, entry);
    const changes = ['select_server', 'remove_server', 'set_auto_open'];
    if (cfg.unsaved && (changes.includes(name) || (name === 'save_server' && passed(answer.diagnostic))))
      throw UNSAVED;
    return answer;
  }

  function change(name, args, entry) {
    if ('value' in entry) return entry.value;
    switch (name) {
      case 'desktop_state':
        return model;
      case 'module_info':
        return info;
      case 'check_active': {
        const d = diagFor(model.active, entry);
        const s = find(model.active);
        if (passed(d) && s) {
          s.last_ok = Math.floor(nowSecs());
          s.last_latency_ms = d.latency_ms;
        }
        return d;
      }
      case 'probe_server':
        return diagFor(args.address, entry);
      case 'save_server': {
        const d = diagFor(args.address, entry);
        if (passed(d)) {
          const url = d.url;
          const old = find(url);
          const label = (args.label || '').trim() || new URL(url).host;
          model.servers = model.servers.filter((s) => s.url !== url);
          model.servers.unshift({
            url,
            label,
            last_ok: Math.floor(nowSecs()),
            last_latency_ms: d.latency_ms,
            last_opened: old ? old.last_opened : 0,
          });
          model.active = url;
        }
        return { diagnostic: d, state: model };
      }
      case 'select_server':
        if (!find(args.url)) throw 'Serveur inconnu sur ce poste.';
        model.active = args.url;
        return model;
      case 'remove_server':
        model.servers = model.servers.filter((s) => s.url !== args.url);
        if (model.active === args.url) model.active = model.servers.length ? model.servers[0].url : '';
        return model;
      case 'set_auto_open':
        model.auto_open = args.enabled;
        return model;
      case 'open_platform': {
        if (!info.pages.some((p) => p[0] === (args.target ?? 'home'))) throw 'Destination inconnue.';
        if (!model.platform_open) {
          const s = find(model.active);
          if (s) s.last_opened = Math.floor(nowSecs());
          model.platform_open = true;
        }
        return null;
      }
      case 'open_signup':
        return null;
      default:
        throw 'unknown command ' + name;
    }
  }

  function invoke(name, args) {
    m.calls.push({ name, args: clone(args) });
    const q = m.queue[name];
    const entry = (q && q.length ? q.shift() : null) || {};
    return new Promise((resolve, reject) => {
      const settle = (e) => {
        try {
          if ('error' in e) reject(e.error);
          else resolve(clone(handle(name, args || {}, e)));
        } catch (err) {
          reject(err);
        }
      };
      if (entry.hold) {
        m.held.push({ name, settle });
        return;
      }
      const delay = entry.delay ?? (cfg.delays && cfg.delays[name]) ?? 0;
      m.inflight++;
      realSetTimeout(() => {
        m.inflight--;
        settle(entry);
      }, delay);
    });
  }

  if (cfg.bridge === 'none') return;
  if (cfg.bridge === 'empty') {
    window.__ORVA_MERALT__ = {};
    return;
  }
  if (cfg.bridge === 'no-invoke') {
    window.__ORVA_MERALT__ = { core: {} };
    return;
  }
  window.__ORVA_MERALT__ = { core: { invoke } };
}

// ---------------------------------------------------------------------------
// Static server with the application's content-security policy.

function contentSecurityPolicy() {
  const hashes = ['main.js', 'platform-toolbar.js']
    .filter((f) => fs.existsSync(path.join(SRC, f)))
    .map((f) => `'sha256-${crypto.createHash('sha256').update(fs.readFileSync(path.join(SRC, f))).digest('base64')}'`);
  return [
    "default-src 'self'",
    "img-src 'self' data:",
    "style-src 'self' 'unsafe-inline'",
    `script-src 'self' 'unsafe-inline' ${hashes.join(' ')}`,
  ].join('; ');
}

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.png': 'image/png' };

function startServer() {
  const csp = contentSecurityPolicy();
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const rel = pathname === '/' ? 'index.html' : pathname.replace(/^\/+/, '');
    const file = path.resolve(SRC, rel);
    if (!file.startsWith(SRC) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const headers = { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' };
    if (file.endsWith('.html')) headers['content-security-policy'] = csp;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---------------------------------------------------------------------------
// A small DevTools protocol client.

class Cdp {
  constructor(ws) {
    this.ws = ws;
    this.seq = 0;
    this.pending = new Map();
    this.listeners = new Set();
    ws.on('message', (data) => {
      const msg = JSON.parse(data);
      if (msg.id !== undefined) {
        const p = this.pending.get(msg.id);
        if (!p) return;
        this.pending.delete(msg.id);
        if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
        else p.resolve(msg.result);
      } else {
        for (const fn of this.listeners) fn(msg);
      }
    });
  }
  send(method, params = {}) {
    const id = ++this.seq;
    this.ws.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Page {
  constructor(cdp) {
    this.cdp = cdp;
    this.errors = [];
    this.loadWaiters = [];
    this.listener = (msg) => {
      if (msg.method === 'Runtime.exceptionThrown') {
        const d = msg.params.exceptionDetails;
        this.errors.push(d.exception?.description || d.text);
      } else if (msg.method === 'Page.loadEventFired') {
        this.loadWaiters.splice(0).forEach((fn) => fn());
      }
    };
    cdp.listeners.add(this.listener);
  }
  send(method, params) {
    return this.cdp.send(method, params);
  }
  // Runs the action that loads a document, and resolves once the document
  // has loaded and is on the screen. Nobody clicks or types in a page before
  // it is drawn, and the engine drops input that comes before its first
  // painted frame: the first contentful paint has been shown, and a frame has
  // been drawn since.
  async load(action) {
    const loaded = new Promise((resolve) => this.loadWaiters.push(resolve));
    await action();
    await loaded;
    await this.waitFor(
      `performance.getEntriesByName('first-contentful-paint').length > 0 &&
        new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))`,
      'the page to be drawn',
      15000
    );
  }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      throw new Error(`page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}\n  in: ${expression}`);
    }
    return r.result.value;
  }
  async waitFor(expression, what = expression, timeout = 4000) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await this.eval(expression);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(15);
    }
  }
  // Waits until every answer of the mock that is not held has come and the
  // page has done what they set off.
  quiet() {
    return this.waitFor('__mock.inflight === 0 && __mock.turn().then(() => __mock.inflight === 0)', 'the page to be quiet');
  }
  text(selector) {
    return this.eval(`document.querySelector(${JSON.stringify(selector)}).textContent`);
  }
  view() {
    return this.eval('document.body.dataset.view');
  }
  calls(name) {
    return this.eval(`__mock.calls.filter(c => ${JSON.stringify(name ?? null)} === null || c.name === ${JSON.stringify(name ?? null)})`);
  }
  // Clicks like a person: a mouse press and release at the element's centre,
  // after checking that nothing covers it there.
  async click(selector) {
    const box = await this.eval(`(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      if (!el) return 'missing';
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === el || el.contains(hit))) return 'covered by ' + (hit ? hit.outerHTML.slice(0, 80) : 'nothing');
      return { x, y };
    })()`);
    if (typeof box === 'string') throw new Error(`cannot click ${selector}: ${box}`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
  }
  async type(selector, text) {
    await this.eval(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); el.focus(); el.select(); })()`);
    await this.send('Input.insertText', { text });
  }
  async key(key, { ctrl = false, shift = false } = {}) {
    const modifiers = (ctrl ? 2 : 0) | (shift ? 8 : 0);
    const code = key.length === 1 ? 'Key' + key.toUpperCase() : key;
    const vk = key.length === 1 ? key.toUpperCase().charCodeAt(0) : { Escape: 27, Enter: 13 }[key];
    const down = { type: 'rawKeyDown', key, code, modifiers, windowsVirtualKeyCode: vk };
    // Enter needs its character for a form's implicit submission.
    if (key === 'Enter') Object.assign(down, { type: 'keyDown', text: '\r' });
    await this.send('Input.dispatchKeyEvent', down);
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, modifiers, windowsVirtualKeyCode: vk });
  }
  advance(ms) {
    return this.eval(`__mock.clock.advance(${ms})`);
  }
  pendingTimers() {
    return this.eval('__mock.clock.pending()');
  }
  release(name, entry) {
    return this.eval(`__mock.release(${JSON.stringify(name)}, ${JSON.stringify(entry ?? {})})`);
  }
  async steps(selector) {
    return this.eval(`[...document.querySelectorAll(${JSON.stringify(selector + ' li')})].map(li =>
      li.classList.contains('is-summary') ? 'summary:' + li.textContent : (li.dataset.state ?? 'pending'))`);
  }
  // Leaves the shared tab clean for the next test.
  async close() {
    this.cdp.listeners.delete(this.listener);
    await this.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: this.script });
    await this.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });
    await this.send('Runtime.evaluate', { expression: 'try { sessionStorage.clear() } catch (e) {}' });
  }
}

// ---------------------------------------------------------------------------

let server;
let host;
let cdp;
let base;

// The page host runs through the harness of the application's tests: its own
// X server, HOME and XDG folders, and a DevTools port on 127.0.0.1.
before(async () => {
  server = await startServer();
  base = `http://127.0.0.1:${server.address().port}/`;
  host = await startApp({ name: 'launcher-page', bin: PAGE_HOST });
  const target = await host.target((t) => t.url === 'about:blank');
  const ws = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  cdp = new Cdp(ws);
  for (const domain of ['Page', 'Runtime', 'Network']) await cdp.send(`${domain}.enable`);
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (cdp) cdp.ws.terminate();
  if (host) await host.stop();
  if (server) server.close();
});

// The host's one page serves every test: a fresh renderer per test costs
// seconds on a busy machine. Each test installs its own mock, loads the page
// anew and clears the page's session storage when it ends.
async function openPage(cfg = {}, { width = 980, height = 680, scheme = 'light', motion } = {}) {
  const page = new Page(cdp);
  await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
  const features = [{ name: 'prefers-color-scheme', value: scheme }];
  features.push({ name: 'prefers-reduced-motion', value: motion || 'no-preference' });
  await page.send('Emulation.setEmulatedMedia', { features });
  const { identifier } = await page.send('Page.addScriptToEvaluateOnNewDocument', {
    source: `(${installMock.toString()})(${JSON.stringify({ pages: MODULE_PAGES, ...cfg })});`,
  });
  page.script = identifier;
  await page.load(() => page.send('Page.navigate', { url: base + 'index.html' }));
  return page;
}

// Runs a test body on a fresh page and checks, whatever happened, that the page
// threw nothing and broke no content-security rule.
async function withPage(cfg, opts, body) {
  const page = await openPage(cfg, opts);
  try {
    await body(page);
    await page.quiet();
    assert.deepEqual(page.errors, [], 'uncaught errors in the page');
    assert.deepEqual(await page.eval('__mock.violations'), [], 'content-security violations');
  } finally {
    await page.close();
  }
}

const visible = (sel) =>
  `(() => { const el = document.querySelector(${JSON.stringify(sel)}); return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'; })()`;
const runMark = "sessionStorage.getItem('orva-meralt-desktop-auto')";

// ---------------------------------------------------------------------------

test('views at load', async (t) => {
  await t.test('no saved server: first-run view, address field focused, no run mark', () =>
    withPage({}, {}, async (page) => {
      await page.waitFor(`document.body.dataset.view === 'first'`);
      await page.waitFor(`document.activeElement === document.querySelector('[data-first-address]')`, 'focus');
      assert.deepEqual(
        (await page.calls()).map((c) => c.name),
        ['module_info', 'module_info', 'desktop_state']
      );
      assert.equal(await page.eval(runMark), null);
      assert.equal(await page.text('[data-version]'), 'v1.0.0 · Windows');
      assert.equal(await page.text('[data-open] kbd'), 'Ctrl+O');
      for (const p of ['splash', 'home']) assert.equal(await page.eval(visible(`[data-panel="${p}"]`)), false);
      // Only the two hooks for native code become global.
      const added = await page.eval(
        `Object.getOwnPropertyNames(window).filter(n => !__mock.globalsBefore.includes(n) && n !== '__mock' && n !== '__ORVA_MERALT__').sort()`
      );
      assert.deepEqual(added, ['refreshDesktopState', 'showServerSettings']);
    })
  );

  await t.test('servers, no automatic opening: home view, run mark written, tiles', () =>
    withPage({ servers: [A, B], os: 'macOS' }, {}, async (page) => {
      await page.waitFor(`__mock.count('check_active') === 1 && document.querySelector('.kp-status').dataset.status === 'ok'`);
      assert.equal(await page.view(), 'home');
      assert.equal(await page.eval(runMark), '1');
      assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
      assert.equal(await page.text('[data-open] kbd'), '⌘O');
      assert.equal(await page.text('[data-open] span'), 'Ouvrir la plateforme');
      assert.equal(await page.text('[data-version]'), 'v1.0.0 · macOS');
      assert.deepEqual(
        await page.eval(`[...document.querySelectorAll('[data-pages] .kp-tile')].map(b => b.type + '|' + b.textContent)`),
        ['button|›Contrôler un fichier', "button|›Alertes d'intégrité", 'button|›Outils du bureau', 'button|›Mes fichiers (ORVA Cloud)']
      );
      await page.click('[data-pages] .kp-tile:nth-child(2)');
      await page.waitFor(`__mock.count('open_platform') === 1`);
      assert.deepEqual((await page.calls('open_platform'))[0].args, { target: 'alerts' });
      assert.equal(await page.text('[data-result]'), '');
    })
  );

  await t.test('automatic opening on but the platform is open: home, no opening', () =>
    withPage({ servers: [A], auto_open: true, platform_open: true }, {}, async (page) => {
      await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'ok'`);
      assert.equal(await page.view(), 'home');
      assert.equal(await page.text('[data-open] span'), 'Revenir à la plateforme');
      assert.equal(await page.eval(`document.querySelector('[data-auto-open]').checked`), true);
      assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
    })
  );

  await t.test('desktop_state rejected: first-run view with the error text', () =>
    withPage(
      { servers: [A], queue: { desktop_state: [{ error: 'Commande réservée aux réglages locaux.' }] } },
      {},
      async (page) => {
        await page.waitFor(`document.body.dataset.view === 'first'`);
        assert.equal(await page.text('[data-result]'), 'Commande réservée aux réglages locaux.');
      }
    )
  );

  await t.test('answers in any order: module_info after desktop_state', () =>
    withPage(
      { servers: [A], open_server: 'https://comptes.orva.example', delays: { module_info: 150 } },
      {},
      async (page) => {
        await page.waitFor(`document.querySelectorAll('[data-pages] .kp-tile').length === 4`);
        await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
        assert.equal(await page.view(), 'home');
        assert.equal(await page.text('[data-open-host]'), 'comptes.orva.example');
      }
    )
  );
});

test('no command bridge: everything disabled', async () => {
  for (const bridge of ['none', 'empty', 'no-invoke']) {
    await withPage({ bridge, servers: [A] }, {}, async (page) => {
      await page.waitFor(`document.body.dataset.view === 'first'`, bridge);
      assert.equal(await page.text('[data-result]'), 'Ouvrez cet écran dans ORVA Meralt.');
      assert.equal(
        await page.eval(`[...document.querySelectorAll('button, input')].every(el => el.disabled)`),
        true,
        bridge
      );
      await page.eval('window.showServerSettings(); window.refreshDesktopState()');
      await page.quiet();
      assert.equal(await page.eval(`document.getElementById('server-settings').classList.contains('is-open')`), false);
      assert.equal(await page.eval('__mock.calls.length'), 0);
      assert.equal(await page.text('[data-version]'), 'v—');
    });
  }
});

test('automatic opening at start', async (t) => {
  await t.test('splash while the check runs, opening on success, none after a reload', () =>
    withPage({ servers: [A], auto_open: true, queue: { check_active: [{ hold: true }] } }, {}, async (page) => {
      await page.waitFor(`__mock.held.length === 1`);
      assert.equal(await page.view(), 'splash');
      assert.equal(await page.text('[data-splash-host]'), 'Siège');
      assert.equal(await page.eval(runMark), '1');
      await page.release('check_active');
      await page.waitFor(`__mock.count('open_platform') === 1`);
      assert.deepEqual((await page.calls('open_platform'))[0].args, { target: 'home' });
      await page.waitFor(`document.querySelector('[data-result]').textContent === ${JSON.stringify(AUTO_MSG)}`);
      assert.equal(await page.view(), 'splash');

      await page.load(() => page.send('Page.reload'));
      await page.waitFor(`__mock.held.length === 1`);
      assert.equal(await page.view(), 'home');
      await page.release('check_active');
      await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'ok'`);
      await page.quiet();
      assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
    })
  );

  await t.test('splash host falls back to the host of a text that is no URL', () =>
    withPage(
      { servers: [A], active: 'pas une adresse', auto_open: true, queue: { check_active: [{ hold: true }] } },
      {},
      async (page) => {
        await page.waitFor(`__mock.held.length === 1`);
        assert.equal(await page.text('[data-splash-host]'), 'pas une adresse');
        assert.equal(await page.text('[data-status-detail]'), 'pas une adresse');
        await page.release('check_active', { diag: diagDown });
      }
    )
  );

  await t.test('storage that throws: counts as not tried', () =>
    withPage({ servers: [A], auto_open: true, storageThrows: true }, {}, async (page) => {
      await page.waitFor(`__mock.count('open_platform') === 1`);
      assert.equal(await page.view(), 'splash');
    })
  );

  await t.test('failed check, opened before: offline opening at once', () =>
    withPage(
      { servers: [{ ...A, last_opened: 1700000000 }], auto_open: true, queue: { check_active: [{ diag: diagDown }] } },
      {},
      async (page) => {
        await page.waitFor(`__mock.count('open_platform') === 1`);
        await page.waitFor(`document.querySelector('[data-result]').textContent.startsWith('Serveur injoignable : ')`);
        assert.equal(
          await page.text('[data-result]'),
          'Serveur injoignable : ORVA Meralt affiche la dernière copie gardée sur ce PC (consultation seulement).'
        );
        assert.equal(await page.view(), 'home');
        assert.equal(await page.text('[data-retry-in]'), 'dans 15 s');
        assert.equal(await page.eval(visible('[data-open-offline]')), true);
        assert.equal(await page.eval(visible('[data-offline-never]')), false);
      }
    )
  );

  await t.test('failed check, never opened: home with the note, opening on the next success', () =>
    withPage({ servers: [A], auto_open: true, queue: { check_active: [{ diag: diagBackend }] } }, {}, async (page) => {
      await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'degraded'`);
      assert.equal(await page.view(), 'home');
      assert.equal(await page.eval(visible('[data-offline-never]')), true);
      assert.equal(await page.eval(visible('[data-open-offline]')), false);
      assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
      await page.advance(15000);
      await page.waitFor(`__mock.count('open_platform') === 1`);
      await page.waitFor(`document.querySelector('[data-result]').textContent === ${JSON.stringify(AUTO_MSG)}`);
    })
  );

  await t.test('"Rester sur cet écran" cancels the opening, offline opening included', async () => {
    for (const first of [{}, { diag: diagDown }]) {
      await withPage(
        { servers: [{ ...A, last_opened: 1700000000 }], auto_open: true, queue: { check_active: [{ hold: true }, { diag: diagDown }] } },
        {},
        async (page) => {
          await page.waitFor(`__mock.held.length === 1`);
          await page.click('[data-cancel-auto]');
          await page.waitFor(`__mock.count('check_active') === 2`);
          assert.equal(await page.view(), 'home');
          await page.release('check_active', first);
          await page.quiet();
          assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
          assert.equal(await page.view(), 'home');
        }
      );
    }
  });
});

test('first-run modes come from the built-in public server', async (t) => {
  await t.test('without one: organisation form only', () =>
    withPage({ open_server: null }, {}, async (page) => {
      await page.waitFor(`document.body.dataset.view === 'first' && __mock.count('module_info') === 2`);
      await page.quiet();
      assert.equal(await page.eval(visible('[data-mode-tabs]')), false);
      assert.equal(await page.eval(visible('[data-mode-panel="personal"]')), false);
      assert.equal(await page.eval(visible('[data-first-form]')), true);
    })
  );

  await t.test('with one: tabs, personal mode chosen, switching to the organisation', () =>
    withPage({ open_server: 'https://comptes.orva.example:8443' }, {}, async (page) => {
      await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
      assert.equal(await page.text('[data-open-host]'), 'comptes.orva.example:8443');
      assert.equal(await page.eval(visible('[data-mode-panel="personal"]')), true);
      assert.equal(await page.eval(visible('[data-mode-panel="org"]')), false);
      await page.click('[data-mode="org"]');
      assert.deepEqual(
        await page.eval(`[...document.querySelectorAll('[data-mode]')].map(t => t.getAttribute('aria-selected'))`),
        ['false', 'true']
      );
      assert.equal(await page.eval(visible('[data-mode-panel="personal"]')), false);
      assert.equal(await page.eval(visible('[data-first-form]')), true);
    })
  );

  const OPEN = 'https://comptes.orva.example';

  await t.test('"Créer mon compte": saves the public server, opens the signup', () =>
    withPage({ open_server: OPEN }, {}, async (page) => {
      await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
      await page.click('[data-open-account-go]');
      await page.waitFor(`__mock.count('open_signup') === 1 && document.body.dataset.view === 'home'`);
      assert.deepEqual((await page.calls('save_server'))[0].args, {
        address: OPEN,
        label: 'ORVA Meralt — compte personnel',
      });
      assert.equal(
        await page.text('[data-result]'),
        'Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe.'
      );
      assert.equal(await page.text('[data-active-label]'), 'ORVA Meralt — compte personnel');
    })
  );

  await t.test('"Créer mon compte" when the public server fails or the signup is refused', () =>
    withPage(
      {
        open_server: OPEN,
        queue: { save_server: [{ diag: diagDown }], open_signup: [{ error: 'Inscription non proposée par cette application.' }] },
      },
      {},
      async (page) => {
        await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
        await page.click('[data-open-account-go]');
        await page.waitFor(`document.querySelector('[data-open-diag] .is-summary')`);
        assert.deepEqual(await page.steps('[data-open-diag]'), ['ok', 'bad', 'skip', 'summary:' + DOWN_MSG]);
        assert.equal(
          await page.text('[data-result]'),
          'Le serveur des comptes personnels ne répond pas. Vérifiez votre connexion Internet et réessayez.'
        );
        assert.equal(await page.eval(`__mock.count('open_signup')`), 0);
        assert.equal(await page.view(), 'first');

        await page.click('[data-open-account-go]');
        await page.waitFor(`__mock.count('open_signup') === 1`);
        await page.waitFor(`document.querySelector('[data-result]').textContent === 'Inscription non proposée par cette application.'`);
        assert.equal(await page.view(), 'first');
      }
    )
  );

  await t.test('"J’ai déjà un compte": saves, opens the platform, home view', () =>
    withPage({ open_server: OPEN }, {}, async (page) => {
      await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
      await page.click('[data-open-account-login]');
      await page.waitFor(`__mock.count('open_platform') === 1 && document.body.dataset.view === 'home'`);
      assert.deepEqual((await page.calls('open_platform'))[0].args, { target: 'home' });
      assert.equal(await page.text('[data-result]'), 'Connectez-vous avec votre adresse e-mail et votre mot de passe.');
    })
  );

  await t.test('organisation form: test, save, open', () =>
    withPage({ queue: { open_platform: [{ hold: true }] } }, {}, async (page) => {
      // The address field takes the focus shortly after load.
      await page.waitFor(`document.activeElement === document.querySelector('[data-first-address]')`);
      await page.type('[data-first-address]', 'https://orva.ministere.example');
      await page.type('[data-first-label]', 'Ministère');
      await page.key('Enter');
      await page.waitFor(`__mock.held.length === 1`);
      assert.deepEqual((await page.calls('save_server'))[0].args, {
        address: 'https://orva.ministere.example',
        label: 'Ministère',
      });
      assert.equal(await page.text('[data-result]'), 'Serveur vérifié et enregistré. Ouverture de ORVA Meralt…');
      assert.deepEqual(await page.steps('[data-first-diag]'), ['ok', 'ok', 'ok', 'summary:' + OK]);
      await page.release('open_platform');
      await page.waitFor(`document.body.dataset.view === 'home'`);
      assert.equal(await page.text('[data-result]'), AUTO_MSG);
      assert.equal(await page.text('[data-active-label]'), 'Ministère');
    })
  );
});

async function openDrawer(page) {
  await page.click('[data-settings-toggle]');
  await page.waitFor(
    `(() => { const r = document.getElementById('server-settings').getBoundingClientRect(); return document.getElementById('server-settings').classList.contains('is-open') && Math.abs(r.right - document.documentElement.clientWidth) < 0.5; })()`,
    'drawer in place'
  );
}

test('servers drawer: test and save', async () => {
  await withPage({ queue: { save_server: [{ hold: true }] } }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'first'`);
    await openDrawer(page);
    assert.equal(await page.eval(`document.getElementById('server-settings').getAttribute('aria-hidden')`), 'false');
    assert.equal(await page.eval(`document.querySelector('[data-settings-toggle]').getAttribute('aria-expanded')`), 'true');
    assert.equal(await page.eval(visible('.kp-backdrop')), true);
    await page.waitFor(`document.activeElement && document.activeElement.id === 'server'`, 'focus on the address');
    assert.equal(await page.text('[data-server-list]'), 'Aucun serveur enregistré.');

    await page.type('[data-server]', 'https://orva.siege.example');
    await page.type('[data-server-label]', 'Siège — production');
    await page.click('[data-test]');
    await page.waitFor(`__mock.held.length === 1`);
    assert.deepEqual(await page.steps('[data-diag]'), ['pending', 'pending', 'pending']);
    assert.deepEqual(
      await page.eval(`[document.querySelector('[data-test]').disabled, document.querySelector('[data-probe]').disabled]`),
      [true, true]
    );
    assert.deepEqual((await page.calls('save_server'))[0].args, {
      address: 'https://orva.siege.example',
      label: 'Siège — production',
    });

    await page.release('save_server');
    await page.waitFor(`document.body.dataset.view === 'home'`);
    assert.deepEqual(await page.steps('[data-diag]'), ['ok', 'ok', 'ok', 'summary:' + OK]);
    assert.equal(await page.text('[data-result]'), 'Serveur vérifié et enregistré sur ce PC.');
    assert.deepEqual(
      await page.eval(`[document.querySelector('[data-server]').value, document.querySelector('[data-server-label]').value,
        document.querySelector('[data-test]').disabled, document.querySelector('[data-probe]').disabled]`),
      ['', '', false, false]
    );
    assert.deepEqual(
      await page.eval(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r => r.className + '|' + r.querySelector('strong').textContent)`),
      ['kp-srv is-active|Siège — production']
    );
    // A save never closes the drawer.
    assert.equal(await page.eval(`document.getElementById('server-settings').classList.contains('is-open')`), true);

    await page.key('Escape');
    assert.equal(await page.eval(`document.getElementById('server-settings').getAttribute('aria-hidden')`), 'true');
    assert.equal(await page.eval(visible('.kp-backdrop')), true, 'backdrop stays while the drawer slides out');
    await page.waitFor(`document.querySelector('.kp-backdrop').hidden`, 'backdrop hidden');
    await page.waitFor(`getComputedStyle(document.getElementById('server-settings')).visibility === 'hidden'`, 'drawer hidden');
    assert.equal(await page.eval(`getComputedStyle(document.getElementById('server-settings')).boxShadow`), 'none');
    assert.equal(await page.eval(`document.getElementById('server-settings').getBoundingClientRect().left >= innerWidth`), true);

    // The close button and the backdrop close it too; native code can open it.
    await page.eval('window.showServerSettings()');
    await page.waitFor(`document.getElementById('server-settings').classList.contains('is-open')`);
    await page.eval(`document.querySelector('.kp-icon[data-drawer-close]').click()`);
    assert.equal(await page.eval(`document.getElementById('server-settings').classList.contains('is-open')`), false);

    // Reopened while the backdrop waits to hide: the backdrop stays.
    await page.eval('window.showServerSettings()');
    await page.waitFor(`document.getElementById('server-settings').classList.contains('is-open')`);
    await page.eval(`(() => { const t = document.querySelector('[data-settings-toggle]'); t.click(); t.click(); })()`);
    // Past the 220 ms after which a closed drawer hides its backdrop, and past
    // the next frame, in which the reopened drawer takes its place (a loaded
    // machine may draw no frame within those 300 ms).
    await sleep(300);
    await page.eval('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))');
    assert.equal(await page.eval(`document.getElementById('server-settings').classList.contains('is-open')`), true);
    assert.equal(await page.eval(visible('.kp-backdrop')), true, 'backdrop of the reopened drawer');
  });
});

test('diagnostic steps for each failure shape', async () => {
  await withPage({ servers: [A] }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    await openDrawer(page);
    await page.type('[data-server]', 'https://x.example');
    await page.type('[data-server-label]', 'Nouveau');
    const cases = [
      [diagBadAddress, ['bad', 'skip', 'skip', 'summary:Adresse invalide.']],
      [diagDown, ['ok', 'bad', 'skip', 'summary:' + DOWN_MSG]],
      [diagBackend, ['ok', 'ok', 'bad', 'summary:' + BACKEND_MSG]],
      [diagOk, ['ok', 'ok', 'ok', 'summary:' + OK]],
    ];
    for (const [diag, expected] of cases) {
      await page.eval(`__mock.queue.probe_server = [{ diag: ${JSON.stringify(diag)} }]`);
      await page.click('[data-probe]');
      await page.waitFor(`document.querySelector('[data-diag] .is-summary') && !document.querySelector('[data-probe]').disabled`);
      assert.deepEqual(await page.steps('[data-diag]'), expected, diag.message);
    }
    assert.deepEqual((await page.calls('probe_server')).at(-1).args, { address: 'https://x.example' });
    // A rejected probe leaves the pending steps.
    await page.eval(`__mock.queue.probe_server = [{ error: 'Fenêtre locale indisponible.' }]`);
    await page.click('[data-probe]');
    await page.waitFor(`!document.querySelector('[data-probe]').disabled`);
    assert.deepEqual(await page.steps('[data-diag]'), ['pending', 'pending', 'pending']);

    // Failed saves: a rejection and a failed step leave fields, list and state.
    const saves = [
      [{ error: 'L’adresse doit commencer par https://.' }, ['bad', 'skip', 'skip', 'summary:L’adresse doit commencer par https://.']],
      [{ diag: diagBackend }, ['ok', 'ok', 'bad', 'summary:' + BACKEND_MSG]],
    ];
    for (const [entry, expected] of saves) {
      await page.eval(`__mock.queue.save_server = [${JSON.stringify(entry)}]`);
      await page.click('[data-test]');
      await page.waitFor(`document.querySelector('[data-diag] .is-summary') && !document.querySelector('[data-test]').disabled`);
      assert.deepEqual(await page.steps('[data-diag]'), expected);
      assert.deepEqual(
        await page.eval(`[document.querySelector('[data-server]').value, document.querySelector('[data-server-label]').value,
          document.querySelectorAll('[data-server-list] .kp-srv').length, document.querySelector('[data-active-label]').textContent]`),
        ['https://x.example', 'Nouveau', 1, 'Siège']
      );
    }
    assert.equal(await page.text('[data-result]'), '');
    // The page's state did not change: "Utiliser" is still absent for the only server.
    await page.eval('window.showServerSettings()');
    assert.equal(await page.eval(`document.querySelectorAll('[data-server-list] .kp-btn').length`), 0);
  });
});

test('status of the active server', async () => {
  await withPage(
    {
      servers: [A],
      queue: {
        check_active: [
          { diag: diagBackend },
          { diag: diagDown },
          { error: 'Aucun serveur n’est encore configuré.' },
          { diag: diagDown },
          { diag: diagDown },
          { diag: diagDown },
          {},
        ],
      },
    },
    {},
    async (page) => {
      const status = () =>
        page.eval(`({ kind: document.querySelector('.kp-status').dataset.status,
          title: document.querySelector('[data-status-title]').textContent,
          detail: document.querySelector('[data-status-detail]').textContent,
          hint: !document.querySelector('[data-offline-hint]').hidden,
          retry: document.querySelector('[data-retry-in]').textContent })`);
      const settle = (n) =>
        page.waitFor(`__mock.count('check_active') === ${n} && document.querySelector('.kp-status').dataset.status !== 'checking'`);

      await settle(1);
      assert.deepEqual(await status(), {
        kind: 'degraded',
        title: 'Service de données indisponible',
        detail: BACKEND_MSG,
        hint: true,
        retry: 'dans 15 s',
      });
      await page.click('[data-recheck]');
      await settle(2);
      assert.deepEqual(await status(), {
        kind: 'down',
        title: 'Serveur injoignable',
        detail: DOWN_MSG,
        hint: true,
        retry: 'dans 15 s',
      });
      await page.click('[data-recheck]');
      await settle(3);
      assert.deepEqual(await status(), {
        kind: 'down',
        title: 'Vérification impossible',
        detail: 'Aucun serveur n’est encore configuré.',
        hint: true,
        retry: '',
      });
      assert.deepEqual(await page.pendingTimers(), [], 'no retry after a rejected check');

      // Offline: the pill and the title follow the browser's network state.
      await page.send('Network.emulateNetworkConditions', {
        offline: true,
        latency: 0,
        downloadThroughput: -1,
        uploadThroughput: -1,
      });
      await page.waitFor(`document.querySelector('[data-net]').classList.contains('is-offline')`);
      assert.equal(await page.text('[data-net] span'), 'Hors connexion');
      await page.click('[data-recheck]');
      await settle(4);
      assert.equal((await status()).title, 'Ce PC est hors connexion');
      assert.equal(await page.eval(`__mock.count('check_active')`), 4, 'going offline starts no check');
      await page.advance(15000);
      await settle(5);
      assert.deepEqual((await page.pendingTimers()).map((t) => t.in), [1000, 30000]);

      // Back online in the home view: a check at once, the delay back to 15.
      await page.send('Network.emulateNetworkConditions', {
        offline: false,
        latency: 0,
        downloadThroughput: -1,
        uploadThroughput: -1,
      });
      await settle(6);
      assert.equal(await page.text('[data-net] span'), 'Réseau disponible');
      assert.deepEqual((await page.pendingTimers()).map((t) => t.in), [1000, 15000]);

      await page.click('[data-recheck]');
      await settle(7);
      assert.deepEqual(await status(), {
        kind: 'ok',
        title: 'Serveur disponible',
        detail: OK,
        hint: false,
        retry: '',
      });
      assert.equal(await page.eval(visible('[data-recheck]')), false);
      assert.match(await page.text('[data-active-host]'), /dernière connexion réussie : à l’instant$/);
    }
  );
});

test('a success ends the retry armed by an overlapping failed check', async () => {
  await withPage({ servers: [A], queue: { check_active: [{ hold: true }, { diag: diagDown }] } }, {}, async (page) => {
    await page.waitFor(`__mock.held.length === 1`);
    await page.click('[data-recheck]');
    await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'down'`);
    assert.deepEqual((await page.pendingTimers()).map((t) => t.in), [1000, 15000]);
    await page.release('check_active');
    await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'ok'`);
    assert.deepEqual(await page.pendingTimers(), []);
    assert.equal(await page.text('[data-retry-in]'), '');
    await page.advance(60000);
    assert.equal(await page.eval(`__mock.count('check_active')`), 2);
  });
});

test('retry waits 15, 30, 60, 60 s and starts again at 15', async () => {
  const fail = { diag: diagDown };
  await withPage(
    { servers: [A], queue: { check_active: [fail, fail, fail, fail, {}, fail, fail] } },
    {},
    async (page) => {
      const settle = (n) =>
        page.waitFor(`__mock.count('check_active') === ${n} && document.querySelector('.kp-status').dataset.status !== 'checking'`);
      const retryTimeout = async () => (await page.pendingTimers()).filter((t) => !t.every).map((t) => t.in);

      await settle(1);
      assert.deepEqual(await page.pendingTimers(), [
        { in: 1000, every: 1000 },
        { in: 15000, every: 0 },
      ]);
      await page.advance(1000);
      assert.equal(await page.text('[data-retry-in]'), 'dans 14 s');
      await page.advance(13999);
      assert.equal(await page.text('[data-retry-in]'), 'dans 1 s');
      await page.quiet();
      assert.equal(await page.eval(`__mock.count('check_active')`), 1);
      await page.advance(1);
      await settle(2);
      assert.equal(await page.text('[data-retry-in]'), 'dans 30 s');
      assert.deepEqual(await retryTimeout(), [30000]);
      for (const [n, wait, next] of [
        [3, 30000, 60000],
        [4, 60000, 60000],
      ]) {
        await page.advance(wait);
        await settle(n);
        assert.deepEqual(await retryTimeout(), [next], `after failure ${n}`);
      }
      await page.advance(60000);
      await settle(5);
      assert.equal(await page.eval(`document.querySelector('.kp-status').dataset.status`), 'ok');
      assert.deepEqual(await page.pendingTimers(), []);

      // After a success the next wait is 15 again; "Réessayer" checks at once
      // and resets it too.
      await page.eval('window.refreshDesktopState()');
      await settle(6);
      assert.deepEqual(await retryTimeout(), [15000]);
      await page.click('[data-recheck]');
      await settle(7);
      assert.deepEqual(await retryTimeout(), [15000]);

      // A failed reload through the native hook shows its text.
      await page.eval(`__mock.queue.desktop_state = [{ error: 'Fenêtre locale indisponible.' }]; window.refreshDesktopState()`);
      await page.waitFor(`document.querySelector('[data-result]').textContent === 'Fenêtre locale indisponible.'`);
    }
  );
});

test('saved servers: edit, use, remove with confirmation', async (t) => {
  await t.test('"Utiliser" is refused while the platform window is open', () =>
    withPage({ servers: [A, B], platform_open: true }, {}, async (page) => {
      await page.waitFor(`document.body.dataset.view === 'home'`);
      await openDrawer(page);
      await page.click('[data-server-list] .kp-srv:nth-child(2) .kp-btn');
      assert.equal(
        await page.text('[data-result]'),
        'Fermez d’abord la fenêtre de la plateforme pour changer de serveur.'
      );
      assert.equal(await page.eval(`__mock.count('select_server')`), 0);
    })
  );

  await t.test('"Utiliser" and edit', () =>
    withPage({ servers: [A, B] }, {}, async (page) => {
      await page.waitFor(`__mock.count('check_active') === 1`);
      await openDrawer(page);
      assert.deepEqual(
        await page.eval(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r =>
          [...r.querySelectorAll('.kp-srv__actions button')].map(b => b.textContent + '|' + b.title + '|' + b.getAttribute('aria-label')))`),
        [
          ['✎|Modifier|Modifier Siège', '🗑|Retirer|Retirer Siège'],
          ['Utiliser||null', '✎|Modifier|Modifier Annexe', '🗑|Retirer|Retirer Annexe'],
        ]
      );
      await page.click('[data-server-list] .kp-srv:nth-child(2) .kp-icon');
      assert.deepEqual(
        await page.eval(`[document.querySelector('[data-server]').value, document.querySelector('[data-server-label]').value, document.activeElement.id]`),
        [B.url, 'Annexe', 'server']
      );
      await page.click('[data-server-list] .kp-srv:nth-child(2) .kp-btn');
      await page.waitFor(`__mock.count('select_server') === 1 && __mock.count('check_active') === 2`);
      assert.deepEqual((await page.calls('select_server'))[0].args, { url: B.url });
      assert.equal(await page.text('[data-active-label]'), 'Annexe');
      assert.deepEqual(
        await page.eval(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r => r.classList.contains('is-active'))`),
        [false, true]
      );
      assert.equal(await page.eval(`document.getElementById('server-settings').classList.contains('is-open')`), true);
    })
  );

  await t.test('two clicks within 3 s remove; removing the last shows the first-run view', () =>
    withPage({ servers: [A, B] }, {}, async (page) => {
      await page.waitFor(`document.body.dataset.view === 'home'`);
      await openDrawer(page);
      const rm = '[data-server-list] .kp-srv:nth-child(2) [data-confirm]';
      const button = () =>
        page.eval(`(() => { const b = document.querySelector(${JSON.stringify(rm)}); return [b.dataset.confirm, b.textContent, b.title]; })()`);
      assert.deepEqual(await button(), ['', '🗑', 'Retirer']);
      await page.click(rm);
      assert.deepEqual(await button(), ['1', '?', 'Cliquer de nouveau pour confirmer']);
      await page.advance(3000);
      assert.deepEqual(await button(), ['', '🗑', 'Retirer']);
      await page.click(rm);
      assert.equal(await page.eval(`__mock.count('remove_server')`), 0);
      await page.advance(2999);
      await page.click(rm);
      await page.waitFor(`document.querySelectorAll('[data-server-list] .kp-srv').length === 1`);
      assert.deepEqual((await page.calls('remove_server'))[0].args, { url: B.url });
      assert.equal(await page.view(), 'home');

      const last = '[data-server-list] .kp-srv [data-confirm]';
      await page.click(last);
      await page.click(last);
      await page.waitFor(`document.body.dataset.view === 'first'`);
      assert.equal(await page.text('[data-server-list]'), 'Aucun serveur enregistré.');
    })
  );
});

test('changes refused because the settings cannot be saved: the page shows what the application holds', async () => {
  const UNSAVED = 'Configuration non enregistrable.';
  const C = { url: 'https://c.example/', label: 'Sceaux', ok_ago: 60 };
  await withPage({ servers: [A, B, C], unsaved: true }, {}, async (page) => {
    await page.waitFor(`__mock.count('check_active') === 1`);
    await openDrawer(page);
    const rows = () =>
      page.eval(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r =>
        (r.classList.contains('is-active') ? '*' : '') + r.querySelector('strong').textContent)`);

    // "Utiliser": the application made Annexe active; the page says so, and
    // the sentence shows in the drawer, which covers the message line.
    await page.click('[data-server-list] .kp-srv:nth-child(2) .kp-btn');
    await page.waitFor(`document.querySelector('[data-active-label]').textContent === 'Annexe'`, 'the held active server');
    assert.deepEqual(await rows(), ['Siège', '*Annexe', 'Sceaux']);
    assert.equal(await page.eval(shownText('[data-diag] li')), UNSAVED);
    assert.equal(await page.text('[data-result]'), UNSAVED);

    // Removing: gone from the list.
    const rm = '[data-server-list] .kp-srv:nth-child(3) [data-confirm]';
    await page.click(rm);
    await page.click(rm);
    await page.waitFor(`document.querySelectorAll('[data-server-list] .kp-srv').length === 2`, 'the held removal');
    assert.deepEqual(await rows(), ['Siège', '*Annexe']);
    assert.equal(await page.eval(shownText('[data-diag] li')), UNSAVED);

    // Test and save: the new server is listed and active.
    await page.type('[data-server]', 'https://d.example');
    await page.type('[data-server-label]', 'Dépôt');
    await page.click('[data-test]');
    await page.waitFor(`document.querySelector('[data-active-label]').textContent === 'Dépôt'`, 'the held new server');
    assert.deepEqual(await page.steps('[data-diag]'), ['bad', 'skip', 'skip', 'summary:' + UNSAVED]);
    assert.deepEqual(await rows(), ['*Dépôt', 'Siège', 'Annexe']);
    assert.equal(await page.eval(shownText('[data-diag] li')), UNSAVED);

    // The switch, with the drawer closed: the sentence in the message line.
    await page.key('Escape');
    await page.waitFor(`getComputedStyle(document.getElementById('server-settings')).visibility === 'hidden'`, 'the drawer closed');
    await page.eval(`document.querySelector('[data-result]').textContent = ''`);
    await page.click('.kp-switch');
    await page.waitFor(`__mock.count('set_auto_open') === 1 && document.querySelector('[data-result]').textContent !== ''`);
    assert.equal(await page.eval(`document.querySelector('[data-auto-open]').checked`), true);
    assert.equal(await page.eval(`__mock.model.auto_open`), true);
    assert.equal(await page.eval(shownText('[data-result]')), UNSAVED);
  });
});

test('the drawer\'s test results and their last line come into view at 980 × 680', async () => {
  const servers = Array.from({ length: 8 }, (_, i) => ({ url: `https://s${i}.example/`, label: `Serveur ${i}`, ok_ago: 60 }));
  await withPage({ servers, diags: { 'https://loin.example': diagDown } }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    await openDrawer(page);
    assert.equal(await page.eval(`(() => { const b = document.querySelector('.kp-drawer__body'); return b.scrollHeight > b.clientHeight; })()`), true);
    await page.type('[data-server]', 'https://loin.example');
    await page.eval(`document.querySelector('[data-probe]').click()`);
    await page.waitFor(`document.querySelectorAll('[data-diag] li').length === 4`);
    assert.equal(await page.eval(shownText('[data-diag] li')), DOWN_MSG);
    assert.equal(await page.eval(shownText('[data-diag] li:first-child')), 'Adresse valide et sécurisée (HTTPS)');
    // The same for a test and save that fails.
    await page.eval(`document.querySelector('.kp-drawer__body').scrollTop = 0`);
    await page.click('[data-test]');
    await page.waitFor(`__mock.count('save_server') === 1 && document.querySelectorAll('[data-diag] li').length === 4`);
    assert.equal(await page.eval(shownText('[data-diag] li')), DOWN_MSG);
  });
});

test('home controls and keyboard', async () => {
  await withPage({ servers: [A], queue: { open_platform: [{}, { error: 'La fenêtre de la plateforme est déjà ouverte sur un autre serveur.' }] } }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    await page.key('o', { ctrl: true });
    await page.waitFor(`__mock.count('open_platform') === 1`);
    assert.deepEqual(await page.eval('__mock.keys.at(-1)'), { key: 'o', prevented: true });
    await page.key('O', { ctrl: true, shift: true });
    await page.waitFor(`__mock.count('open_platform') === 2`);
    await page.waitFor(`document.querySelector('[data-result]').textContent.startsWith('La fenêtre')`);
    assert.equal(await page.view(), 'home');

    await page.click('.kp-switch');
    await page.waitFor(`__mock.count('set_auto_open') === 1`);
    assert.deepEqual((await page.calls('set_auto_open'))[0].args, { enabled: true });
    await page.waitFor(`document.querySelector('[data-result]').textContent === 'ORVA Meralt s’ouvrira automatiquement au prochain démarrage.'`);
    await page.click('.kp-switch');
    await page.waitFor(`document.querySelector('[data-result]').textContent === 'Cet écran s’affichera au prochain démarrage.'`);
    assert.deepEqual((await page.calls('set_auto_open'))[1].args, { enabled: false });

    await page.click('[data-open]');
    await page.waitFor(`__mock.count('open_platform') === 3`);
    await page.waitFor(`document.querySelector('[data-result]').textContent === ''`);
  });

  // Ctrl+O does nothing in the first-run and splash views.
  for (const cfg of [{}, { servers: [A], auto_open: true, queue: { check_active: [{ hold: true }] } }]) {
    await withPage(cfg, {}, async (page) => {
      await page.waitFor(`__mock.count('desktop_state') === 1 && document.body.dataset.view !== 'loading'`);
      await page.quiet();
      await page.key('o', { ctrl: true });
      await page.quiet();
      assert.equal(await page.eval(`__mock.count('open_platform')`), 0);
      assert.deepEqual(await page.eval('__mock.keys.at(-1)'), { key: 'o', prevented: false });
      if (cfg.auto_open) await page.release('check_active', { diag: diagDown });
    });
  }
});

test('a server never reached: "jamais vérifié" on the home view', async () => {
  await withPage({ servers: [{ url: 'https://e.example/', label: 'Sceaux', ok_ago: null }], queue: { check_active: [{ hold: true }] } }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    assert.equal(await page.text('[data-active-host]'), 'https://e.example/ · jamais vérifié');
    await page.release('check_active', { diag: diagDown });
  });
});

test('names, initials and check times as shown', async () => {
  const servers = [
    { url: 'https://a.example/', label: 'Ex. Ministère — production', ok_ago: 3590, last_latency_ms: 12 },
    { url: 'https://intranet:8443/', label: '', ok_ago: 59, last_latency_ms: 87 },
    { url: 'https://c.example/', label: '-.-', ok_ago: 86399, last_latency_ms: 0 },
    { url: 'https://d.example/', label: 'Sceaux', ok_ago: -120, last_latency_ms: 5 },
    { url: 'https://e.example/', label: '<b>Siège</b> & co', ok_ago: null },
    { url: 'https://f.example/', label: 'Archives', ok_ago: 86400 },
  ];
  await withPage({ servers, stillClock: true, queue: { check_active: [{ hold: true }] } }, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    assert.equal(await page.text('[data-active-initials]'), 'EM');
    assert.equal(await page.text('[data-active-label]'), 'Ex. Ministère — production');
    assert.equal(
      await page.text('[data-active-host]'),
      'https://a.example/ · dernière connexion réussie : il y a 60 min'
    );
    assert.equal(await page.text('[data-status-detail]'), 'a.example');
    await page.eval('window.showServerSettings()');
    const rows = await page.eval(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r =>
      [r.querySelector('.kp-srv__avatar').textContent, r.querySelector('strong').textContent,
       r.querySelectorAll('small')[1].textContent, r.querySelectorAll('b').length])`);
    assert.deepEqual(rows.slice(0, 5), [
      ['EM', 'Ex. Ministère — production', 'Actif · vérifié il y a 60 min', 0],
      ['I8', 'intranet:8443', 'Vérifié à l’instant · 87 ms', 0],
      ['O', '-.-', 'Vérifié il y a 24 h', 0],
      ['S', 'Sceaux', 'Vérifié à l’instant · 5 ms', 0],
      ['BS', '<b>Siège</b> & co', 'Jamais vérifié', 0],
    ]);
    assert.equal(rows[5][0], 'A');
    assert.match(rows[5][2], /^Vérifié \d{1,2} [a-zéû]+\.? \d{4}$/);
    await page.release('check_active', { diag: diagDown });
  });
  // The active server never checked either.
  const never = { servers: [{ url: 'https://a.example/', label: 'Siège', ok_ago: null }], queue: { check_active: [{ hold: true }] } };
  await withPage(never, {}, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    await page.eval('window.showServerSettings()');
    assert.equal(await page.text('[data-server-list] .kp-srv small:last-of-type'), 'Actif · jamais vérifié');
    await page.release('check_active', { diag: diagDown });
  });
});

test('styles: views, drawer, breakpoints, markers', async () => {
  await withPage({ servers: [A] }, { width: 761 }, async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home'`);
    const columns = () => page.eval(`getComputedStyle(document.querySelector('.kp-app')).gridTemplateColumns.split(' ').length`);
    assert.equal(await columns(), 2);
    assert.equal(await page.eval(visible('.kp-brand__points')), true);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 760, height: 680, deviceScaleFactor: 1, mobile: false });
    await page.waitFor(`innerWidth === 760`);
    assert.equal(await columns(), 1);
    assert.equal(await page.eval(visible('.kp-brand__points')), false);
    assert.equal(await page.eval(visible('.kp-brand__foot')), false);
    assert.equal(await page.eval(visible('.kp-brand__logo')), true);

    // The closed drawer: out of the window, invisible, no shadow.
    const drawer = await page.eval(`(() => { const s = getComputedStyle(document.getElementById('server-settings'));
      return [s.visibility, s.boxShadow, document.getElementById('server-settings').getBoundingClientRect().left >= innerWidth]; })()`);
    assert.deepEqual(drawer, ['hidden', 'none', true]);

    // At the narrowest window the page scrolls; the open drawer fills the
    // width beside the scrollbar, not the scrollbar's width more to the left.
    await page.send('Emulation.setDeviceMetricsOverride', { width: 420, height: 560, deviceScaleFactor: 1, mobile: false });
    await page.waitFor(`innerWidth === 420`);
    await openDrawer(page);
    const narrow = await page.eval(`(() => { const r = document.getElementById('server-settings').getBoundingClientRect();
      return { left: r.left, width: r.width, visible: document.documentElement.clientWidth, scrollbar: innerWidth - document.documentElement.clientWidth }; })()`);
    assert.ok(narrow.scrollbar > 0, 'the page shows a scrollbar');
    // (Rounded: the end of the slide may still be under way.)
    assert.deepEqual([Math.round(narrow.left), Math.round(narrow.width)], [0, narrow.visible]);
    await page.eval(`document.querySelector('.kp-drawer [data-drawer-close]').click()`);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 760, height: 680, deviceScaleFactor: 1, mobile: false });
    await page.waitFor(`innerWidth === 760 && document.getElementById('server-settings').getBoundingClientRect().left >= innerWidth`);

    // Only the dark set declares its colour scheme, so the engine's own
    // scrollbars and controls follow it.
    assert.equal(await page.eval(`getComputedStyle(document.documentElement).colorScheme`), 'normal');
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'dark' }] });
    assert.equal(await page.eval(`getComputedStyle(document.documentElement).colorScheme`), 'dark');
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'light' }] });

    // "loading" shows no panel.
    await page.eval(`document.body.dataset.view = 'loading'`);
    assert.equal(await page.eval(`[...document.querySelectorAll('.kp-panel')].some(p => p.getClientRects().length)`), false);
    await page.eval(`document.body.dataset.view = 'home'`);

    // Diagnostic markers.
    await page.eval(`(() => { const ol = document.querySelector('[data-diag]'); ol.hidden = false;
      for (const s of [null, 'ok', 'bad', 'skip']) { const li = document.createElement('li'); if (s) li.dataset.state = s; li.textContent = 'x'; ol.append(li); }
      const sum = document.createElement('li'); sum.className = 'is-summary'; sum.textContent = 'y'; ol.append(sum); })()`);
    assert.deepEqual(
      await page.eval(`[...document.querySelectorAll('[data-diag] li')].map(li => getComputedStyle(li, '::before').content)`),
      ['"…"', '"✓"', '"✕"', '"…"', 'none']
    );
  });
});

test('screenshots of the main views', async () => {
  const shots = [];
  for (const scheme of ['light', 'dark']) {
    for (const width of [980, 700]) {
      const size = `${width}x680`;
      await withPage(
        { open_server: 'https://comptes.orva.example' },
        { width, scheme, motion: 'reduce' },
        async (page) => {
          await page.waitFor(`!document.querySelector('[data-mode-tabs]').hidden`);
          await page.eval('document.activeElement.blur()');
          shots.push(await shoot(page, `launcher-first-${scheme}-${size}.png`));
        }
      );
      await withPage(
        {
          servers: [
            { ...A, label: 'Ministère — production', last_opened: 1700000000 },
            { ...B, url: 'https://orva.annexe-tres-longue-adresse.example:8443/' },
          ],
          queue: { check_active: [{ diag: diagBackend }] },
        },
        { width, scheme, motion: 'reduce' },
        async (page) => {
          await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'degraded' && document.querySelectorAll('.kp-tile').length === 4`);
          shots.push(await shoot(page, `launcher-home-${scheme}-${size}.png`));
          await openDrawer(page);
          await page.type('[data-server]', 'https://orva.nouveau.example');
          await page.eval(`__mock.queue.probe_server = [{ diag: ${JSON.stringify(diagBackend)} }]`);
          await page.click('[data-probe]');
          await page.waitFor(`document.querySelector('[data-diag] .is-summary')`);
          await page.click('[data-server-list] .kp-srv:nth-child(2) [data-confirm]');
          await page.eval('document.activeElement.blur()');
          shots.push(await shoot(page, `launcher-drawer-${scheme}-${size}.png`));
          await page.advance(3000);
        }
      );
    }
  }
  for (const file of shots) assert.ok(fs.statSync(file).size > 5000, file);
});

async function shoot(page, name) {
  // A frame drawn with the styles as they are now, no transition running.
  await page.waitFor(`new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
    resolve(!document.getAnimations().some((a) => a instanceof CSSTransition)))))`, 'the page to draw its styles');
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  const file = path.join(OUT, name);
  fs.writeFileSync(file, Buffer.from(data, 'base64'));
  return file;
}

test('the launcher brought back after an automatic opening shows where it stands, without the opening\'s sentence', async (t) => {
  const opened = async (page) => {
    await page.waitFor(
      `__mock.count('open_platform') === 1 && document.querySelector('[data-result]').textContent === ${JSON.stringify(AUTO_MSG)}`,
      'the automatic opening'
    );
    assert.equal(await page.view(), 'splash');
    return page.eval(`__mock.count('check_active')`);
  };
  const settledHome = async (page) => {
    await page.waitFor(`document.body.dataset.view === 'home' && document.querySelector('.kp-status').dataset.status === 'ok'`, 'the home view, checked');
    assert.equal(await page.text('[data-status-title]'), 'Serveur disponible');
    assert.equal(await page.text('[data-result]'), '');
    // The last state says the platform is open.
    assert.equal(await page.text('[data-open] span'), 'Revenir à la plateforme');
    assert.equal(await page.eval(visible('[data-panel="splash"]')), false);
  };

  await t.test('with its servers drawer (Ctrl+, in the platform), then the drawer closed', () =>
    withPage({ servers: [A], auto_open: true }, {}, async (page) => {
      const checks = await opened(page);
      await page.eval('window.showServerSettings()');
      await page.waitFor(`__mock.count('check_active') === ${checks + 1}`, 'a fresh check');
      await settledHome(page);
      await page.waitFor(`document.getElementById('server-settings').classList.contains('is-open')`, 'the drawer');
      await page.key('Escape');
      await page.waitFor(`getComputedStyle(document.getElementById('server-settings')).visibility === 'hidden'`, 'the drawer closed');
      assert.equal(await page.eval(visible('[data-panel="home"]')), true);
      assert.equal(await page.eval(shownText('[data-status-title]')), 'Serveur disponible');
    })
  );

  await t.test('when the platform window closes', () =>
    withPage({ servers: [A], auto_open: true }, {}, async (page) => {
      await opened(page);
      await page.eval('window.refreshDesktopState()');
      await settledHome(page);
    })
  );

  await t.test('the opening at start from the offline copy', () =>
    withPage(
      { servers: [{ ...A, last_opened: 1700000000 }], auto_open: true, queue: { check_active: [{ diag: diagDown }] } },
      {},
      async (page) => {
        await page.waitFor(`__mock.count('open_platform') === 1 && document.querySelector('[data-result]').textContent.startsWith('Serveur injoignable')`);
        await page.eval('window.showServerSettings()');
        await page.waitFor(`document.querySelector('[data-result]').textContent === ''`, 'the sentence gone');
        assert.equal(await page.view(), 'home');
      }
    )
  );

  await t.test('a sentence of the user\'s own act stays', () =>
    withPage({ servers: [A] }, {}, async (page) => {
      await page.waitFor(`document.querySelector('.kp-status').dataset.status === 'ok'`);
      await page.click('.kp-switch');
      const said = 'ORVA Meralt s’ouvrira automatiquement au prochain démarrage.';
      await page.waitFor(`document.querySelector('[data-result]').textContent === ${JSON.stringify(said)}`);
      await page.eval('window.showServerSettings()');
      await page.quiet();
      assert.equal(await page.text('[data-result]'), said);
    })
  );
});

test('a change refused while the drawer has yet to slide in: the sentence is in the drawer when it comes', async () => {
  const UNSAVED = 'Configuration non enregistrable.';
  await withPage({ servers: [A, B], unsaved: true }, {}, async (page) => {
    await page.waitFor(`__mock.count('check_active') === 1`);
    // The window draws no frame for a while, as a busy machine may not.
    await page.eval(`window.__frames = []; window.__frame = window.requestAnimationFrame;
      window.requestAnimationFrame = (f) => window.__frames.push(f)`);
    await page.eval(`document.querySelector('[data-settings-toggle]').click()`);
    await page.eval(`document.querySelector('[data-server-list] .kp-srv:nth-child(2) .kp-btn').click()`);
    await page.waitFor(`document.querySelector('[data-active-label]').textContent === 'Annexe'`, 'the held active server');
    await page.quiet();
    // The frames come: the drawer slides in with the sentence in view.
    await page.eval(`window.requestAnimationFrame = window.__frame; window.__frames.splice(0).forEach((f) => f(performance.now()))`);
    await page.waitFor(
      `(() => { const r = document.getElementById('server-settings').getBoundingClientRect(); return Math.abs(r.right - document.documentElement.clientWidth) < 0.5; })()`,
      'drawer in place'
    );
    assert.equal(await page.eval(shownText('[data-diag] li')), UNSAVED);
  });
});
