// The application menu's items that open things, driven through the menu bar
// and the page shortcuts of the real application: the full platform in the
// system opener, the module pages in "main", the way back to the launcher
// when there is no server, the update check without an update server, and
// Exit. The two cases run side by side, each with its own application.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, recordingOpener, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';

const LAUNCHER = '^ORVA Meralt$';
const NO_BASE =
  "Aucun serveur de mises à jour n'est connu de cette application. " +
  "Connectez-vous à un serveur ORVA en https (menu de l'application), puis recommencez.";

// Menu paths from the first title of the menu bar ("ORVA Meralt"): Right
// moves to the next title and selects its first item, Down steps over
// separators.
const MENU_FULL = ['Right', 'Right', 'Down', 'Down', 'Down']; // "Meralt" › "Ouvrir la plateforme ORVA complète"
const MENU_UPDATE = ['Down', 'Down']; // "ORVA Meralt" › "Rechercher une mise à jour…"
const MENU_EXIT = ['Down', 'Down', 'Down', 'Down', 'Down', 'Down']; // "ORVA Meralt" › "&Exit"

const fx = usePlatforms();
const [a] = fx.servers;

// Opens the first menu of the window's menu bar with the mouse, then walks
// to an item with the keys and activates it.
async function pickFromMenu(app, title, keys) {
  await app.openMenuBar(await app.focusedWindow(title));
  await app.xdotool(['key', '--delay', '120', ...keys, 'Return']);
}

// Counts the launcher page's state refreshes (what the shell asks for when it
// brings the launcher forward without the drawer).
function countRefreshes(launcher) {
  return launcher.evaluate(`(() => {
    const original = window.refreshDesktopState;
    window.__refreshes = 0;
    window.refreshDesktopState = function () { window.__refreshes++; return original.apply(this, arguments); };
    return typeof original;
  })()`);
}

describe('menu items', { concurrency: true }, () => {
  test('with a server: the full platform in the opener, page shortcuts in "main", Exit at once', async (t) => {
    const opener = recordingOpener();
    t.after(() => opener.cleanup());
    const app = await startApp({
      name: 'menu-items-server',
      files: settingsFiles([a.address]),
      trustCa: fx.ca,
      // No built-in public server: the update base is the fixture itself.
      env: { PATH: `${opener.dir}:${process.env.PATH}`, ORVA_TEST_OPEN_SERVER: '' },
    });
    t.after(() => app.stop());
    const launcher = await app.launcher();

    // "Ouvrir la plateforme ORVA complète": the dashboard in the opener, no window.
    await pickFromMenu(app, LAUNCHER, MENU_FULL);
    await waitFor(() => opener.lines().length, { what: 'the opener to be called' });
    // No second call and no window may follow.
    await sleep(800);
    assert.deepEqual(opener.lines(), [`1 [${a.origin}/dashboard/]`]);
    assert.deepEqual((await app.targets()).map((x) => x.url), ['orva://localhost/index.html']);
    // Two searches of the X server: under load one may catch the menu's own
    // window on its way out, so the two are read again until they agree.
    await waitFor(async () => JSON.stringify(await app.visibleWindows('.+')) === JSON.stringify(await app.visibleWindows(LAUNCHER)), {
      what: 'the launcher as the only window',
      timeout: 5000,
    });
    assert.ok(!a.requests.some((r) => r.includes('/dashboard')), a.requests.join('\n'));

    // The page shortcuts navigate "main" to the page itself.
    await openPlatform(app, launcher);
    const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
    const landed = (pathname, title) =>
      waitFor(
        () =>
          main.evaluate(`location.href === ${JSON.stringify(a.origin + pathname)} && document.readyState === "complete"`),
        { what: `"main" at ${pathname}` },
      ).then(() => waitFor(async () => (await app.visibleWindows(`^${title} — ORVA Meralt$`)).length === 1));
    await landed('/meralt/?orva_app=meralt', 'Accueil Meralt');
    await app.key('^Accueil Meralt — ORVA Meralt$', 'ctrl+shift+k');
    await landed('/meralt/controle/', 'Contrôle Meralt');
    await app.key('^Contrôle Meralt — ORVA Meralt$', 'ctrl+shift+a');
    await landed('/meralt/alertes/', 'Alertes Meralt');
    const pages = a.requests.filter((r) => r.startsWith('GET /meralt/'));
    assert.deepEqual(pages, ['GET /meralt/?orva_app=meralt', 'GET /meralt/controle/', 'GET /meralt/alertes/']);
    assert.equal((await app.targets()).filter((x) => x.url.startsWith(a.origin)).length, 1);
    assert.equal(opener.lines().length, 1);
    assert.deepEqual(await app.visibleWindows(LAUNCHER), []);

    // Without an active server a page shortcut brings the hidden launcher
    // back (refreshed) and leaves "main" where it is.
    assert.equal((await launcher.invoke('remove_server', { url: a.address })).ok, true);
    assert.equal(await countRefreshes(launcher), 'function');
    await app.key('^Alertes Meralt — ORVA Meralt$', 'ctrl+shift+k');
    await waitFor(() => launcher.evaluate('window.__refreshes === 1'), { what: 'refreshDesktopState' });
    await waitFor(async () => (await app.visibleWindows(LAUNCHER)).length === 1, { what: 'the launcher to show' });
    // "main" must not move, nor the opener be called, within this time.
    await sleep(500);
    assert.equal(await main.evaluate('location.href'), `${a.origin}/meralt/alertes/`);
    assert.equal(a.requests.filter((r) => r.startsWith('GET /meralt/')).length, 3);
    assert.equal(opener.lines().length, 1);

    // "&Exit" with "main" open: the program ends at once and saves nothing
    // (not even the new size of "main", which its close would store).
    const [mainId] = await app.visibleWindows('^Alertes Meralt — ORVA Meralt$');
    await app.xdotool(['windowsize', mainId, '1111', '777']);
    await waitFor(() => main.evaluate('innerWidth === 1111'), { what: 'the resize of "main"' });
    const saved = fs.readFileSync(app.settingsPath());
    assert.equal(JSON.parse(saved).window.width, 1000);
    await pickFromMenu(app, '^Alertes Meralt — ORVA Meralt$', MENU_EXIT);
    const { code, signal } = await app.waitExit(5000);
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.ok(fs.readFileSync(app.settingsPath()).equals(saved), 'the settings file changed at exit');
  });

  test('without a server: the launcher comes forward, nothing opens; the update check has no base', async (t) => {
    const opener = recordingOpener();
    t.after(() => opener.cleanup());
    const app = await startApp({
      name: 'menu-items-no-server',
      env: { PATH: `${opener.dir}:${process.env.PATH}`, ORVA_TEST_OPEN_SERVER: '' },
    });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    assert.equal(await countRefreshes(launcher), 'function');
    const launcherId = await app.focusedWindow(LAUNCHER);

    await t.test('"Ouvrir la plateforme ORVA complète" refreshes the launcher and opens nothing', async () => {
      await pickFromMenu(app, LAUNCHER, MENU_FULL);
      await waitFor(() => launcher.evaluate('window.__refreshes === 1'), { what: 'refreshDesktopState' });
      // No second refresh, no window and no opener call may follow.
      await sleep(800);
      assert.equal(await launcher.evaluate('window.__refreshes'), 1);
      assert.deepEqual(opener.lines(), []);
      assert.deepEqual((await app.targets()).map((x) => x.url), ['orva://localhost/index.html']);
      assert.deepEqual(await app.visibleWindows('.+'), [launcherId]);
      await waitFor(async () => (await app.xdotool(['getwindowfocus'])).stdout.trim() === launcherId, {
        what: 'the focus back on the launcher',
        timeout: 5000,
      });
    });

    await t.test('"Rechercher une mise à jour…" shows the no-base notice', async () => {
      await pickFromMenu(app, LAUNCHER, MENU_UPDATE);
      const banner = await waitFor(
        () =>
          launcher.evaluate(`(() => {
            const b = document.getElementById('orva-update-banner');
            return b && {
              title: b.querySelector('strong').textContent,
              text: b.querySelector('div').textContent,
              buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
            };
          })()`),
        { what: 'the update notice' },
      );
      assert.deepEqual(banner, { title: 'ORVA Meralt', text: NO_BASE, buttons: ['Fermer'] });
      await launcher.screenshot('menu-items-no-base');
    });
  });
});
