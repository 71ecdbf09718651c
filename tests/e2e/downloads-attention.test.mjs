// Downloads of platform pages with the page's alerts, and the attention that
// page titles ask for: desktop notifications on a private session bus, and
// the window title.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, startOnPage, PDF_BYTES } from './lib/platform.mjs';
import { watchNotifications } from './lib/bus.mjs';

const fx = usePlatforms();
const [server] = fx.servers;

// The application with "main" open on /meralt/ of the fixture.
const startPlatform = (name, opts) => startOnPage(name, server, fx.ca, opts);

// Clicks a link to `href` in the page, as the user would.
function click(page, href) {
  return page.evaluate(
    `{ const a = document.createElement('a'); a.href = ${JSON.stringify(href)}; document.body.append(a); a.click(); } true`,
  );
}

const started = (name) => ['info', `Téléchargement de « ${name} » dans votre dossier Téléchargements…`];
const saved = (name) => ['success', `« ${name} » est enregistré dans Téléchargements.`];
const failed = (name) => ['error', `Le téléchargement de « ${name} » a échoué.`];

test('downloads: the name the engine proposes, no file replaced, one notice at the start and one at the end', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  // The folder goes once the program has ended (hooks run in their order).
  let app;
  t.after(async () => {
    await app?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  // The user's Downloads folder, as the desktop names it, already holding
  // files of the names the downloads ask for.
  const downloads = path.join(root, 'home', 'Téléchargements');
  fs.mkdirSync(downloads, { recursive: true });
  fs.writeFileSync(path.join(downloads, 'rapport.pdf'), 'rapport de la semaine dernière\n');
  fs.writeFileSync(path.join(downloads, 'telechargement-orva'), 'ancien export\n');
  const launched = await startPlatform('downloads', {
    root,
    files: { 'config/user-dirs.dirs': `XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n` },
  });
  app = launched.app;
  const { main } = launched;

  const rows = [
    // The engine numbers the name of a file that is already there.
    { links: ['/meralt/export/rapport.pdf'], alerts: [started('rapport (1).pdf'), saved('rapport (1).pdf')] },
    // No name from the server or the address: the fallback name, numbered too.
    {
      links: ['/meralt/export/'],
      alerts: [started('telechargement-orva (1)'), saved('telechargement-orva (1)')],
    },
    { links: ['/meralt/export/releve?id=7'], alerts: [started('Relevé 2024.pdf'), saved('Relevé 2024.pdf')] },
    // The engine retries the broken transfer on its own, then gives up.
    { links: ['/meralt/export/coupe.pdf'], alerts: [started('coupe.pdf'), failed('coupe.pdf')] },
    // A name too long for the file system is shortened, its extension kept.
    { links: ['/meralt/export/long'], alerts: [started(`${'r'.repeat(242)}.pdf`), saved(`${'r'.repeat(242)}.pdf`)] },
    // Two at once: two files. They share one entry of the address, so the
    // second end is told with the fallback name.
    {
      links: ['/meralt/export/lent.pdf', '/meralt/export/lent.pdf'],
      alerts: [started('lent.pdf'), started('lent (1).pdf'), saved('lent (1).pdf'), saved('le fichier')],
    },
  ];
  for (const row of rows) {
    await main.evaluate('window.__alerts = []; true');
    for (const link of row.links) await click(main, link);
    await waitFor(() => main.evaluate(`window.__alerts.length >= ${row.alerts.length}`), {
      timeout: 30000,
      what: `the notices of ${row.links[0]}`,
    });
    // Nothing more comes later (a retry, a second end).
    await sleep(700);
    assert.deepEqual(await main.evaluate('window.__alerts'), row.alerts, row.links[0]);
  }

  const content = (name) => fs.readFileSync(path.join(downloads, name));
  assert.deepEqual(fs.readdirSync(downloads).sort(), [
    'Relevé 2024.pdf',
    'lent (1).pdf',
    'lent.pdf',
    'rapport (1).pdf',
    'rapport.pdf',
    `${'r'.repeat(242)}.pdf`,
    'telechargement-orva',
    'telechargement-orva (1)',
  ]);
  assert.equal(content('rapport.pdf').toString(), 'rapport de la semaine dernière\n');
  assert.equal(content('telechargement-orva').toString(), 'ancien export\n');
  assert.equal(content('telechargement-orva (1)').toString(), 'export\n');
  for (const name of ['rapport (1).pdf', 'Relevé 2024.pdf', 'lent.pdf', 'lent (1).pdf'])
    assert.deepEqual(content(name), PDF_BYTES, name);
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
  // A notification would come soon after the title: none may.
  await sleep(500);
  assert.equal(watch.calls().length, 3);
});

test('page titles while pages load: only the document’s own title counts', async (t) => {
  const { app, main } = await startPlatform('titles', { dbus: true });
  t.after(() => app.stop());
  const watch = watchNotifications(app.dbus.address);
  t.after(() => watch.stop());
  await watch.ready();
  const [id] = await waitFor(() => app.windowsNamed('^Accueil Meralt — ORVA Meralt$').then((w) => w.length && w), {
    what: 'the window of the start page',
  });
  assert.equal(await main.evaluate('document.hasFocus()'), false);

  const call = '📞 <b>Eve</b> & <a href="https://x.example/?a=1&b=2">Eve</a> · (2) Appel';
  const escapedCaller = '&lt;b&gt;Eve&lt;/b&gt; &amp; &lt;a href="https://x.example/?a=1&amp;b=2"&gt;Eve&lt;/a&gt;';
  const unread = (n, total) => ({
    title: 'ORVA',
    body: `${n} nouvel(s) élément(s) : notifications ORVA (${total} non lu(s) au total).`,
  });
  // Each row is a real navigation to a page with that <title>; `notice` is the
  // one notification it brings, if any.
  const rows = [
    { title: '(3) Boîte', window: '(3) Boîte — ORVA Meralt', notice: unread(3, 3) },
    { title: '(3) Boîte', window: '(3) Boîte — ORVA Meralt' },
    { title: '', window: 'ORVA Meralt' },
    { title: '(2) Boîte', window: '(2) Boîte — ORVA Meralt', notice: unread(2, 2) },
    { title: '   ', window: 'ORVA Meralt' },
    {
      title: call,
      window: `${call} — ORVA Meralt`,
      notice: { title: 'ORVA — Appel entrant', body: `${escapedCaller}\nOuvrez ORVA pour rejoindre ou refuser.` },
    },
    { title: call, window: `${call} — ORVA Meralt` },
  ];
  const expected = [];
  for (const row of rows) {
    const search = `?t=${encodeURIComponent(row.title)}`;
    await main.evaluate(`location.href = "/meralt/titre/${search}"; true`);
    await waitFor(
      () => main.evaluate(`location.search === ${JSON.stringify(search)} && document.readyState === "complete"`),
      { what: `the page titled ${JSON.stringify(row.title)}` },
    );
    await waitFor(async () => (await app.windowTitle(id)) === row.window, {
      what: `the window title ${JSON.stringify(row.window)}`,
    });
    if (row.notice) expected.push(row.notice);
    await waitFor(() => watch.calls().length >= expected.length, { what: 'the notification' });
    // A notification comes after the window title: give a false one time to show.
    await sleep(700);
    assert.deepEqual(watch.calls(), expected, JSON.stringify(row.title));
  }
});
