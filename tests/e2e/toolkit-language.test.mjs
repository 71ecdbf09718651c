// The toolkit's and the web engine's own texts are French like the rest of
// the application: the engine's error pages, the print dialog with its
// buttons, and the engine's context menu on a page, a link, an image, a
// video and a text field.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { Cdp, startApp, waitFor, makeCerts, settingsFile, profile, run, imageText } from './lib/app.mjs';
import { startPlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';
import { dialogText, windowPicture } from './lib/dialogs.mjs';
import { listenOnLoopback } from '../fixtures/listen.mjs';

let certs;
let fx;

before(async () => {
  certs = await makeCerts();
  fx = await startPlatforms();
});

after(async () => {
  await fx?.close();
  if (certs) fs.rmSync(certs, { recursive: true, force: true });
});

// A server whose start page answers 500 with no body and whose check page
// closes the connection without an answer.
async function brokenServer() {
  const srv = https.createServer(
    { cert: fs.readFileSync(path.join(certs, 'leaf.crt')), key: fs.readFileSync(path.join(certs, 'leaf.key')) },
    (req, res) => {
      if (req.url.startsWith('/meralt/controle/')) return req.socket.destroy();
      res.writeHead(500);
      res.end();
    },
  );
  const { port, close } = await listenOnLoopback(srv);
  return { address: `https://127.0.0.1:${port}/`, close };
}

// A page of the platform made of what the engine's context menu tells apart:
// a link, an image, a video (its source plays nothing), a text field and the
// page's blank space (their places in the page, from its top left corner).
const MENU_PAGE = `
  <a id="lien" href="/meralt/plain/" style="position:absolute; left:20px; top:20px; font-size:28px">Un lien</a>
  <img id="image" alt="" style="position:absolute; left:20px; top:100px; width:120px; height:80px"
    src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==">
  <input id="champ" value="du texte" style="position:absolute; left:20px; top:220px; width:300px; font-size:20px">
  <video controls src="/meralt/plain/" style="position:absolute; left:400px; top:20px; width:200px; height:120px"></video>`;
const SPOTS = { link: [60, 40], image: [80, 140], field: [150, 235], media: [500, 60], page: [600, 400] };

// The text of a menu's picture as OCR reads it, on one line. Its greyed items
// (nothing to undo, no selection to copy) are made as black as the others, so
// that every item the menu draws is read.
async function menuText(file) {
  const black = file.replace(/\.png$/, '-read.png');
  const made = await run('convert', [file, '-resize', '300%', '-colorspace', 'Gray', '-threshold', '90%', black], {
    timeout: 30000,
  });
  if (made.code !== 0) throw new Error(`convert failed: ${made.stderr}`);
  const text = await imageText(black);
  fs.rmSync(black, { force: true });
  return text.replace(/[’‘]/g, "'").replace(/\s+/g, ' ').trim();
}

// Words of the engine's own menu items in English (OCR reads them well):
// none may be left in any menu.
const ENGLISH =
  /\b(Back|Forward|Reload|Save|Open|Copy|Cut|Paste|Undo|Redo|Select|Inspect|View|link|address|new tab|window|controls|Loop)\b/i;

describe('French texts of the toolkit and the engine', { concurrency: true }, () => {
  test('the engine\'s error pages', async (t) => {
    const server = await brokenServer();
    t.after(() => server.close());
    const app = await startApp({
      name: 'language-error-pages',
      files: settingsFile({ servers: [profile(server.address, 'En panne')] }),
      trustCa: path.join(certs, 'ca.crt'),
    });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    assert.equal((await launcher.invoke('open_platform', {})).ok, true);
    const target = await app.target((x) => x.url.startsWith(server.address));
    const main = await Cdp.connect(target.webSocketDebuggerUrl);
    t.after(() => main.close());
    const shown = (what, pred) =>
      waitFor(async () => {
        // The engine builds its error page by script: its text is whole once loaded.
        const page = await main.evaluate(
          '({ lang: document.documentElement.lang, text: document.body.innerText, loaded: document.readyState === "complete" })',
        );
        return page.loaded && pred(page.text) && page;
      }, { what });

    const error500 = await shown('the page of the 500 answer', (text) => /HTTP ERROR 500/.test(text));
    assert.equal(error500.lang, 'fr');
    assert.match(error500.text, /^Cette page ne fonctionne pas\n/);
    assert.match(error500.text, /\nActualiser\n/);
    await main.screenshot('language-error-500');

    assert.equal((await launcher.invoke('open_platform', { target: 'check' })).ok, true);
    const empty = await shown('the page of the closed connection', (text) => /ERR_EMPTY_RESPONSE/.test(text));
    assert.equal(empty.lang, 'fr');
    assert.match(empty.text, /^Cette page ne fonctionne pas\n/);
    assert.match(empty.text, /n'a envoyé aucune donnée/);
  });

  test('the print dialog and its buttons', async (t) => {
    const [a] = fx.servers;
    const app = await startApp({ name: 'language-print', files: settingsFiles([a.address]), trustCa: fx.ca, wm: true });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    await openPlatform(app, launcher);
    const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
    assert.equal(await main.evaluate('window.print(); "returned"', { timeout: 5000 }), 'returned');
    const [dialog] = await waitFor(() => app.visibleWindows('^Imprimer$').then((l) => l.length === 1 && l), {
      what: 'the print dialog, titled in French',
    });
    // Its buttons as the user reads them, once the dialog has drawn them (OCR
    // may misread a letter now and then: each label is looked for by a part
    // of it that it reads well).
    const labels = ['Imprimante', 'Propriétés', 'de sortie', 'Annuler'];
    let read = '';
    await waitFor(
      async () => {
        read = await dialogText(app, dialog, 'language-print-dialog');
        return labels.every((words) => read.includes(words));
      },
      { timeout: 30000, interval: 200, what: 'the dialog to show its labels' },
    ).catch(() => {});
    for (const words of labels) assert.ok(read.includes(words), `${words} in:\n${read}`);
    assert.doesNotMatch(read, /Printer|Properties|Output file|Cancel/);
    await app.focusedWindow('^Imprimer$');
    await app.xdotool(['key', '--clearmodifiers', 'Escape']);
    await waitFor(async () => (await app.visibleWindows('^Imprimer$')).length === 0, { what: 'the dialog to close' });
  });

  test('the engine\'s context menu on a page, a link, an image, a video and a text field', async (t) => {
    const [a] = fx.servers;
    const app = await startApp({ name: 'language-context-menu', files: settingsFiles([a.address]), trustCa: fx.ca });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    await openPlatform(app, launcher);
    const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
    await main.evaluate(`document.body.innerHTML = ${JSON.stringify(MENU_PAGE)}; document.body.style.margin = '0'; true`);
    await waitFor(() => main.evaluate('document.getElementById("image").naturalWidth === 1'), { what: 'the image' });
    const [id] = await waitFor(() => app.visibleWindows(' — ORVA Meralt$').then((l) => l.length === 1 && l), {
      what: 'the platform window',
    });
    await app.xdotool(['windowraise', id]);
    // The page sits at the bottom of the window, under the menu bar.
    const height = Number(/Geometry: \d+x(\d+)/.exec((await app.xdotool(['getwindowgeometry', id])).stdout)[1]);
    const top = height - (await main.evaluate('innerHeight'));

    // Right-clicks the spot and reads the menu the engine shows there, then
    // closes it with Escape.
    const menuAt = async (spot) => {
      const [x, y] = SPOTS[spot];
      const before = new Set(await app.visibleWindows());
      await app.xdotool(['mousemove', '--window', id, String(x), String(top + y), 'click', '3']);
      const [menu] = await waitFor(
        async () => {
          const added = (await app.visibleWindows()).filter((w) => !before.has(w));
          return added.length === 1 && added;
        },
        { what: `the context menu of the ${spot}` },
      );
      let read = '';
      // The menu may be on the screen before it has drawn its items.
      await waitFor(
        async () => {
          read = await menuText(await windowPicture(app, menu, `language-menu-${spot}`));
          return read.length > 10;
        },
        { timeout: 30000, interval: 200, what: `the items of the ${spot}'s menu` },
      );
      await app.xdotool(['key', 'Escape']);
      await waitFor(async () => !(await app.visibleWindows()).includes(menu), { what: 'the menu to close' });
      return read;
    };

    // Each item is looked for by a part of it that OCR reads well (it may
    // take a capital for a small letter).
    const expected = {
      page: ['Page précédente', 'Page suivante', 'Recharger la page', 'Enregistrer la page', 'code source',
        'Inspecter'],
      link: ['nouvel onglet', 'nouvelle fenêtre', 'Enregistrer le lien', 'adresse du lien'],
      image: ["Enregistrer l'image", "Copier l'image", "adresse de l'image"],
      media: ['Lire en boucle', 'Enregistrer le média', 'adresse du média'],
      field: ['Annuler', 'Rétablir', 'Couper', 'Copier', 'Coller', 'sans mise en forme', 'Tout sélectionner'],
    };
    for (const [spot, words] of Object.entries(expected)) {
      const read = await menuAt(spot);
      const lower = read.toLowerCase();
      for (const w of words) assert.ok(lower.includes(w.toLowerCase()), `${w} in the ${spot}'s menu:\n${read}`);
      assert.doesNotMatch(read, ENGLISH, `the ${spot}'s menu`);
    }
  });
});
