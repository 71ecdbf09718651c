// One running instance per user, the registration of the link scheme, and a
// start with a broken settings file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, waitFor, sleep, run, IDENTIFIER } from './lib/app.mjs';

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
