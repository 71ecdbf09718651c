// Downloads of platform pages with the page's alerts, and the attention that
// page titles ask for: desktop notifications on a private session bus, and
// the window title.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { startPlatforms, settingsFiles, PDF_BYTES } from './lib/platform.mjs';
import { watchNotifications } from './lib/notifications.mjs';

let fx;
let server;

before(async () => {
  fx = await startPlatforms();
  [server] = fx.servers;
});

after(() => fx?.close());

// The application with "main" open on /meralt/ of the fixture.
async function startPlatform(name, opts = {}) {
  const app = await startApp({
    name,
    args: ['orva-meralt://open?path=%2Fmeralt%2F'],
    trustCa: fx.ca,
    ...opts,
    files: { ...settingsFiles([server.address]), ...(opts.files || {}) },
  });
  const address = `${server.origin}/meralt/?orva_app=meralt`;
  const main = await app.page((t) => t.url === address);
  await waitFor(
    () => main.evaluate(`location.href === ${JSON.stringify(address)} && document.readyState === "complete"`),
    { what: 'the platform page' },
  );
  return { app, main };
}

test('downloads go to the Downloads folder under their address name, and the page is told', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  // The user's Downloads folder, as the desktop names it.
  const downloads = path.join(root, 'home', 'Téléchargements');
  fs.mkdirSync(downloads, { recursive: true });
  const { app, main } = await startPlatform('downloads', {
    root,
    files: { 'config/user-dirs.dirs': `XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n` },
  });
  t.after(() => app.stop());

  await main.evaluate('document.getElementById("rapport").click(); true');
  const file = path.join(downloads, 'rapport.pdf');
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the download notices' });
  assert.deepEqual(await main.evaluate('window.__alerts'), [
    ['info', 'Téléchargement de « rapport.pdf » dans votre dossier Téléchargements…'],
    ['success', '« rapport.pdf » est enregistré dans Téléchargements.'],
  ]);
  assert.deepEqual(fs.readFileSync(file), PDF_BYTES);

  // An address ending in "/" gives no name: the fallback name is used, not the
  // engine's own choice.
  await main.evaluate('window.__alerts = []; document.getElementById("export").click(); true');
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the second download notices' });
  assert.deepEqual(await main.evaluate('window.__alerts'), [
    ['info', 'Téléchargement de « telechargement-orva » dans votre dossier Téléchargements…'],
    ['success', '« telechargement-orva » est enregistré dans Téléchargements.'],
  ]);
  assert.equal(fs.readFileSync(path.join(downloads, 'telechargement-orva'), 'utf8'), 'export\n');
  assert.deepEqual(fs.readdirSync(downloads).sort(), ['rapport.pdf', 'telechargement-orva']);
});

test('page titles: notifications while the window has no focus, and the window title', async (t) => {
  const { app, main } = await startPlatform('attention', { dbus: true });
  t.after(() => app.stop());
  const watch = watchNotifications(app.dbus.address);
  t.after(() => watch.stop());
  await watch.ready();

  // No window manager here: "main" has not been given the focus.
  assert.equal(await main.evaluate('document.hasFocus()'), false);
  await main.evaluate('document.title = "(1) Boîte de réception"');
  await waitFor(() => watch.calls().length === 1, { what: 'the first notification' });
  await main.evaluate('document.title = "(3) Boîte de réception"');
  await waitFor(() => watch.calls().length === 2, { what: 'the second notification' });
  assert.deepEqual(watch.calls()[1], {
    title: 'ORVA',
    body: '2 nouvel(s) élément(s) : notifications ORVA (3 non lu(s) au total).',
  });
  const [id] = await waitFor(
    () => app.windowsNamed('^\\(3\\) Boîte de réception — ORVA Meralt$').then((w) => w.length && w),
    { what: 'the window title' },
  );

  // The same count, or a smaller one, announces nothing.
  await main.evaluate('document.title = "(3) Boîte de réception"');
  await main.evaluate('document.title = "(2) Boîte de réception"');
  // A call that begins is announced as a call, not as unread items.
  await main.evaluate('document.title = "📞 Alice · (6) Discussion"');
  await waitFor(() => watch.calls().length === 3, { what: 'the call notification' });
  assert.deepEqual(watch.calls()[2], {
    title: 'ORVA — Appel entrant',
    body: 'Alice\nOuvrez ORVA pour rejoindre ou refuser.',
  });
  await waitFor(async () => (await app.windowTitle(id)) === '📞 Alice · (6) Discussion — ORVA Meralt', {
    what: 'the call in the window title',
  });

  // With the focus, a rise of the count is not announced; the title follows.
  await app.xdotool(['windowfocus', '--sync', id]);
  await waitFor(() => main.evaluate('document.hasFocus()'), { what: '"main" to have the focus' });
  await main.evaluate('document.title = "(9) Boîte de réception"');
  await waitFor(async () => (await app.windowTitle(id)) === '(9) Boîte de réception — ORVA Meralt', {
    what: 'the window title with the focus',
  });
  await sleep(500);
  assert.equal(watch.calls().length, 3);
});
