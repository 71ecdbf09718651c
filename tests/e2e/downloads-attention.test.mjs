// Downloads of platform pages with the page's alerts (the user's, each within
// a real click, and the page's own without one), and the attention that page
// titles ask for: desktop notifications on a private session bus, and the
// window title.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, startOnPage, raisedWindow, clickToRun, PDF_BYTES } from './lib/platform.mjs';
import { watchNotifications } from './lib/bus.mjs';

const fx = usePlatforms();
const [server] = fx.servers;

// The application with "main" open on /meralt/ of the fixture.
const startPlatform = (name, opts) => startOnPage(name, server, fx.ca, opts);

const js = JSON.stringify;
// A link to `href`, followed as a click on it would.
const follow = (href) => `{ const a = document.createElement('a'); a.href = ${js(href)}; document.body.append(a); a.click(); }`;
// A file the page makes and saves itself.
const saveBlob = (name, body) =>
  `{ const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob([${js(body)}]));` +
  ` a.download = ${js(name)}; document.body.append(a); a.click(); }`;

const started = (name) => ['info', `Téléchargement de « ${name} » dans votre dossier Téléchargements…`];
const saved = (name) => ['success', `« ${name} » est enregistré dans Téléchargements.`];
const failed = (name) => ['error', `Le téléchargement de « ${name} » a échoué.`];

// The user's Downloads folder, as the desktop names it, in a folder of its
// own that goes once the program has ended: { root, downloads, files }.
function downloadsFolder(t, app) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  // Hooks run in their order: the program ends first.
  t.after(async () => {
    await app.current?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const downloads = path.join(root, 'home', 'Téléchargements');
  fs.mkdirSync(downloads, { recursive: true });
  return { root, downloads, files: { 'config/user-dirs.dirs': `XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n` } };
}

test('downloads the user asks for: the name the engine proposes, no file replaced, one notice at the start and one at the end', async (t) => {
  const app = {};
  const { root, downloads, files } = downloadsFolder(t, app);
  // Already there: files of the names the downloads ask for.
  fs.writeFileSync(path.join(downloads, 'rapport.pdf'), 'rapport de la semaine dernière\n');
  fs.writeFileSync(path.join(downloads, 'telechargement-orva'), 'ancien export\n');
  const numbered = ['f.bin', ...Array.from({ length: 100 }, (_, i) => `f (${i + 1}).bin`)];
  for (const name of numbered) fs.writeFileSync(path.join(downloads, name), 'à garder\n');
  const launched = await startPlatform('downloads', { root, files });
  app.current = launched.app;
  const { main } = launched;
  const win = await raisedWindow(app.current, main, 'Accueil Meralt');

  const rows = [
    // The engine numbers the name of a file that is already there.
    { clicks: [follow('/meralt/export/rapport.pdf')], alerts: [started('rapport (1).pdf'), saved('rapport (1).pdf')] },
    // No name from the server or the address: the fallback name, numbered too.
    {
      clicks: [follow('/meralt/export/')],
      alerts: [started('telechargement-orva (1)'), saved('telechargement-orva (1)')],
    },
    { clicks: [follow('/meralt/export/releve?id=7')], alerts: [started('Relevé 2024.pdf'), saved('Relevé 2024.pdf')] },
    // A link to an address that the server sends on to the file.
    {
      clicks: [follow(`/meralt/dl/r?to=${encodeURIComponent('/meralt/export/releve?id=8')}`)],
      alerts: [started('Relevé 2024 (1).pdf'), saved('Relevé 2024 (1).pdf')],
    },
    // A file the page builds itself.
    { clicks: [saveBlob('bilan.csv', 'a;b\n')], alerts: [started('bilan.csv'), saved('bilan.csv')] },
    // The engine retries the broken transfer on its own, then gives up.
    { clicks: [follow('/meralt/export/coupe.pdf')], alerts: [started('coupe.pdf'), failed('coupe.pdf')] },
    // A name too long for the file system is shortened, its extension kept.
    {
      clicks: [follow('/meralt/export/long')],
      alerts: [started(`${'r'.repeat(242)}.pdf`), saved(`${'r'.repeat(242)}.pdf`)],
    },
    // Two at once: two files, each told under its own name, whichever ends
    // first.
    {
      clicks: [follow('/meralt/export/lent.pdf'), follow('/meralt/export/lent.pdf')],
      alerts: [started('lent.pdf'), started('lent (1).pdf'), saved('lent.pdf'), saved('lent (1).pdf')],
      anyOrder: true,
    },
  ];
  for (const row of rows) {
    await main.evaluate('window.__alerts = []; true');
    for (const code of row.clicks) await clickToRun(app.current, main, win, code);
    await waitFor(() => main.evaluate(`window.__alerts.length >= ${row.alerts.length}`), {
      timeout: 30000,
      what: `the notices of ${row.clicks[0]}`,
    });
    // Nothing more comes later (a retry, a second end).
    await sleep(700);
    const alerts = await main.evaluate('window.__alerts');
    if (row.anyOrder) assert.deepEqual(alerts.slice().sort(), row.alerts.slice().sort(), row.clicks[0]);
    else assert.deepEqual(alerts, row.alerts, row.clicks[0]);
  }

  // Past a hundred numbered names, one with a random number.
  await main.evaluate('window.__alerts = []; true');
  await clickToRun(app.current, main, win, follow(`/meralt/dl/f.bin?cd=${encodeURIComponent('attachment; filename="f.bin"')}`));
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the notices of f.bin' });
  const [[, first], [, second]] = await main.evaluate('window.__alerts');
  const name = /^Téléchargement de « (f \([0-9a-f]{8}\)\.bin) »/.exec(first)?.[1];
  assert.ok(name, first);
  assert.equal(second, saved(name)[1]);
  assert.equal(fs.readFileSync(path.join(downloads, name), 'utf8'), `fichier /meralt/dl/f.bin?cd=${encodeURIComponent('attachment; filename="f.bin"')}\n`);

  const content = (file) => fs.readFileSync(path.join(downloads, file));
  // Nothing else: no file of the engine's is left, not even of the broken transfer.
  assert.deepEqual(fs.readdirSync(downloads).sort(), [
    'Relevé 2024 (1).pdf',
    'Relevé 2024.pdf',
    'bilan.csv',
    ...numbered,
    name,
    'lent (1).pdf',
    'lent.pdf',
    'rapport (1).pdf',
    'rapport.pdf',
    `${'r'.repeat(242)}.pdf`,
    'telechargement-orva',
    'telechargement-orva (1)',
  ].sort());
  assert.equal(content('rapport.pdf').toString(), 'rapport de la semaine dernière\n');
  assert.equal(content('telechargement-orva').toString(), 'ancien export\n');
  assert.equal(content('telechargement-orva (1)').toString(), 'export\n');
  assert.equal(content('bilan.csv').toString(), 'a;b\n');
  for (const file of numbered) assert.equal(content(file).toString(), 'à garder\n', file);
  for (const file of ['rapport (1).pdf', 'Relevé 2024.pdf', 'Relevé 2024 (1).pdf', 'lent.pdf', 'lent (1).pdf'])
    assert.deepEqual(content(file), PDF_BYTES, file);
});

test('downloads: a file the user saves under the same name while the download runs is kept', async (t) => {
  const app = {};
  const { root, downloads, files } = downloadsFolder(t, app);
  const launched = await startPlatform('downloads-race', { root, files });
  app.current = launched.app;
  const { main } = launched;
  const win = await raisedWindow(app.current, main, 'Accueil Meralt');

  // The server sends the end of the file three seconds after its start.
  const address = `/meralt/dl/rapport?cd=${encodeURIComponent('attachment; filename="rapport.pdf"')}&slow=3000`;
  await main.evaluate('window.__alerts = []; true');
  await clickToRun(app.current, main, win, follow(address));
  await waitFor(() => main.evaluate('window.__alerts.length >= 1'), { what: 'the download to start' });
  assert.deepEqual(await main.evaluate('window.__alerts'), [started('rapport.pdf')]);
  // Meanwhile the user saves a report of their own under that name.
  fs.writeFileSync(path.join(downloads, 'rapport.pdf'), 'mon rapport\n');
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the download to end' });
  assert.deepEqual(await main.evaluate('window.__alerts'), [started('rapport.pdf'), saved('rapport (1).pdf')]);
  assert.equal(fs.readFileSync(path.join(downloads, 'rapport.pdf'), 'utf8'), 'mon rapport\n');
  assert.equal(fs.readFileSync(path.join(downloads, 'rapport (1).pdf'), 'utf8'), `fichier ${address}\nfin\n`);
  assert.deepEqual(fs.readdirSync(downloads).sort(), ['rapport (1).pdf', 'rapport.pdf']);
});

test('downloads a platform page starts by itself: one, then none for a while', async (t) => {
  const app = {};
  const { root, downloads, files } = downloadsFolder(t, app);
  const launched = await startPlatform('downloads-by-itself', { root, files });
  app.current = launched.app;
  const { main } = launched;
  const win = await raisedWindow(app.current, main, 'Accueil Meralt');

  // No click: the page's own script saves a file it made, then another at
  // once, then a link's file.
  await main.evaluate('window.__alerts = []; true');
  await main.evaluate(`${saveBlob('premier.txt', 'un\n')} true`);
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the first download' });
  await main.evaluate(`${saveBlob('second.txt', 'deux\n')} ${follow('/meralt/export/rapport.pdf')} true`);
  // Barrier: a download of the user's click comes after them, and lands.
  await clickToRun(app.current, main, win, saveBlob('clic.txt', 'trois\n'));
  await waitFor(() => main.evaluate('window.__alerts.length >= 4'), { what: 'the download of the click' });
  await sleep(700);
  assert.deepEqual(await main.evaluate('window.__alerts'), [
    started('premier.txt'),
    saved('premier.txt'),
    started('clic.txt'),
    saved('clic.txt'),
  ]);
  assert.deepEqual(fs.readdirSync(downloads).sort(), ['clic.txt', 'premier.txt']);
  assert.equal(fs.readFileSync(path.join(downloads, 'premier.txt'), 'utf8'), 'un\n');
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
