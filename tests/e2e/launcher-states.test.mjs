// The launcher through the real window with saved servers: failing servers
// and the retry countdown, the automatic opening at start and its offline
// fallback, the servers drawer from a test to the last removal, and changes
// kept in memory while the settings file cannot be written.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor, run } from './lib/app.mjs';
import {
  startFixtures, launch, view, text, click, setValue, diagStates, waitView, waitText, platformPage,
  readSettings, settingsFile, profile, shots, shownText,
} from './lib/launcher.mjs';

const AUTO_MSG = 'ORVA Meralt ouvert automatiquement. Cette fenêtre reste disponible pour changer de serveur.';
const OFFLINE_MSG =
  'Serveur injoignable : ORVA Meralt affiche la dernière copie gardée sur ce PC (consultation seulement).';

let fx;
before(async () => {
  fx = await startFixtures();
});
after(() => fx?.close());

const status = (page) => page.evaluate('document.querySelector(".kp-status").dataset.status');
const visible = (page, sel) =>
  page.evaluate(`(() => { const e = document.querySelector(${JSON.stringify(sel)}); return !!e && !e.closest('[hidden]'); })()`);

// Clicks the button of the drawer row of this address: "Utiliser" or the
// remove button.
function rowButton(page, url, which) {
  const pick = which === 'use' ? `[...r.querySelectorAll('button')].find(b => b.textContent === 'Utiliser')`
    : `r.querySelector('[aria-label^="Retirer"]')`;
  return page.evaluate(`(() => {
    const r = [...document.querySelectorAll('[data-server-list] .kp-srv')]
      .find(r => r.querySelector('small').textContent === ${JSON.stringify(url)});
    const b = ${pick};
    b.click();
    return b.textContent;
  })()`);
}

test('a failing server shows the degraded and down states with the retry countdown', async (t) => {
  const files = settingsFile({
    servers: [profile(fx.degraded.address, 'Annexe'), profile(fx.down.address, '')],
  });
  const { app, page } = await launch(t, fx, { name: 'launcher-failing', files });
  await waitView(page, 'home');
  await waitFor(async () => (await status(page)) === 'degraded', { what: 'the degraded status' });
  assert.equal(await text(page, '[data-status-title]'), 'Service de données indisponible');
  assert.match(await text(page, '[data-retry-in]'), /^dans 1[45] s$/);
  assert.ok(await visible(page, '[data-offline-never]'));
  assert.ok(!(await visible(page, '[data-open-offline]')));
  await shots(page, 'home-degraded');

  // The failed check answered its diagnostic and stamped nothing.
  const check = await page.invoke('check_active');
  assert.equal(check.ok, true);
  assert.deepEqual(
    [check.value.url, check.value.address_ok, check.value.web_ok, check.value.backend_ok],
    [fx.degraded.address, true, true, false],
  );
  assert.deepEqual(Object.keys(check.value), ['url', 'address_ok', 'web_ok', 'backend_ok', 'latency_ms', 'message']);
  assert.equal(readSettings(app).servers[0].last_ok, 0);

  // The down server, chosen in the drawer.
  await click(page, '[data-settings-toggle]');
  assert.equal(await rowButton(page, fx.down.address, 'use'), 'Utiliser');
  await waitFor(async () => (await status(page)) === 'down', { what: 'the down status' });
  assert.match(await text(page, '[data-status-title]'), /^(Serveur injoignable|Ce PC est hors connexion)$/);
  assert.equal(
    await text(page, '[data-status-detail]'),
    'Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.',
  );
  // The second failure in a row waits twice as long.
  assert.match(await text(page, '[data-retry-in]'), /^dans (29|30) s$/);
  assert.equal(readSettings(app).active, fx.down.address);
});

test('automatic opening at start after a successful check', async (t) => {
  const files = settingsFile({ auto_open: true, servers: [profile(fx.good.address, 'Siège')] });
  const { app, page } = await launch(t, fx, { name: 'launcher-auto', files });
  const main = await platformPage(app, fx.good.origin);
  assert.equal(await main.evaluate('location.pathname'), '/meralt/');
  await waitText(page, '[data-result]', AUTO_MSG);
  assert.equal(await view(page), 'splash');
  const saved = await waitFor(() => {
    const s = readSettings(app);
    return s.servers[0].last_ok > 0 && s.servers[0].last_opened > 0 ? s : null;
  }, { what: 'the check and the opening stamped' });
  assert.ok(saved.servers[0].last_latency_ms >= 0);
  // A reload in the same run stays on the home view.
  await page.evaluate('location.reload(); true');
  await waitFor(() => page.evaluate('document.readyState === "complete" && document.body.dataset.view === "home"'), {
    what: 'the home view after a reload',
  });
});

test('automatic opening falls back to the offline copy for a server opened before', async (t) => {
  const files = settingsFile({
    auto_open: true,
    servers: [profile(fx.down.address, 'Hors ligne', { last_opened: 1700000000 })],
  });
  const { page } = await launch(t, fx, { name: 'launcher-offline', files });
  await waitText(page, '[data-result]', OFFLINE_MSG);
  assert.equal(await view(page), 'home');
  const state = await page.invoke('desktop_state');
  assert.equal(state.value.platform_open, true);
  assert.ok(await visible(page, '[data-open-offline]'));
});

test('the drawer tests, saves, selects and removes servers', async (t) => {
  const files = settingsFile({ servers: [profile(fx.good.address, 'Siège')] });
  const { app, page } = await launch(t, fx, { name: 'launcher-drawer', files });
  await waitView(page, 'home');
  await waitFor(async () => (await status(page)) === 'ok', { what: 'the ok status' });
  assert.equal(await text(page, '[data-status-title]'), 'Serveur disponible');
  await shots(page, 'home');

  // The automatic-opening switch.
  await click(page, '[data-auto-open]');
  await waitText(page, '[data-result]', 'ORVA Meralt s’ouvrira automatiquement au prochain démarrage.');
  assert.equal(readSettings(app).auto_open, true);
  await click(page, '[data-auto-open]');
  await waitText(page, '[data-result]', 'Cet écran s’affichera au prochain démarrage.');
  assert.equal(readSettings(app).auto_open, false);

  await click(page, '[data-settings-toggle]');
  await waitFor(() => page.evaluate('document.querySelector("#server-settings").classList.contains("is-open")'), {
    what: 'the open drawer',
  });

  // At the narrowest window the page scrolls and the drawer fits beside its
  // scrollbar.
  await page.send('Emulation.setDeviceMetricsOverride', { width: 420, height: 560, deviceScaleFactor: 1, mobile: false });
  const narrow = await waitFor(() => page.evaluate(`(() => {
    const r = document.querySelector('#server-settings').getBoundingClientRect();
    const visible = document.documentElement.clientWidth;
    return innerWidth === 420 && visible < innerWidth && Math.abs(r.right - visible) < 0.5 &&
      [Math.round(r.left), Math.round(r.width), visible];
  })()`), { what: 'the drawer in place at 420 px' });
  assert.deepEqual(narrow, [0, narrow[2], narrow[2]]);
  await page.send('Emulation.clearDeviceMetricsOverride');

  // "Tester" only tests.
  await setValue(page, '[data-server]', fx.second.host);
  await click(page, '[data-probe]');
  await waitFor(async () => (await diagStates(page, '[data-diag]')).length === 4, { what: 'the probe result' });
  assert.deepEqual((await diagStates(page, '[data-diag]')).slice(0, 3), ['ok', 'ok', 'ok']);
  assert.equal(readSettings(app).servers.length, 1);

  // A plain http address is a failed diagnostic for "Tester", a refusal for saving.
  const probe = await page.invoke('probe_server', { address: ` http://${fx.second.host} ` });
  assert.deepEqual(probe.value, {
    url: ` http://${fx.second.host} `, address_ok: false, web_ok: false, backend_ok: false, latency_ms: 0,
    message: 'Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.',
  });
  const requestsBefore = fx.second.requests().length;
  assert.deepEqual(await page.invoke('save_server', { address: `http://${fx.second.host}`, label: null }), {
    ok: false, error: 'Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.',
  });
  assert.equal(fx.second.requests().length, requestsBefore);

  // Test and save with no name: named after its host, first and active.
  await page.evaluate('document.querySelector("[data-server-form]").requestSubmit(); true');
  await waitText(page, '[data-result]', 'Serveur vérifié et enregistré sur ce PC.');
  let saved = readSettings(app);
  assert.deepEqual(saved.servers.map((s) => [s.url, s.label]), [
    [fx.second.address, fx.second.host],
    [fx.good.address, 'Siège'],
  ]);
  assert.equal(saved.active, fx.second.address);
  assert.equal(await text(page, '[data-active-label]'), fx.second.host);
  await shots(page, 'drawer');

  // "Utiliser" makes the other one active again.
  await rowButton(page, fx.good.address, 'use');
  await waitText(page, '[data-active-label]', 'Siège');
  assert.equal(readSettings(app).active, fx.good.address);

  // Two clicks remove; the first only arms the button.
  assert.equal(await rowButton(page, fx.good.address, 'remove'), '?');
  assert.equal(readSettings(app).servers.length, 2);
  await rowButton(page, fx.good.address, 'remove');
  await waitFor(() => readSettings(app).servers.length === 1, { what: 'the first removal' });
  saved = readSettings(app);
  assert.equal(saved.active, fx.second.address);
  await rowButton(page, fx.second.address, 'remove');
  await rowButton(page, fx.second.address, 'remove');
  await waitView(page, 'first');
  saved = readSettings(app);
  assert.deepEqual([saved.servers, saved.active], [[], '']);

  // Removing or selecting what is not saved.
  const removed = await page.invoke('remove_server', { url: fx.good.address });
  assert.deepEqual([removed.ok, removed.value.servers], [true, []]);
  assert.deepEqual(await page.invoke('select_server', { url: fx.good.address }), {
    ok: false, error: 'Serveur inconnu sur ce poste.',
  });
  assert.deepEqual(await page.invoke('check_active'), { ok: false, error: 'Aucun serveur n’est encore configuré.' });
});


test('a settings file that cannot be written: each change is refused yet kept and shown, and the next save writes it', async (t) => {
  const files = settingsFile({ servers: [profile(fx.good.address, 'Siège'), profile(fx.second.address, 'Annexe')] });
  const { app, page } = await launch(t, fx, { name: 'launcher-unsaved', files });
  await waitView(page, 'home');
  // The passing check of the active server stamps it in the file: that save
  // has ended before the saves are blocked.
  const temporary = path.join(app.configDir, 'desktop-settings.json.tmp');
  await waitFor(() => readSettings(app)?.servers[0].last_ok > 0 && !fs.existsSync(temporary), {
    what: 'the stamp of the check in the settings file',
  });
  const before = app.readSettings();
  // The temporary file of each save cannot be created.
  fs.mkdirSync(path.join(temporary, 'blocker'), { recursive: true });
  const UNSAVED = 'Configuration non enregistrable.';
  const rows = () =>
    page.evaluate(`[...document.querySelectorAll('[data-server-list] .kp-srv')].map(r =>
      (r.classList.contains('is-active') ? '*' : '') + r.querySelector('strong').textContent)`);

  // "Utiliser" in the drawer: refused, yet Annexe is what the application
  // holds as active, and the page says both.
  await click(page, '[data-settings-toggle]');
  // As a user, once the drawer shows its list.
  await waitFor(
    async () => (await rows()).length === 2 && (await page.evaluate(shownText('[data-server-list] .kp-srv strong'))) === 'Annexe',
    { what: 'the drawer list in view' },
  );
  await rowButton(page, fx.second.address, 'use');
  await waitText(page, '[data-active-label]', 'Annexe');
  assert.deepEqual(await rows(), ['Siège', '*Annexe']);
  await waitFor(async () => (await page.evaluate(shownText('[data-diag] li'))) === UNSAVED, { what: 'the sentence in the drawer' });
  assert.equal((await page.invoke('desktop_state')).value.active, fx.second.address);
  await shots(page, 'unsaved-use');

  // Removing: the row goes, as the application holds it.
  await rowButton(page, fx.good.address, 'remove');
  await rowButton(page, fx.good.address, 'remove');
  await waitFor(async () => (await rows()).join() === '*Annexe', { what: 'the kept removal' });
  assert.equal(await page.evaluate(shownText('[data-diag] li')), UNSAVED);

  // Test and save from the drawer: the sentence is the diagnostic's summary,
  // and the server is listed and active at once.
  await setValue(page, '[data-server]', fx.good.host);
  await setValue(page, '[data-server-label]', 'Siège');
  await page.evaluate('document.querySelector("[data-server-form]").requestSubmit(); true');
  await waitText(page, '[data-active-label]', 'Siège');
  assert.deepEqual(await diagStates(page, '[data-diag]'), ['bad', 'skip', 'skip', `summary:${UNSAVED}`]);
  assert.deepEqual(await rows(), ['*Siège', 'Annexe']);
  assert.equal(await page.evaluate(shownText('[data-diag] li')), UNSAVED);

  // The automatic-opening switch, drawer closed: the sentence in the message line.
  await click(page, '[data-settings-toggle]');
  await waitFor(() => page.evaluate(`getComputedStyle(document.getElementById('server-settings')).visibility === 'hidden'`), {
    what: 'the drawer closed',
  });
  await click(page, '[data-auto-open]');
  await waitFor(async () => (await page.evaluate(shownText('[data-result]'))) === UNSAVED, { what: 'the sentence in view' });
  assert.equal(await page.evaluate(`document.querySelector('[data-auto-open]').checked`), true);

  const state = (await page.invoke('desktop_state')).value;
  assert.deepEqual([state.active, state.auto_open, state.servers.map((p) => [p.url, p.label])], [
    fx.good.address,
    true,
    [[fx.good.address, 'Siège'], [fx.second.address, 'Annexe']],
  ]);
  assert.equal(app.readSettings(), before, 'the file on disk is untouched');

  // "Ouvrir la plateforme" opens the server the page shows.
  await click(page, '[data-open]');
  await platformPage(app, fx.good.origin);

  // Once the folder is writable again, the next change saves all of them.
  fs.rmSync(path.join(app.configDir, 'desktop-settings.json.tmp'), { recursive: true });
  assert.equal((await page.invoke('set_auto_open', { enabled: true })).ok, true);
  const saved = readSettings(app);
  assert.deepEqual([saved.auto_open, saved.active, saved.servers.map((p) => p.url)], [
    true, fx.good.address, [fx.good.address, fx.second.address],
  ]);
});

test('in the dark colour scheme the engine draws dark scrollbars', async (t) => {
  const servers = Array.from({ length: 10 }, (_, i) => profile(`https://s${i}.example/`, `Serveur ${i}`));
  const { page } = await launch(t, fx, { name: 'launcher-dark', files: settingsFile({ servers }) });
  await waitView(page, 'home');
  await page.evaluate('window.showServerSettings(); true');
  // The drawer's own scrollbar, once it has slid in.
  const bar = await waitFor(() => page.evaluate(`(() => {
    const d = document.getElementById('server-settings'), b = d.querySelector('.kp-drawer__body');
    const r = b.getBoundingClientRect();
    return d.classList.contains('is-open') && b.scrollHeight > b.clientHeight && Math.abs(r.right - document.documentElement.clientWidth) < 1 &&
      { x: Math.floor(r.right) - 5, y: Math.floor(r.bottom) - 40 };
  })()`), { what: 'the open drawer with a scrollbar' });
  const track = {};
  for (const scheme of ['light', 'dark']) {
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
    await page.painted();
    const file = await page.screenshot(`app-launcher-scrollbar-${scheme}`);
    const r = await run('convert', [file, '-crop', `1x1+${bar.x}+${bar.y}`, '-format', '%[fx:int(255*luminance)]', 'info:']);
    assert.equal(r.code, 0, r.stderr);
    track[scheme] = Number(r.stdout);
  }
  // Track or thumb alike: light in the light scheme, dark in the dark one.
  assert.ok(track.light > 150 && track.dark < 128, `scrollbar luminance ${JSON.stringify(track)}`);
});

test('the launcher brought back from the platform after an automatic opening shows the home view, settled, without the opening\'s sentence', async (t) => {
  const files = settingsFile({ auto_open: true, servers: [profile(fx.good.address, 'Siège')] });
  const { app, page } = await launch(t, fx, { name: 'launcher-back', files });
  const main = await platformPage(app, fx.good.origin);
  await waitText(page, '[data-result]', AUTO_MSG);
  assert.equal(await view(page), 'splash');

  // The user brings the launcher back from the platform with Ctrl+, and
  // closes its servers drawer with Escape.
  const title = await main.evaluate('document.title');
  await app.key(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} — ORVA Meralt$`, 'ctrl+comma');
  await waitFor(() => page.evaluate(`document.getElementById('server-settings').classList.contains('is-open')`), {
    what: 'the drawer',
  });
  await app.key('^ORVA Meralt$', 'Escape');
  await waitFor(() => page.evaluate(`getComputedStyle(document.getElementById('server-settings')).visibility === 'hidden'`), {
    what: 'the drawer closed',
  });
  await waitFor(async () => (await status(page)) === 'ok', { what: 'the check settled' });
  assert.equal(await page.evaluate(shownText('[data-status-title]')), 'Serveur disponible');
  assert.equal(await page.evaluate(shownText('[data-open] span')), 'Revenir à la plateforme');
  assert.equal(await text(page, '[data-result]'), '');
  // The splash's check is nowhere to be seen.
  assert.equal(await page.evaluate(shownText('[data-splash-step]')), null);
  await shots(page, 'brought-back');
});
