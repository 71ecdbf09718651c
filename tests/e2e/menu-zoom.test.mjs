// The application menu's shortcuts on the platform windows: zoom of "main"
// and the pop-ups with its toast and its saving, reload of "main" only, the
// servers drawer, and a zoom whose saving fails; Ctrl with the mouse wheel
// and the number pad's keys zoom the same way.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, run, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';

const fx = usePlatforms();
const [a] = fx.servers;

const MAIN = '^Accueil Meralt — ORVA Meralt$';
const POPUP = '^Contrôle Meralt — ORVA Meralt$';

// Makes the settings folder refuse every write: immutable where the file
// system allows it (as root), else a folder in the way of the temporary file.
async function blockWrites(dir) {
  const chattr = await run('chattr', ['+i', dir]).catch(() => ({ code: 1 }));
  if (chattr.code === 0) return async () => void (await run('chattr', ['-i', dir]));
  const blocker = path.join(dir, 'desktop-settings.json.tmp');
  fs.mkdirSync(path.join(blocker, 'keep'), { recursive: true });
  return async () => fs.rmSync(blocker, { recursive: true, force: true });
}

test('zoom, reload and the servers drawer from the menu shortcuts', async (t) => {
  const app = await startApp({
    name: 'menu-zoom',
    files: settingsFiles([a.address], { zoom: 1.2 }),
    trustCa: fx.ca,
  });
  t.after(() => app.stop());
  const launcher = await app.launcher();
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
  assert.equal(await main.evaluate('window.open("/meralt/controle/")'), null);
  const popup = await platformPage(app, (x) => x.url === `${a.origin}/meralt/controle/`, 'the pop-up');
  await waitFor(async () => (await app.windowsNamed(POPUP)).length === 1, { what: 'the pop-up title' });
  await waitFor(async () => (await app.windowsNamed(MAIN)).length === 1, { what: 'the title of "main"' });

  const ratio = (cdp) => cdp.evaluate('Math.round(window.devicePixelRatio * 100)');
  const alerts = () => main.evaluate('JSON.stringify(window.__alerts)').then(JSON.parse);
  const storedZoom = () => JSON.parse(app.readSettings()).window.zoom;
  const zoomed = (percent) =>
    waitFor(async () => (await ratio(main)) === percent && (await ratio(popup)) === percent, {
      what: `both platform windows at ${percent} %`,
    });

  await t.test('Ctrl+= and Ctrl+0 zoom every platform window, save the factor and toast in "main"', async () => {
    // Both windows open at the stored zoom.
    await zoomed(120);
    await app.key(MAIN, 'ctrl+equal');
    await zoomed(130);
    assert.equal(storedZoom(), 1.3);
    assert.deepEqual(await alerts(), [['info', 'Zoom : 130 %']]);

    // From the pop-up: the same zoom everywhere, the toast still in "main".
    await app.key(POPUP, 'ctrl+minus');
    await zoomed(120);
    assert.equal(storedZoom(), 1.2);
    await app.key(MAIN, 'ctrl+0');
    await zoomed(100);
    assert.equal(storedZoom(), 1);
    await app.key(POPUP, 'ctrl+equal');
    await zoomed(110);
    await app.key(MAIN, 'ctrl+0');
    await zoomed(100);
    assert.deepEqual(await popup.evaluate('JSON.stringify(window.__alerts)').then(JSON.parse), []);
    assert.deepEqual(await alerts(), [
      ['info', 'Zoom : 130 %'],
      ['info', 'Zoom : 120 %'],
      ['info', 'Zoom : 100 %'],
      ['info', 'Zoom : 110 %'],
      ['info', 'Zoom : 100 %'],
    ]);
    assert.equal(await ratio(launcher), 100);
  });

  await t.test('Ctrl+R reloads "main" only', async () => {
    const mainLoad = await main.evaluate('window.__loadedAt');
    const popupLoad = await popup.evaluate('window.__loadedAt');
    const gets = a.requests.filter((r) => r === 'GET /meralt/?orva_app=meralt').length;
    await app.key(MAIN, 'ctrl+r');
    await waitFor(
      () => main.evaluate(`document.readyState === "complete" && window.__loadedAt !== ${JSON.stringify(mainLoad)}`),
      { what: '"main" to reload' },
    );
    assert.equal(a.requests.filter((r) => r === 'GET /meralt/?orva_app=meralt').length, gets + 1);
    // Reloaded at the same address, with the page script again.
    assert.equal(await main.evaluate('location.href'), `${a.origin}/meralt/?orva_app=meralt`);
    await waitFor(() => main.evaluate('!!document.getElementById("orva-desktop-server")'));
    await app.key(POPUP, 'ctrl+r');
    // A reload of the pop-up would have come by now.
    await sleep(800);
    assert.equal(await popup.evaluate('window.__loadedAt'), popupLoad);
  });

  await t.test('Ctrl+, shows the launcher with its servers drawer', async () => {
    await launcher.evaluate(`(() => {
      const original = window.showServerSettings;
      window.__drawerCalls = 0;
      window.showServerSettings = function () { window.__drawerCalls++; return original && original.apply(this, arguments); };
    })()`);
    await app.key(MAIN, 'ctrl+comma');
    await waitFor(() => launcher.evaluate('window.__drawerCalls === 1'), { what: 'showServerSettings' });
    const visible = await app.xdotool(['search', '--onlyvisible', '--name', '^ORVA Meralt$']);
    assert.equal(visible.stdout.split('\n').filter(Boolean).length, 1);
  });

  await t.test('when the settings cannot be saved the zoom changes nothing on screen', async () => {
    const before = app.readSettings();
    const toasts = (await alerts()).length;
    const unblock = await blockWrites(app.configDir);
    try {
      await app.key(MAIN, 'ctrl+equal');
      await app.key(POPUP, 'ctrl+equal');
      // A zoom or a toast would have come by now.
      await sleep(800);
      assert.equal(await ratio(main), 100);
      assert.equal(await ratio(popup), 100);
      assert.equal((await alerts()).length, toasts);
    } finally {
      await unblock();
    }
    assert.equal(app.readSettings(), before);
    // The unsaved steps were kept in memory: the next one goes on from them.
    await app.key(MAIN, 'ctrl+equal');
    await zoomed(130);
    assert.equal(storedZoom(), 1.3);
    assert.deepEqual((await alerts()).slice(toasts), [['info', 'Zoom : 130 %']]);
    await main.screenshot('menu-zoom-main-130');
  });

  // Ctrl held while the wheel turns over the window's page.
  const wheel = async (title, button, notches) => {
    const [id] = await app.windowsNamed(title);
    // No window manager here: the window is put on top by hand.
    await app.xdotool(['windowraise', id]);
    await app.xdotool(['mousemove', '--window', id, '400', '300']);
    await app.xdotool(['keydown', 'ctrl', 'click', '--repeat', String(notches), '--delay', '80', button, 'keyup', 'ctrl']);
  };

  await t.test('Ctrl with the wheel and the number pad step the saved zoom of every platform window', async () => {
    const toasts = (await alerts()).length;
    // Three notches up over "main": three steps, as "Agrandir" three times.
    await wheel(MAIN, '4', 3);
    await zoomed(160);
    assert.equal(storedZoom(), 1.6);
    // The next "Agrandir" goes on from there.
    await app.key(MAIN, 'ctrl+equal');
    await zoomed(170);
    // Down over the pop-up.
    await wheel(POPUP, '5', 2);
    await zoomed(150);
    assert.equal(storedZoom(), 1.5);
    await app.key(POPUP, 'ctrl+KP_Add');
    await zoomed(160);
    await app.key(MAIN, 'ctrl+KP_Subtract');
    await zoomed(150);
    assert.equal(storedZoom(), 1.5);
    assert.deepEqual(
      (await alerts()).slice(toasts).map(([, m]) => m),
      ['Zoom : 140 %', 'Zoom : 150 %', 'Zoom : 160 %', 'Zoom : 170 %', 'Zoom : 160 %', 'Zoom : 150 %', 'Zoom : 160 %',
        'Zoom : 150 %'],
    );
    // The launcher keeps its own size, and the wheel over it zooms nothing.
    await wheel('^ORVA Meralt$', '4', 2);
    // A zoom would have come by now.
    await sleep(800);
    assert.equal(await ratio(launcher), 100);
    assert.equal(storedZoom(), 1.5);
    assert.equal(await ratio(main), 150);
  });
});
