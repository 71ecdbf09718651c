// The application starts, shows the launcher on the local origin, answers the
// bridge from the launcher, keeps the launcher on the local origin, and ends
// when the launcher closes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitFor, run, APP_BIN } from './lib/app.mjs';

test('the launcher starts on the local origin with its title and the bridge', async (t) => {
  const app = await startApp({ name: 'smoke' });
  t.after(() => app.stop());
  const page = await app.launcher();
  assert.equal(page.target.url, 'orva://localhost/index.html');
  const ids = await waitFor(async () => {
    const found = await app.windowsNamed('^ORVA Meralt$');
    return found.length ? found : null;
  }, { what: 'the launcher window' });
  assert.equal(await app.windowTitle(ids[0]), 'ORVA Meralt');
  const file = await page.screenshot('smoke-launcher');
  assert.ok(fs.statSync(file).size > 1000);

  // The web engine keeps its profile in the user's data folder.
  assert.ok(fs.existsSync(`${app.dirs.data}/org.orva.meralt.desktop`));

  // Framework commands granted to the launcher answer; others are refused.
  assert.deepEqual(await page.invoke('plugin:app|version'), { ok: true, value: '1.1.0' });
  assert.deepEqual(await page.invoke('plugin:app|name'), { ok: true, value: 'ORVA Meralt' });
  assert.deepEqual(await page.invoke('plugin:window|title'), { ok: true, value: 'ORVA Meralt' });
  for (const key of ['plugin:window|close', 'plugin:window|set_title', 'plugin:updater|check']) {
    assert.deepEqual(await page.invoke(key), { ok: false, error: `Command ${key} not allowed by ACL` });
  }
  const unknown = await page.invoke('no_such_command', { a: 1 });
  assert.equal(unknown.ok, false);
  assert.match(unknown.error, /no_such_command/);
  // The window is still there after the refusals.
  assert.ok(app.running);
});

test('the launcher refuses to leave the local origin', async (t) => {
  // A local web server on a loopback port: the host name orva.localhost
  // reaches it, yet it is not the application's own origin.
  const requests = [];
  const local = http.createServer((req, res) => {
    requests.push(req.url);
    res.end('<!doctype html><title>local</title>');
  });
  await new Promise((resolve) => local.listen(0, '127.0.0.1', resolve));
  t.after(() => local.close());
  const app = await startApp({ name: 'navigation' });
  t.after(() => app.stop());
  const page = await app.launcher();
  const elsewhere = ['https://127.0.0.1:9/elsewhere', `http://orva.localhost:${local.address().port}/index.html`,
    'about:blank', 'about:srcdoc', 'about:blank?x'];
  for (const address of elsewhere) {
    await page.navigation(() =>
      page.evaluate(`window.__marker = ${JSON.stringify(address)}; location.href = ${JSON.stringify(address)}; true`),
    );
    assert.deepEqual(await page.evaluate('[location.href, window.__marker]'), ['orva://localhost/index.html', address]);
  }
  assert.deepEqual(requests, []);
  assert.deepEqual((await app.targets()).map((x) => x.url), ['orva://localhost/index.html']);
});

test('closing the launcher with no platform window ends the program', async (t) => {
  const app = await startApp({ name: 'close' });
  t.after(() => app.stop());
  await app.launcher();
  const [id] = await app.windowsNamed('^ORVA Meralt$');
  await app.closeWindow(id);
  const { code } = await app.waitExit(15000);
  assert.equal(code, 0);
});

test('without a usable display the program says why, in its own French sentence alone, and ends with 1', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  let unused = 90;
  while (fs.existsSync(`/tmp/.X11-unix/X${unused}`)) unused++;
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_RUNTIME_DIR: home,
    QT_QPA_PLATFORM: 'xcb',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' } : {}),
  };
  for (const display of [undefined, `:${unused}`]) {
    const r = await run(APP_BIN, [], { env: display ? { ...env, DISPLAY: display } : env });
    assert.deepEqual([r.code, r.signal], [1, null], r.stderr);
    assert.equal(
      r.stderr,
      `Erreur pendant l’exécution de l’application ORVA dédiée : impossible de se connecter à l’écran${display ? ` ${display}` : ''}\n`,
    );
  }
});
