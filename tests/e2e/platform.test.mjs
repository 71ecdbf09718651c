// The platform window "main" and its pop-ups against a local HTTPS platform:
// the injected page script, the navigation policy, the way back to the
// launcher, pop-ups, another server's platform, and the geometry stored when
// "main" closes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';

const OTHER_SERVER =
  'La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré votre travail, puis réessayez.';

const fx = usePlatforms(2, { opener: true });
const [a, b] = fx.servers;
const { opener } = fx;

test('the platform window, its page script, its policy, pop-ups and its close', async (t) => {
  const app = await startApp({
    name: 'platform',
    files: settingsFiles([a.address, b.address]),
    trustCa: fx.ca,
    env: { PATH: `${opener.dir}:${process.env.PATH}` },
  });
  t.after(() => app.stop());
  const launcher = await app.launcher();

  await openPlatform(app, launcher);
  const start = `${a.origin}/meralt/?orva_app=meralt`;
  const main = await platformPage(app, (x) => x.url === start, 'the start page in "main"');

  await t.test('"main" opens at the start page with the frozen shell object and the link in the menu panel', async () => {
    const shell = await main.evaluate(
      'JSON.stringify({ frozen: Object.isFrozen(window.ORVADesktopShell), keys: Object.keys(window.ORVADesktopShell), value: window.ORVADesktopShell })',
    );
    assert.deepEqual(JSON.parse(shell), {
      frozen: true,
      keys: ['version', 'os', 'settingsRoute'],
      value: { version: '1.0.0', os: 'windows', settingsRoute: '/__orva_desktop_server_settings__' },
    });
    const link = await waitFor(() =>
      main.evaluate(`(() => {
        const l = document.getElementById('orva-desktop-server');
        return l && [l.textContent, l.getAttribute('href'), l.parentElement.className,
          l.nextElementSibling && l.nextElementSibling.id, document.querySelectorAll('#orva-desktop-server').length];
      })()`),
    );
    assert.deepEqual(link, ['Connexion serveur…', '/__orva_desktop_server_settings__', 'orva-app__menu-panel', 'logout', 1]);
    assert.equal(await main.evaluate('document.title'), 'Accueil Meralt');

    // The opening stamps the active server only, and hides the launcher.
    const saved = JSON.parse(await waitFor(() => app.readSettings()));
    const stamps = Object.fromEntries(saved.servers.map((s) => [s.url, s.last_opened]));
    assert.ok(stamps[a.address] > 1_600_000_000, JSON.stringify(saved));
    assert.equal(stamps[b.address], 0);
    await waitFor(async () => (await app.visibleWindows('^ORVA Meralt$')).length === 0, { what: 'the launcher to hide' });
    await main.screenshot('platform-main-start');
  });

  await t.test('a page without the menu panel gets the fixed button', async () => {
    await main.evaluate('location.href = "/meralt/plain/"');
    await waitFor(() => main.evaluate('location.pathname === "/meralt/plain/" && document.readyState === "complete"'), {
      what: 'the plain page',
    });
    const button = await waitFor(() =>
      main.evaluate(`(() => {
        const l = document.getElementById('orva-desktop-server');
        return l && [l.parentElement === document.body, document.body.lastElementChild === l, l.style.position,
          l.style.right, l.style.bottom, l.textContent, window.ORVADesktopShell.os];
      })()`),
    );
    assert.deepEqual(button, [true, true, 'fixed', '12px', '12px', 'Connexion serveur…', 'windows']);
  });

  await t.test('a link outside the module is refused and handed to the system opener', async () => {
    const before = a.requests.length;
    await main.evaluate('document.getElementById("admin").click()');
    await waitFor(() => opener.lines().includes(`1 [${a.origin}/admin/]`), { what: 'the opener to get /admin/' });
    // A navigation of the page would have begun by now.
    await sleep(300);
    assert.equal(await main.evaluate('location.pathname'), '/meralt/plain/');
    assert.ok(!a.requests.slice(before).some((r) => r.includes('/admin/')), a.requests.join('\n'));
  });

  await t.test('links of other programs in a frame reach the opener only through the policy', async () => {
    await main.evaluate('location.href = "/meralt/cadre/"');
    const frame = 'document.getElementById("cadre").contentDocument';
    await waitFor(() => main.evaluate(`location.pathname === "/meralt/cadre/" && !!${frame}?.getElementById("mail")`), {
      what: 'the page with the frame',
    });
    const before = opener.lines().length;
    for (const id of ['ssh', 'smb', 'inconnu', 'orva', 'mail']) {
      await main.evaluate(`${frame}.getElementById(${JSON.stringify(id)}).click(); true`);
    }
    // The mail address is handed over by the policy; the other schemes are
    // not for the opener at all.
    await waitFor(() => opener.lines().length > before, { what: 'the mail address to reach the opener' });
    // No other address may follow.
    await sleep(1000);
    assert.deepEqual(opener.lines().slice(before), ['1 [mailto:contact@orva.example]']);
    assert.equal(await main.evaluate('document.getElementById("cadre").contentWindow.location.pathname'), '/meralt/liens/');
  });

  await t.test('refused about: addresses leave the page as it was; after about:blank the platform still opens', async () => {
    await main.evaluate('location.href = "/meralt/plain/"');
    const onPlain = () => main.evaluate('location.pathname === "/meralt/plain/" && document.readyState === "complete"');
    await waitFor(onPlain, { what: 'the plain page' });
    for (const address of ['about:srcdoc', 'about:blank?x', 'about:blank#x', 'about:foo']) {
      await main.navigation(() =>
        main.evaluate(`window.__stayed = ${JSON.stringify(address)}; location.href = ${JSON.stringify(address)}; true`),
      );
      assert.deepEqual(await main.evaluate('[location.pathname, window.__stayed]'), ['/meralt/plain/', address]);
    }
    await main.evaluate('location.href = "about:blank"; true');
    await waitFor(() => main.evaluate('location.href === "about:blank"'), { what: '"main" to show about:blank' });
    // A blank "main" still belongs to its server.
    assert.deepEqual(await launcher.invoke('open_platform', { target: 'check' }), { ok: true, value: null });
    await waitFor(() => main.evaluate(`location.href === ${JSON.stringify(`${a.origin}/meralt/controle/`)}`), {
      what: '"main" at the requested page',
    });
    await main.evaluate('location.href = "/meralt/plain/"');
    await waitFor(onPlain, { what: 'the plain page' });
  });

  await t.test('the settings route brings the launcher back with its servers drawer', async () => {
    await launcher.evaluate(`(() => {
      const original = window.showServerSettings;
      window.__drawerCalls = 0;
      window.showServerSettings = function () { window.__drawerCalls++; return original && original.apply(this, arguments); };
    })()`);
    await main.evaluate('document.getElementById("orva-desktop-server").click()');
    await waitFor(() => launcher.evaluate('window.__drawerCalls === 1'), { what: 'showServerSettings' });
    await waitFor(async () => (await app.visibleWindows('^ORVA Meralt$')).length === 1, { what: 'the launcher to show' });
    await waitFor(() => launcher.evaluate('document.querySelector(".kp-drawer").classList.contains("is-open")'), {
      what: 'the servers drawer to open',
    });
    // The page must not navigate to the settings address meanwhile.
    await sleep(300);
    assert.equal(await main.evaluate('location.pathname'), '/meralt/plain/');
    assert.ok(!a.requests.some((r) => r.includes('__orva_desktop_server_settings__')));
    await launcher.screenshot('platform-launcher-drawer');
  });

  await t.test('window.open of a module page opens pop-ups and gives the page no window', async () => {
    const popupUrl = `${a.origin}/meralt/controle/`;
    const popups = async () => (await app.targets()).filter((x) => x.url === popupUrl);
    assert.equal(await main.evaluate('window.open("/meralt/controle/") === null'), true);
    await waitFor(async () => (await popups()).length === 1, { what: 'the first pop-up' });
    assert.equal(await main.evaluate('window.open("/meralt/controle/", "_blank") === null'), true);
    await waitFor(async () => (await popups()).length === 2, { what: 'the second pop-up' });
    const popup = await platformPage(app, (x) => x.url === popupUrl, 'a pop-up');
    assert.equal(await popup.evaluate('window.ORVADesktopShell.settingsRoute'), '/__orva_desktop_server_settings__');
    assert.equal(await waitFor(() => popup.evaluate('!!document.getElementById("orva-desktop-server")')), true);
    // A pop-up is not the platform window: the start page was not asked again.
    assert.equal(a.requests.filter((r) => r.startsWith('GET /meralt/?')).length, 1, a.requests.join('\n'));

    // Outside the module, window.open goes to the system opener.
    assert.equal(await main.evaluate('window.open("/admin/?x=1") === null'), true);
    await waitFor(() => opener.lines().includes(`1 [${a.origin}/admin/?x=1]`), { what: 'the opener' });
    assert.equal((await popups()).length, 2);
  });

  await t.test('another server’s platform is refused while "main" is open', async (t2) => {
    const selected = await launcher.invoke('select_server', { url: b.address });
    if (!selected.ok) {
      t2.skip(`the launcher cannot select a server in this build: ${JSON.stringify(selected.error)}`);
      return;
    }
    assert.deepEqual(await launcher.invoke('open_platform', {}), { ok: false, error: OTHER_SERVER });
    assert.deepEqual(await launcher.invoke('open_platform', { target: 'alerts' }), { ok: false, error: OTHER_SERVER });
    assert.equal(await main.evaluate('location.pathname'), '/meralt/plain/');
    assert.ok(!b.requests.length, b.requests.join('\n'));
    assert.equal((await launcher.invoke('select_server', { url: a.address })).ok, true);
    // The same server's page: "main" navigates (without the added pair).
    assert.deepEqual(await launcher.invoke('open_platform', { target: 'alerts' }), { ok: true, value: null });
    await waitFor(() => main.evaluate('location.href').then((h) => h === `${a.origin}/meralt/alertes/`), {
      what: '"main" to navigate',
    });
  });

  await t.test('closing "main" stores its size and brings the launcher back; pop-ups stay', async () => {
    const title = await main.evaluate('document.title');
    const [xid] = await waitFor(() => app.visibleWindows(`^${title} — ORVA Meralt$`).then((l) => l.length && l), {
      what: 'the X window of "main"',
    });
    await app.xdotool(['windowsize', xid, '1111', '777']);
    const inner = await waitFor(
      () => main.evaluate('[innerWidth, innerHeight]').then(([w, h]) => w === 1111 && h > 600 && h < 777 && [w, h]),
      { what: 'the resize of "main"' },
    );
    await app.closeWindow(xid);
    await waitFor(() => {
      const s = JSON.parse(app.readSettings());
      return s.window.width === inner[0] && s.window.height === inner[1] && s.window.maximized === false;
    }, { what: `the size ${inner} in the settings file` });
    await waitFor(async () => !(await app.targets()).some((x) => x.url.startsWith(`${a.origin}/meralt/alertes`) || x.url.startsWith(`${a.origin}/meralt/plain`)), {
      what: '"main" to close',
    });
    await waitFor(async () => (await app.visibleWindows('^ORVA Meralt$')).length === 1, { what: 'the launcher to show' });
    assert.equal((await app.targets()).filter((x) => x.url === `${a.origin}/meralt/controle/`).length, 2);
    const saved = JSON.parse(app.readSettings());
    assert.equal(saved.window.zoom, 1);
  });
});
