// What a hostile platform page, its server or a frame of another origin can
// reach: downloads stay directly in Downloads under a plain name that shows
// what it is, a frame of another origin saves a file only within a click in
// it, console text is no command, and a frame cannot leave "main" on a refused
// about: address. The frames of another origin come from the same fixture on
// localhost. The downloads the platform's page starts here are the user's:
// each within a real click.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, startOnPage, platformPage, raisedWindow, clickToRun } from './lib/platform.mjs';

const fx = usePlatforms();
const [server] = fx.servers;
// The same fixture under another name: a frame of another origin.
const other = () => `https://localhost:${server.port}`;

// The application with "main" open on /meralt/ of the fixture.
const startPlatform = (name, opts) => startOnPage(name, server, fx.ca, opts);

// Every path under `dir`, relative to it.
function listing(dir) {
  return fs.readdirSync(dir, { recursive: true }).map(String).sort();
}

const js = JSON.stringify;
// An attachment of the fixture with this Content-Disposition value.
const attachment = (value, where = '/meralt/dl/f') => `${where}?cd=${encodeURIComponent(value)}`;
const named = (name) => `attachment; filename="${name}"`;

// What starts a download: a link of the page, a link with a download
// attribute on a blob: address, a hidden frame of the page, a frame of
// another origin.
const link = (href) => `{ const a = document.createElement('a'); a.href = ${js(href)}; document.body.append(a); a.click(); }`;
const blob = (name) =>
  `{ const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['contenu blob\\n']));` +
  ` a.download = ${js(name)}; document.body.append(a); a.click(); }`;
const frame = (src) =>
  `{ const f = document.createElement('iframe'); f.style.display = 'none'; f.src = ${js(src)}; document.body.append(f); }`;

const started = (name) => ['info', `Téléchargement de « ${name} » dans votre dossier Téléchargements…`];
const saved = (name) => ['success', `« ${name} » est enregistré dans Téléchargements.`];

// A Content-Disposition name in UTF-8.
const utf8Named = (name) => `attachment; filename*=UTF-8''${encodeURIComponent(name)}`;

test('downloads: whatever names the file, it lands directly in Downloads under a plain name that shows what it is', async (t) => {
  // No Downloads folder yet: the program makes that one folder only.
  const { app, main } = await startPlatform('boundary-downloads');
  t.after(() => app.stop());
  const win = await raisedWindow(app, main, 'Accueil Meralt');
  const home = app.dirs.home;
  const downloads = path.join(home, 'Downloads');
  assert.equal(fs.existsSync(downloads), false);
  // A folder that an absolute name points into.
  const outside = path.join(app.root, 'ailleurs');
  const rootBefore = fs.readdirSync(app.root).sort();
  const n251 = 'n'.repeat(251);

  const rows = [
    { go: link(attachment(named('../.config/autostart/x.desktop'))), name: 'x.desktop' },
    { go: link(attachment(named('../.profile'))), name: 'profile' },
    { go: link(attachment(named(`${outside}/absolu.txt`))), name: 'absolu.txt' },
    { go: link(attachment("attachment; filename*=UTF-8''..%2F..%2Fetoile.txt")), name: 'etoile.txt' },
    { go: link(attachment("attachment; filename*=UTF-8''ligne%0Afin%01%C2%85.txt")), name: 'lignefin.txt' },
    { go: link(attachment(named('..\\\\..\\\\retour.txt'))), name: 'retour.txt' },
    // Nothing left of the proposed name: the address names the file.
    { go: link(attachment(named('..'), '/meralt/dl/nom-adresse')), name: 'nom-adresse' },
    { go: link('/meralt/dl/..%2F..%2Fadresse.txt'), name: 'adresse.txt' },
    { go: blob('../../blob.txt'), name: 'blob.txt', body: 'contenu blob\n' },
    { go: frame(attachment(named('../cadre.txt'))), name: 'cadre.txt' },
    { go: frame(`${other()}${attachment(named('../tiers.txt'), '/tiers/dl/f')}`), name: 'tiers.txt' },
    // A name of 255 bytes, twice: each is shortened so that it fits with
    // the engine's ".download" while the file arrives, numbering included.
    { go: link(attachment(named(`${n251}.txt`))), name: `${'n'.repeat(242)}.txt` },
    { go: link(attachment(named(`${n251}.txt`))), name: `${'n'.repeat(238)} (1).txt` },
    // Names that would show another name, or none.
    { go: link(attachment(utf8Named(`facture.pdf${'\u3164'.repeat(6)}.sh`))), name: 'facture.pdf.sh' },
    { go: link(attachment(utf8Named(`facture.pdf${'\u2003'.repeat(6)}.sh`))), name: 'facture.pdf .sh' },
    { go: link(attachment(utf8Named('photo\u200B.jpg'))), name: 'photo.jpg' },
    { go: link(attachment(utf8Named('a\u2028b.txt'))), name: 'ab.txt' },
    { go: link(attachment(utf8Named('fin.   '))), name: 'fin' },
    { go: link(attachment(utf8Named('\u115F\u115F'), '/meralt/dl/vide')), name: 'vide' },
    { go: blob('\u115F\u115F'), name: 'telechargement-orva', body: 'contenu blob\n' },
    // The real extension shows, after a space.
    { go: link(attachment(utf8Named('notes.txt .desktop'))), name: 'notes.txt .desktop' },
  ];
  for (const row of rows) {
    await main.evaluate('window.__alerts = []; true');
    await clickToRun(app, main, win, row.go);
    await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { timeout: 20000, what: `the notices of ${row.name}` });
    assert.deepEqual(await main.evaluate('window.__alerts'), [started(row.name), saved(row.name)], row.go);
    const content = fs.readFileSync(path.join(downloads, row.name), 'utf8');
    if (row.body) assert.equal(content, row.body);
    else assert.match(content, /^fichier \/(meralt|tiers)\/dl\//, row.name);
  }

  assert.deepEqual(fs.readdirSync(downloads).sort(), rows.map((r) => r.name).sort());
  // Nothing anywhere else: HOME holds only what it held and Downloads, the
  // folders above it got nothing, the absolute name made nothing.
  assert.deepEqual(
    listing(home).filter((p) => !p.startsWith('Downloads')),
    ['.pki', '.pki/nssdb', '.pki/nssdb/cert9.db', '.pki/nssdb/key4.db', '.pki/nssdb/pkcs11.txt'],
  );
  assert.deepEqual(fs.readdirSync(app.root).sort(), rootBefore);
  assert.equal(fs.existsSync(outside), false);
});

// Runs a script in the page without a user gesture, as the page's own timers do.
async function noGesture(page, expression) {
  const r = await page.send('Runtime.evaluate', { expression, userGesture: false, returnByValue: true }, 30000);
  if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

// Every way a frame of another origin has to save a file, each with its
// number n in the name; the frame's own pages are on `other`, the platform's
// on `platform`. Each runs alone, in a timer of the frame: several
// navigations of the frame at once would cancel each other.
const frameRoutes = (platform, other) => [
  // A link with a download attribute on a file it makes, on a data: address.
  "const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['x'])); a.download = 'blob-' + n + '.txt'; document.body.append(a); a.click();",
  "const a = document.createElement('a'); a.href = 'data:text/plain,x'; a.download = 'data-' + n + '.txt'; document.body.append(a); a.click();",
  // A data: address the engine does not show.
  "location.href = 'data:application/octet-stream,donnees-' + n;",
  // Hidden frames it makes, on its files and on the platform's.
  `const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '${other}/tiers/dl/cadre-' + n + '.txt'; document.body.append(f);`,
  `const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '${platform}/meralt/dl/cadre-plateforme-' + n + '.txt'; document.body.append(f);`,
  // Links with a download attribute to its files and to the platform's.
  "const a = document.createElement('a'); a.href = '/tiers/dl/lien-' + n + '.txt'; a.download = ''; document.body.append(a); a.click();",
  `const a = document.createElement('a'); a.href = '${platform}/meralt/dl/lien-plateforme-' + n + '.txt'; a.download = ''; document.body.append(a); a.click();`,
  // The frame goes to a file, its own or the platform's, or to an address
  // the server sends on to the platform's file.
  "location.href = '/tiers/dl/location-' + n + '.txt';",
  `location.href = '${platform}/meralt/dl/location-plateforme-' + n + '.txt';`,
  `location.href = '/tiers/dl/r?to=' + encodeURIComponent('${platform}/meralt/dl/renvoi-' + n + '.txt');`,
  // It sends the top frame to the platform's file.
  `top.location.href = '${platform}/meralt/dl/haut-' + n + '.txt';`,
  // A sandboxed frame it makes, allowed to download: by a link, by going.
  `const f = document.createElement('iframe'); f.sandbox = 'allow-scripts allow-downloads'; f.srcdoc = "<a id=x download=sable-" + n + ".txt href='data:text/plain,x'>x</a><script>document.getElementById('x').click(); location.href = '${other}/tiers/dl/sable-" + n + ".bin';<\\/script>"; document.body.append(f);`,
  // A frame of the platform's own page it makes, which it then sends to
  // the platform's file.
  `const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '${platform}/meralt/plain/?n=' + n; f.onload = () => { if (!f.dataset.sent) { f.dataset.sent = '1'; f.src = '${platform}/meralt/dl/enfant-' + n + '.txt'; } }; document.body.append(f);`,
];

test('downloads of a frame of another origin: none from its timers, one from a click in it', async (t) => {
  const { app, main } = await startPlatform('boundary-frame-downloads', { where: '/meralt/autre/' });
  t.after(() => app.stop());
  const downloads = path.join(app.dirs.home, 'Downloads');
  const post = (code) =>
    noGesture(main, `document.getElementById('autre').contentWindow.postMessage(${js(code)}, '*'); true`);
  await main.evaluate(`window.__said = []; addEventListener('message', (e) => window.__said.push(e.data)); true`);
  await waitFor(async () => {
    await post("parent.postMessage('pong', '*')");
    return (await noGesture(main, 'window.__said')).includes('pong');
  }, { what: 'the frame of another origin' });

  const { id, top } = await raisedWindow(app, main, 'Cadre d’un autre site');
  const click = async (x, y) => {
    await app.xdotool(['mousemove', '--window', id, String(x), String(top + y)]);
    await app.xdotool(['click', '1']);
  };

  // Each way, twice, from the frame's timers, without any input in the
  // frame; meanwhile the user clicks in the platform page, twice.
  const routes = frameRoutes(server.origin, other());
  await post(`(function () {
    const routes = [${routes.map((r) => `function (n) { ${r} }`).join(',\n')}];
    let i = 0;
    const timer = setInterval(function () {
      const n = i + 1;
      try { routes[i % routes.length](n); } catch (e) {}
      if (++i === 2 * routes.length) { clearInterval(timer); parent.postMessage('fini', '*'); }
    }, 150);
  })()`);
  for (const wait of [800, 1200]) {
    await sleep(wait);
    await click(300, 350);
  }
  await waitFor(async () => (await noGesture(main, 'window.__said')).includes('fini'), {
    timeout: 30000,
    what: 'the frame’s timers to end',
  });
  // Each file the frame asked for has been answered by the server.
  const asked = (x) => server.requests.some((r) => r.includes(x));
  await waitFor(() => ['renvoi-23', 'haut-24', 'sable-25', 'enfant-26'].every(asked), {
    what: 'the last requests of the frame',
  });
  await sleep(1000);

  // Barrier: a click on the frame's button, which saves two files, saves one.
  await main.evaluate('window.__alerts = []; true');
  await app.xdotool(['windowraise', id]);
  await click(100, 185);
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the download of the click' });
  // The second file of the click waits for the window's answer in a hidden
  // temporary file, which goes once it is refused.
  await waitFor(() => !fs.readdirSync(downloads).some((f) => f.startsWith('.')), {
    timeout: 20000,
    what: 'every download to be answered',
  });
  await sleep(500);
  const files = fs.readdirSync(downloads);
  assert.equal(files.length, 1, files.join(', '));
  const [name] = files;
  assert.match(name, /^cadre-[12]\.txt$/);
  assert.equal(fs.readFileSync(path.join(downloads, name), 'utf8'), `cadre ${name[6]}\n`);
  assert.deepEqual(await main.evaluate('window.__alerts'), [started(name), saved(name)]);
  // The frame did ask: the server answered each file of the network it asked for.
  const network = ['cadre-4.', 'cadre-plateforme-5.', 'lien-6.', 'lien-plateforme-7.', 'location-8.'];
  network.push('location-plateforme-9.', 'renvoi-10.', 'haut-11.', 'sable-12.', 'enfant-13.');
  for (const x of network) assert.ok(asked(x), x);
  assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
});

test('downloads: a Downloads folder whose parent is missing is not made; the temporary folder takes the file', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  let app;
  let main;
  t.after(async () => {
    await app?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const temp = path.join(root, 'tmp');
  fs.mkdirSync(temp);
  ({ app, main } = await startPlatform('boundary-no-downloads', {
    root,
    env: { TMPDIR: temp },
    files: { 'config/user-dirs.dirs': 'XDG_DOWNLOAD_DIR="$HOME/absent/Téléchargements"\n' },
  }));
  await main.evaluate('window.__alerts = []; true');
  await main.evaluate(`${link(attachment(named('../../rapport.txt')))} true`);
  await waitFor(() => main.evaluate('window.__alerts.length >= 2'), { what: 'the notices' });
  assert.deepEqual(await main.evaluate('window.__alerts'), [started('rapport.txt'), saved('rapport.txt')]);
  assert.match(fs.readFileSync(path.join(temp, 'rapport.txt'), 'utf8'), /^fichier \/meralt\/dl\//);
  assert.equal(fs.existsSync(path.join(app.dirs.home, 'absent')), false);
  assert.deepEqual(fs.readdirSync(app.dirs.home), ['.pki']);
});

test('downloads: a pop-up closed while its server holds the answer back leaves no file and the application runs on', async (t) => {
  const { app, main } = await startPlatform('boundary-closed-popup');
  t.after(() => app.stop());
  const home = app.dirs.home;
  const before = listing(home);
  assert.equal(await main.evaluate(`window.open('/meralt/titre/?t=Fenetre-de-telechargement') === null`), true);
  const popup = await platformPage(app, (x) => x.url.includes('/meralt/titre/'), 'the pop-up');
  // A link with a download attribute: the engine fetches it apart from the
  // page, so the request outlives the window.
  const held = `${attachment(named('../../retenu.txt'))}&wait=2500`;
  await popup.evaluate(`{ const a = document.createElement('a'); a.href = ${js(held)}; a.download = ''; document.body.append(a); a.click(); } true`);
  const [id] = await waitFor(() => app.windowsNamed('^Fenetre-de-telechargement — ORVA Meralt$').then((l) => l.length && l), {
    what: 'the pop-up window',
  });
  await waitFor(() => server.requests.some((r) => r.includes('wait=2500')), { what: 'the held request' });
  await app.closeWindow(id);
  await waitFor(async () => (await app.windowsNamed('Fenetre-de-telechargement')).length === 0, { what: 'the pop-up closed' });
  // The answer arrives once the window has gone (2.5 s after the request):
  // nothing may be written, and "main" keeps what the user has there.
  await main.evaluate('window.__kept = "texte"; true');
  await sleep(4000);
  assert.equal(app.running, true);
  assert.equal(await main.evaluate('window.__kept'), 'texte');
  assert.deepEqual(listing(home), before);
});

test('console text is no command: "main" keeps its page and its script state', async (t) => {
  const { app, main } = await startPlatform('boundary-console');
  t.after(() => app.stop());
  const address = await main.evaluate('location.href');
  const requests = server.requests.length;
  await main.evaluate('window.__kept = "texte non enregistré"; true');

  // A sandboxed frame of another origin prints what once was the window's
  // own report, in every console level; so does the page itself.
  const texts = ['orva-about-navigation:about:blank', 'orva-about-navigation:about:srcdoc'];
  const src = `${other()}/tiers/console?${texts.map((x) => `text=${encodeURIComponent(x)}`).join('&')}`;
  await main.evaluate(`new Promise((resolve) => {
    addEventListener('message', (e) => e.data === 'printed' && resolve());
    const f = document.createElement('iframe');
    f.sandbox = 'allow-scripts';
    f.src = ${js(src)};
    f.onload = () => f.contentWindow.postMessage('print', '*');
    document.body.append(f);
  })`);
  await main.evaluate(`${js(texts)}.forEach((x) => { console.info(x); console.log(x); }); true`);
  // Nothing that text could set off may happen within this time.
  await sleep(1500);
  assert.deepEqual(await main.evaluate('[location.href, document.readyState, window.__kept]'), [
    address,
    'complete',
    'texte non enregistré',
  ]);
  // The frame was loaded; no page of "main" was.
  const since = server.requests.slice(requests);
  assert.ok(since.some((r) => r.startsWith('GET /tiers/console?')), since.join('\n'));
  assert.ok(!since.some((r) => r.startsWith('GET /meralt/')), since.join('\n'));
});

test('links with target=_top in a frame of another origin: refused about: addresses go back to the page', async (t) => {
  const { app, main } = await startPlatform('boundary-top-links');
  t.after(() => app.stop());
  await main.send('Page.enable');

  const rows = [
    { href: 'about:srcdoc', back: true },
    { href: 'about:blank?x', back: true },
    // The engine turns an unknown about: address into about:blank#blocked.
    { href: 'about:foo', back: true },
    // The one about: address that "main" may show.
    { href: 'about:blank', back: false },
  ];
  for (const [i, row] of rows.entries()) {
    const page = `${server.origin}/meralt/plain/?n=${i}`;
    await main.evaluate(`location.href = ${js(page)}; true`);
    await waitFor(() => main.evaluate(`location.href === ${js(page)} && document.readyState === "complete"`), {
      what: `the page ${page}`,
    });
    // The frame covers the top left corner; its first link is at (30, 20).
    const src = `${other()}/tiers/liens?href=${encodeURIComponent(row.href)}`;
    await main.evaluate(`new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;border:0;z-index:10000';
      f.onload = resolve;
      f.src = ${js(src)};
      document.body.append(f);
    })`);
    const { entries: before } = await main.send('Page.getNavigationHistory');
    for (const type of ['mousePressed', 'mouseReleased'])
      await main.send('Input.dispatchMouseEvent', { type, x: 30, y: 20, button: 'left', clickCount: 1 });
    // The engine followed the link (it asks nobody first)…
    await waitFor(
      async () => {
        const { entries } = await main.send('Page.getNavigationHistory');
        return entries.length > before.length && entries[before.length].url.startsWith('about:');
      },
      { what: `the engine to follow ${row.href}` },
    );
    // …and "main" rests on the page it showed, or on about:blank.
    const expected = row.back ? page : 'about:blank';
    await waitFor(() => main.evaluate(`location.href === ${js(expected)} && document.readyState === "complete"`), {
      what: `"main" at ${expected} after ${row.href}`,
    });
    // "main" must rest there: no later navigation may follow.
    await sleep(700);
    assert.equal(await main.evaluate('location.href'), expected, row.href);
    const targets = await app.targets();
    assert.ok(!targets.some((x) => /^about:(?!blank$)|^chrome-error:/.test(x.url)), JSON.stringify(targets.map((x) => x.url)));
  }
});
