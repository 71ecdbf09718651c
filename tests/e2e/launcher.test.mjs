// The launcher through the real window, first runs: the organisation form and
// the personal account on the build's public server, each ending with the
// platform window open; the commands refused to a platform page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import {
  startFixtures, launch, view, text, click, setValue, diagStates, waitView, waitText, platformPage,
  readSettings, shots, REFUSED, MODULE_PAGES,
} from './lib/launcher.mjs';

let fx;
before(async () => {
  fx = await startFixtures();
});
after(() => fx?.close());

test('first run with the organisation form opens the platform and a platform page cannot use the commands', async (t) => {
  const { app, page } = await launch(t, fx, { name: 'launcher-first-run' });
  await waitView(page, 'first');
  // The build names a public server: the tabs show, personal mode chosen.
  await waitFor(async () => !(await page.evaluate('document.querySelector("[data-mode-tabs]").hidden')), {
    what: 'the mode tabs',
  });
  assert.equal(await text(page, '[data-open-host]'), fx.open.host);
  await shots(page, 'first-run');

  await click(page, '[data-mode="org"]');
  await setValue(page, '[data-first-address]', `  ${fx.good.host}  `);
  await setValue(page, '[data-first-label]', '  Siège — production  ');
  await page.evaluate('document.querySelector("[data-first-form]").requestSubmit(); true');

  const main = await platformPage(app, fx.good.origin);
  assert.equal(await main.evaluate('document.title'), 'Accueil Meralt');
  assert.deepEqual(await diagStates(page, '[data-first-diag]'), ['ok', 'ok', 'ok', 'summary:' +
    (await text(page, '[data-first-diag] .is-summary'))]);
  await waitView(page, 'home');

  const saved = readSettings(app);
  assert.equal(saved.active, fx.good.address);
  assert.equal(saved.servers.length, 1);
  assert.equal(saved.servers[0].url, fx.good.address);
  assert.equal(saved.servers[0].label, 'Siège — production');
  assert.ok(saved.servers[0].last_ok > 0);
  assert.ok(fx.good.requests().includes('/mobile/setup/'));

  // The launcher sees the platform window.
  const state = await page.invoke('desktop_state');
  assert.equal(state.ok, true);
  assert.equal(state.value.platform_open, true);
  assert.deepEqual(Object.keys(state.value), ['active', 'auto_open', 'servers', 'version', 'os', 'platform_open']);
  assert.deepEqual(Object.keys(state.value.servers[0]), ['url', 'label', 'last_ok', 'last_latency_ms', 'last_opened']);

  // The bridge exists in the platform page, but every one of the ten
  // commands refuses it; nothing changes.
  const before = app.readSettings();
  const calls = [
    ['desktop_state', {}], ['check_active', {}], ['probe_server', { address: fx.good.address }],
    ['save_server', { address: fx.second.address, label: 'x' }], ['select_server', { url: fx.good.address }],
    ['remove_server', { url: fx.good.address }], ['set_auto_open', { enabled: false }],
    ['open_platform', {}], ['module_info', {}], ['open_signup', {}],
  ];
  for (const [name, args] of calls) {
    assert.deepEqual(await main.invoke(name, args), { ok: false, error: REFUSED }, name);
  }
  assert.equal(app.readSettings(), before);
  assert.ok(!fx.second.requests().length);
  // Framework commands, even those the launcher holds, are refused to it too.
  for (const key of ['plugin:window|title', 'plugin:app|version', 'plugin:deep-link|get_current']) {
    assert.deepEqual(await main.invoke(key), { ok: false, error: `Command ${key} not allowed by ACL` }, key);
  }

  // The guard comes before the arguments are read; unknown names are not
  // commands.
  assert.deepEqual(await main.invoke('save_server', {}), { ok: false, error: REFUSED });
  assert.deepEqual(await main.invoke('select_server', '7'), { ok: false, error: REFUSED });
  const wrongType = await page.invoke('set_auto_open', { enabled: 'yes' });
  assert.equal(wrongType.ok, false);
  assert.match(wrongType.error, /enabled/);
  const unknown = await page.invoke('Desktop_state');
  assert.equal(unknown.ok, false);
  assert.notEqual(unknown.error, REFUSED);
});

test('personal mode saves the public server and opens the sign-up page on it', async (t) => {
  const { app, page } = await launch(t, fx, { name: 'launcher-personal' });
  await waitView(page, 'first');
  const info = await page.invoke('module_info');
  assert.deepEqual(info.value, {
    name: 'ORVA Meralt',
    start: '/meralt/',
    pages: MODULE_PAGES,
    open_server: fx.open.address,
  });
  assert.deepEqual(Object.keys(info.value), ['name', 'start', 'pages', 'open_server']);
  await waitFor(async () => !(await page.evaluate('document.querySelector("[data-mode-tabs]").hidden')), {
    what: 'the mode tabs',
  });

  await click(page, '[data-open-account-go]');
  const main = await platformPage(app, fx.open.origin);
  assert.match(await main.evaluate('location.pathname + location.search'), /^\/inscription\/\?outil=meralt/);
  await waitText(page, '[data-result]', 'Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe.');
  assert.equal(await view(page), 'home');

  const saved = readSettings(app);
  assert.equal(saved.active, fx.open.address);
  assert.deepEqual(saved.servers.map((s) => [s.url, s.label]), [[fx.open.address, 'ORVA Meralt — compte personnel']]);

  // Unknown targets are refused before anything opens.
  assert.deepEqual(await page.invoke('open_platform', { target: 'Home' }), { ok: false, error: 'Destination inconnue.' });
  assert.deepEqual(await page.invoke('open_platform', { target: 'alerts' }), { ok: true, value: null });
  await waitFor(() => fx.open.requests().some((r) => r.startsWith('/meralt/alertes/')), { what: 'the alerts page' });
  assert.deepEqual(await page.invoke('open_platform', { target: null }), { ok: true, value: null });
  await waitFor(() => main.evaluate('location.pathname === "/meralt/"'), { what: 'the start page' });
});

test('personal mode, existing account: the public server is saved and the platform opens at its start', async (t) => {
  const { app, page } = await launch(t, fx, { name: 'launcher-login' });
  await waitView(page, 'first');
  await waitFor(async () => !(await page.evaluate('document.querySelector("[data-mode-tabs]").hidden')), {
    what: 'the mode tabs',
  });
  await click(page, '[data-open-account-login]');
  const main = await platformPage(app, fx.open.origin);
  assert.equal(await main.evaluate('location.pathname'), '/meralt/');
  await waitText(page, '[data-result]', 'Connectez-vous avec votre adresse e-mail et votre mot de passe.');
  assert.deepEqual((await diagStates(page, '[data-open-diag]')).slice(0, 3), ['ok', 'ok', 'ok']);
  await waitView(page, 'home');
  const saved = await waitFor(() => {
    const s = readSettings(app);
    return s?.servers[0]?.last_opened > 0 ? s : null;
  }, { what: 'the opening stamped' });
  assert.deepEqual([saved.active, saved.servers[0].label], [fx.open.address, 'ORVA Meralt — compte personnel']);
});
