// The command bridge of the host framework, driven through a small program
// over the framework alone (tests/e2e/host-probe): the launcher-like window on
// the local origin and windows showing a remote https page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeCerts, APP_BIN, waitFor } from './lib/app.mjs';
import { monitorBus } from './lib/bus.mjs';

const PROBE =
  process.env.ORVA_HOST_PROBE_BIN || path.join(path.dirname(path.dirname(APP_BIN)), 'tests/e2e/host-probe/orva-host-probe');

let certs;
let server;
let remote;

before(async () => {
  certs = await makeCerts();
  server = https.createServer(
    { key: fs.readFileSync(path.join(certs, 'leaf.key')), cert: fs.readFileSync(path.join(certs, 'leaf.crt')) },
    (req, res) => {
      if (req.url === '/export/rapport.txt') {
        res.setHeader('content-type', 'application/octet-stream');
        res.setHeader('content-disposition', 'attachment');
        res.end('contenu du rapport\n');
        return;
      }
      res.setHeader('content-type', 'text/html; charset=utf-8');
      res.end('<!doctype html><title>Plateforme</title><p>remote page</p>');
    },
  );
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  remote = `https://127.0.0.1:${server.address().port}/meralt/`;
});

after(() => {
  server?.close();
  if (certs) fs.rmSync(certs, { recursive: true, force: true });
});

test('bridge calls carry the window, its address and the arguments; the grant follows label and origin', async (t) => {
  const app = await startApp({
    name: 'host-bridge',
    bin: PROBE,
    args: ['settings', 'local:index.html', 'main', remote, 'popup-1', `${remote}popup/`],
    trustCa: path.join(certs, 'ca.crt'),
  });
  t.after(() => app.stop());
  const local = await app.launcher();
  const main = await app.page((x) => x.url === remote && x.title === 'Plateforme');
  await main.evaluate('new Promise(r => document.readyState === "complete" ? r() : addEventListener("load", r))');

  // Application commands reach the handler with the caller's label and address.
  assert.deepEqual(await local.invoke('desktop_state', { a: 1, b: [true, null] }), {
    ok: true,
    value: { command: 'desktop_state', label: 'settings', url: 'orva://localhost/index.html', args: { a: 1, b: [true, null] } },
  });
  assert.deepEqual(await main.invoke('desktop_state'), {
    ok: true,
    value: { command: 'desktop_state', label: 'main', url: remote, args: {} },
  });
  // Answers may come later from another thread; rejections carry the text.
  assert.equal((await local.invoke('later', { n: 2 })).value.args.n, 2);
  assert.deepEqual(await local.invoke('fail'), { ok: false, error: 'Échec demandé.' });
  assert.deepEqual(await local.invoke('unknown_here'), { ok: false, error: 'Commande « unknown_here » introuvable.' });
  // A command that lets its calls go unanswered: each is rejected then, and
  // more of them than a page may have on their way leave the next call its
  // answer.
  const forgotten = await local.evaluate(`Promise.all(Array.from({ length: 12 }, () =>
    window.__ORVA_MERALT__.core.invoke('forgotten').then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }))))`);
  assert.deepEqual(forgotten, Array(12).fill({ ok: false, e: 'La commande « forgotten » a échoué.' }));
  assert.equal((await local.invoke('later', { n: 3 })).value.args.n, 3);

  // Framework commands: granted to "settings" on the local origin only.
  assert.deepEqual(await local.invoke('plugin:app|version'), { ok: true, value: '1.1.0' });
  assert.deepEqual(await local.invoke('plugin:window|title'), { ok: true, value: 'probe settings' });
  const popup = await app.page((x) => x.url === `${remote}popup/` && x.title === 'Plateforme');
  for (const page of [main, popup]) {
    assert.equal(await page.evaluate('typeof window.__ORVA_MERALT__.core.invoke'), 'function');
    for (const key of ['plugin:app|version', 'plugin:window|title', 'plugin:deep-link|get_current', 'plugin:window|close']) {
      assert.deepEqual(await page.invoke(key), { ok: false, error: `Command ${key} not allowed by ACL` });
    }
  }

  // The page's own new windows never reach it.
  assert.equal(await main.evaluate('window.open("/meralt/x/")'), null);
  const pages = await app.targets();
  assert.equal(pages.length, 3);
});

test('desktop notifications go to the session bus; argument errors name the argument and the command', async (t) => {
  const app = await startApp({ name: 'host-notify', bin: PROBE, args: ['settings', 'local:index.html'], dbus: true });
  t.after(() => app.stop());
  const monitor = monitorBus(app.dbus.address, "interface='org.freedesktop.Notifications'");
  t.after(() => monitor.stop());
  await monitor.ready();
  const page = await app.launcher();
  assert.deepEqual(await page.invoke('notify', { title: 'Appel entrant', body: 'Léa — ORVA Meralt' }), {
    ok: true,
    value: null,
  });
  await waitFor(() => monitor.text().includes('Léa — ORVA Meralt'), { what: 'the Notify call on the bus' });
  const seen = monitor.text();
  assert.match(seen, /member=Notify/);
  assert.match(seen, /string "ORVA Meralt"/);
  assert.match(seen, /string "Appel entrant"/);

  assert.deepEqual(await page.invoke('notify', { body: 'x' }), {
    ok: false,
    error: 'Argument « title » invalide pour la commande « notify » : la clé obligatoire « title » manque.',
  });
  assert.deepEqual(await page.invoke('notify', { title: 3, body: 'x' }), {
    ok: false,
    error: 'Argument « title » invalide pour la commande « notify » : un nombre au lieu d’un texte.',
  });
});

test('window handlers: navigation, new windows, titles, downloads; window calls from another thread', async (t) => {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-dl-'));
  const app = await startApp({
    name: 'host-handlers',
    bin: PROBE,
    args: ['settings', 'local:index.html', 'main', remote],
    trustCa: path.join(certs, 'ca.crt'),
    env: { PROBE_DOWNLOADS: downloads },
  });
  // Hooks run in their order: the folder goes once the program has ended.
  t.after(() => app.stop());
  t.after(() => fs.rmSync(downloads, { recursive: true, force: true }));
  const main = await app.page((x) => x.url === remote && x.title === 'Plateforme');
  await waitFor(() => app.stdout.includes('title main Plateforme'), { what: 'the title handler' });
  assert.ok(app.stdout.includes(`navigation main ${remote}\n`));

  await main.evaluate('document.title = "(3) Boîte — x"; true');
  await waitFor(() => app.stdout.includes('title main (3) Boîte — x\n'), { what: 'the new title' });

  assert.equal(await main.evaluate(`window.open("${remote}popup/", "_blank")`), null);
  await waitFor(() => app.stdout.includes(`new-window main ${remote}popup/\n`), { what: 'the new-window handler' });

  // A refused navigation leaves the page where it was.
  await main.navigation(() => main.evaluate(`location.href = "${new URL('/refused/', remote)}"; true`));
  await waitFor(() => app.stdout.includes('navigation main https://127.0.0.1'), { what: 'the refused navigation' });
  assert.equal(await main.evaluate('location.href'), remote);

  // A download goes where the handler says and reports its end.
  const fileUrl = new URL('/export/rapport.txt', remote).href;
  await main.evaluate(`location.href = ${JSON.stringify(fileUrl)}; true`);
  await waitFor(() => app.stdout.includes(`download-finished main ${fileUrl} ok`), { what: 'the download to end' });
  assert.ok(app.stdout.includes(`download-requested main ${fileUrl}\n`));
  assert.equal(fs.readFileSync(path.join(downloads, 'rapport.txt'), 'utf8'), 'contenu du rapport\n');

  const ops = await main.invoke('ops');
  assert.equal(ops.ok, true, JSON.stringify(ops));
  assert.deepEqual(ops.value, {
    found: true,
    set_zoom: true,
    zoom: 1.5,
    set_title: true,
    title: 'Nouveau titre — ORVA Meralt',
    inner_size: ops.value.inner_size,
    scale: 1,
    visible: true,
    maximized: false,
    attention: true,
    badge_set: true,
    badge: 7,
    url: remote,
    labels: ['settings', 'main'],
    missing: 'Fenêtre « nowhere » introuvable.',
  });
  assert.deepEqual(ops.value.inner_size, [800, 600]);
  const [id] = await app.windowsNamed('^Nouveau titre — ORVA Meralt$');
  assert.ok(id);
});
