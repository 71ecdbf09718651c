// The toolkit's and the web engine's own texts are French like the rest of
// the application: the engine's error pages, and the print dialog with its
// buttons.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { Cdp, startApp, waitFor, makeCerts, settingsFile, profile } from './lib/app.mjs';
import { startPlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';
import { dialogText } from './lib/dialogs.mjs';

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
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  return { address: `https://127.0.0.1:${srv.address().port}/`, close: () => new Promise((r) => srv.close(r)) };
}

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
});
