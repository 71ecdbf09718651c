// Shared steps of the launcher tests through the real window: fixture servers
// (discovery documents and a minimal platform page), the program started so
// that it trusts the test authority, page helpers and view screenshots.
import fs from 'node:fs';
import path from 'node:path';
import { makeCerts, settingsFile, profile, startApp, waitFor } from './app.mjs';
import { startServers } from '../../fixtures/discovery-server.mjs';

export const OK_DOC = { service: 'orva-web', reachable: true, backend_reachable: true };
export const DEGRADED_DOC = { service: 'orva-web', reachable: true, backend_reachable: false };
export const REFUSED = 'Commande réservée aux réglages locaux.';
// The module's pages as module_info gives them: [target, label].
export const MODULE_PAGES = [
  ['home', 'Meralt émis'],
  ['check', 'Contrôler un fichier'],
  ['alerts', "Alertes d'intégrité"],
  ['office', 'Outils du bureau'],
  ['files', 'Mes fichiers (ORVA Cloud)'],
];

const PLATFORM_PAGE =
  '<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Accueil Meralt</title></head>' +
  '<body><h1>Accueil Meralt</h1></body></html>';

function platformRoutes(doc) {
  const page = { status: 200, headers: { 'Content-Type': 'text/html; charset=utf-8' }, body: PLATFORM_PAGE };
  const routes = { '/mobile/setup/': { status: 200, headers: { 'Content-Type': 'application/json' }, json: doc } };
  // The platform window adds a query pair to the first address it opens.
  for (const p of ['/meralt/', '/meralt/?orva_app=meralt', '/inscription/?outil=meralt',
    '/inscription/?outil=meralt&orva_app=meralt']) {
    routes[p] = page;
  }
  return routes;
}

// Certificates and four servers: good, degraded (data service down), open
// (the build's public server) and down (a refused port). Each has `address`
// (canonical), `origin` and `requests` (the paths asked, in order).
// Call close() when done.
export async function startFixtures() {
  const certs = await makeCerts('orva-launcher-certs-');
  const requests = [];
  const { ports, close } = await startServers(
    {
      certs,
      servers: [
        { name: 'good', kind: 'https', routes: platformRoutes(OK_DOC) },
        { name: 'second', kind: 'https', routes: platformRoutes(OK_DOC) },
        { name: 'degraded', kind: 'https', routes: platformRoutes(DEGRADED_DOC) },
        { name: 'open', kind: 'https', routes: platformRoutes(OK_DOC) },
        { name: 'down', kind: 'refused' },
      ],
    },
    (e) => e.event === 'request' && requests.push(`${e.server} ${e.path}`),
  );
  const server = (name) => ({
    name,
    origin: `https://127.0.0.1:${ports[name]}`,
    address: `https://127.0.0.1:${ports[name]}/`,
    host: `127.0.0.1:${ports[name]}`,
    requests: () => requests.filter((r) => r.startsWith(name + ' ')).map((r) => r.slice(name.length + 1)),
  });
  return {
    close: async () => {
      await close();
      fs.rmSync(certs, { recursive: true, force: true });
    },
    certs,
    ca: path.join(certs, 'ca.crt'),
    good: server('good'),
    second: server('second'),
    degraded: server('degraded'),
    open: server('open'),
    down: server('down'),
  };
}

export { settingsFile, profile };

// Starts the program with the test authority trusted by its own client and by
// the web engine, the open fixture as its public server, and these files.
export async function launch(t, fx, { name, files = {}, env = {} } = {}) {
  const app = await startApp({
    name,
    files,
    trustCa: fx.ca,
    env: { ORVA_TEST_CA_FILE: fx.ca, ORVA_TEST_OPEN_SERVER: fx.open.address, ...env },
  });
  t.after(() => app.stop());
  const page = await app.launcher();
  return { app, page };
}

// Reads used while polling answer within 5 s, so that one lost answer of the
// DevTools connection costs one attempt, not the whole wait.
const POLL = { timeout: 5000 };
export const view = (page) => page.evaluate('document.body.dataset.view', POLL);
export const text = (page, sel) =>
  page.evaluate(`(document.querySelector(${JSON.stringify(sel)}) || {}).textContent ?? null`, POLL);
export const click = (page, sel) =>
  page.evaluate(`document.querySelector(${JSON.stringify(sel)}).click(); true`);
export const setValue = (page, sel, value) =>
  page.evaluate(`document.querySelector(${JSON.stringify(sel)}).value = ${JSON.stringify(value)}; true`);
export const diagStates = (page, sel) =>
  page.evaluate(`[...document.querySelectorAll(${JSON.stringify(sel + ' li')})].map(li =>
    li.classList.contains('is-summary') ? 'summary:' + li.textContent : li.dataset.state || 'pending')`);

export function waitView(page, name, timeout = 20000) {
  return waitFor(async () => (await view(page)) === name, { timeout, what: `the view "${name}"` });
}

export async function waitText(page, sel, pred, { timeout = 20000, what } = {}) {
  let last;
  try {
    return await waitFor(
      async () => {
        last = await text(page, sel);
        return (typeof pred === 'string' ? last === pred : pred.test(last ?? '')) ? last : null;
      },
      { timeout, what: what || `${sel} to read ${pred}` },
    );
  } catch (e) {
    e.message += ` (last: ${JSON.stringify(last)})`;
    throw e;
  }
}

// The platform window's page once loaded.
export async function platformPage(app, origin) {
  const cdp = await app.page((t) => t.url.startsWith(origin + '/'), { timeout: 20000 });
  await waitFor(
    () => cdp.evaluate(`location.origin === ${JSON.stringify(origin)} && document.readyState === "complete"`),
    { what: 'the platform page' },
  );
  return cdp;
}

export function readSettings(app) {
  const text = app.readSettings();
  return text ? JSON.parse(text) : null;
}

// Screenshots of the page in light and dark at 980×680 and 700 px wide:
// app-launcher-<name>-{light,dark}[-700].png.
export async function shots(page, name) {
  const files = [];
  for (const [suffix, width] of [['', 980], ['-700', 700]]) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height: 680, deviceScaleFactor: 1, mobile: false });
    for (const scheme of ['light', 'dark']) {
      await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
      await page.painted();
      files.push(await page.screenshot(`app-launcher-${name}-${scheme}${suffix}`));
    }
  }
  await page.send('Emulation.setEmulatedMedia', { features: [] });
  await page.send('Emulation.clearDeviceMetricsOverride');
  return files;
}

// Makes the launcher page call the bridge every 50 ms, as a busy page would,
// and count the shell's state refreshes: `slowest()` is the longest round trip
// so far, counting a call still waiting for its answer; `rounds()` the calls
// answered; `refreshes()` the refreshDesktopState calls.
export async function watchLauncher(page) {
  await page.evaluate(`window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; };
    window.__slowest = 0; window.__since = 0; window.__rounds = 0;
    (async () => {
      for (;;) {
        window.__since = performance.now();
        await window.__ORVA_MERALT__.core.invoke('desktop_state');
        window.__slowest = Math.max(window.__slowest, performance.now() - window.__since);
        window.__since = 0;
        window.__rounds++;
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    true`);
  return {
    slowest: () => page.evaluate('Math.max(window.__slowest, window.__since ? performance.now() - window.__since : 0)'),
    rounds: () => page.evaluate('window.__rounds'),
    refreshes: () => page.evaluate('window.__refreshes'),
  };
}

// A script that gives the text of the last element matching the selector
// when the user can see it there: inside the window and not covered (the
// backdrop, the drawer); null otherwise.
export const shownText = (sel) =>
  `(() => { const all = document.querySelectorAll(${JSON.stringify(sel)}); const el = all[all.length - 1];
    if (!el || !el.getClientRects().length) return null;
    const r = el.getBoundingClientRect(); const x = r.left + Math.min(r.width / 2, 20), y = r.top + r.height / 2;
    if (y < 0 || y > innerHeight || x < 0 || x > innerWidth) return null;
    const hit = document.elementFromPoint(x, y); return hit && el.contains(hit) ? el.textContent : null; })()`;
