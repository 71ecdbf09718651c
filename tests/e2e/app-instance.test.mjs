// One running instance per user, the registration of the link scheme, a
// start with a broken settings file, and the instance's folder when the
// session names no runtime folder.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitFor, sleep, run, APP_BIN, IDENTIFIER } from './lib/app.mjs';

test('a second start hands its arguments to the running instance and ends with 0', async (t) => {
  const app = await startApp({ name: 'second-start' });
  t.after(() => app.stop());
  const page = await app.launcher();
  // The running instance brings its launcher back and refreshes it for each
  // second start; count the refreshes.
  await page.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');

  const started = Date.now();
  const second = await app.runAgain(['--not-a-link']);
  assert.equal(second.code, 0, second.stderr);
  assert.ok(Date.now() - started < 10000);
  await waitFor(() => page.evaluate('window.__refreshes === 1'), { what: 'the second start to arrive' });

  // One link after the program path (no server is saved, so it shows the
  // launcher): it arrives once.
  const third = await app.runAgain(['orva-meralt://open?path=%2Fmeralt%2F']);
  assert.equal(third.code, 0, third.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 2'), { what: 'the link to arrive' });
  // The link must not arrive a second time within this time.
  await sleep(500);
  assert.equal(await page.evaluate('window.__refreshes'), 2);

  // An argument that is not UTF-8 still lets the running instance know.
  const env = { ...app.env };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  const fourth = await run('bash', ['-c', `exec "$0" $'caf\\xe9'`, app.bin], { env });
  assert.equal(fourth.code, 0, fourth.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 3'), { what: 'the non-UTF-8 start to arrive' });

  // Neither start opened a window of its own or wrote the settings.
  assert.equal((await app.targets()).length, 1);
  assert.equal(await app.readSettings(), null);
  assert.ok(app.running);
});

test('the link scheme is registered for the user without clobbering other defaults', async (t) => {
  const mimeapps = '[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/orva-meralt=old.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n';
  const app = await startApp({ name: 'scheme', files: { 'config/mimeapps.list': mimeapps } });
  t.after(() => app.stop());
  await app.launcher();
  const desktop = path.join(app.dirs.data, 'applications', `${IDENTIFIER}.desktop`);
  const entry = await waitFor(() => fs.existsSync(desktop) && fs.readFileSync(desktop, 'utf8'), {
    what: 'the desktop entry',
  });
  assert.match(entry, /^MimeType=x-scheme-handler\/orva-meralt;$/m);
  const exec = entry.match(/^Exec=(.*)$/m)[1];
  assert.equal(exec, `"${fs.realpathSync(app.bin)}" %u`);
  const list = fs.readFileSync(path.join(app.dirs.config, 'mimeapps.list'), 'utf8');
  assert.equal(
    list,
    `[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/orva-meralt=${IDENTIFIER}.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n`,
  );
});

test('a broken settings file is left untouched and the launcher still starts', async (t) => {
  const broken = '{ "version": 1, "servers": [ broken';
  const rel = `config/${IDENTIFIER}/desktop-settings.json`;
  const app = await startApp({ name: 'broken-settings', files: { [rel]: broken } });
  t.after(() => app.stop());
  const page = await app.launcher();
  await page.screenshot('broken-settings-launcher');
  // Nothing may write the settings file over the start's first second.
  await sleep(1000);
  assert.equal(app.readSettings(), broken);
  assert.ok(!fs.existsSync(app.settingsPath() + '.tmp'));
});

test('without XDG_RUNTIME_DIR: the instance lives in a private folder of the user\'s cache, whatever another account put in /tmp', async (t) => {
  // The folder where the instance once lived, made first by another account.
  const squatted = `/tmp/${IDENTIFIER}-${process.getuid()}`;
  const before = fs.existsSync(squatted) ? fs.lstatSync(squatted) : null;
  if (process.getuid() === 0) {
    if (!before) fs.mkdirSync(squatted, { mode: 0o700 });
    fs.chownSync(squatted, 12345, 12345);
    t.after(() => {
      if (before) fs.chownSync(squatted, before.uid, before.gid);
      else fs.rmSync(squatted, { recursive: true, force: true });
    });
  }
  const app = await startApp({ name: 'no-runtime-dir', env: { XDG_RUNTIME_DIR: null } });
  t.after(() => app.stop());
  const page = await app.launcher();
  await page.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');

  const dir = path.join(app.dirs.cache, IDENTIFIER);
  assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
  assert.ok(fs.statSync(path.join(dir, `${IDENTIFIER}-${os.userInfo().username}.sock`)).isSocket());
  // The toolkit was given the same folder: it says nothing of a runtime
  // folder of its own.
  assert.doesNotMatch(app.stderr, /XDG_RUNTIME_DIR/);

  // A second start without the variable finds the first.
  const second = await app.runAgain(['orva-meralt://open?path=%2Fmeralt%2F']);
  assert.equal(second.code, 0, second.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 1'), { what: 'the second start to arrive' });
});

test('without XDG_RUNTIME_DIR, a cache folder too deep for a socket: the start says so and ends with 1', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const cache = path.join(root, 'c'.repeat(100));
  const r = await run(APP_BIN, [], {
    env: {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: root,
      XDG_CACHE_HOME: cache,
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'),
      QT_QPA_PLATFORM: 'offscreen',
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      ORVA_TEST_OPEN_SERVER: '',
      ...(process.getuid() === 0 ? { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' } : {}),
    },
    timeout: 30000,
  });
  const socket = path.join(cache, IDENTIFIER, `${IDENTIFIER}-${os.userInfo().username}.sock`);
  assert.equal(r.code, 1, r.stderr);
  const escaped = socket.replace(/[.]/g, '\\.');
  assert.match(
    r.stderr,
    new RegExp(
      `^Erreur pendant l’exécution de l’application ORVA dédiée : le chemin ${escaped} est trop long pour le socket ` +
        `de l’instance \\(${Buffer.byteLength(socket)} octets, 107 au plus\\) : définissez XDG_RUNTIME_DIR vers un ` +
        `dossier privé au chemin plus court$`,
      'm',
    ),
  );
});
