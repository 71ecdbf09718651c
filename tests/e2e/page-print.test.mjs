// A page's print requests as a hostile page would make them, and page titles
// that the print dialog turns into a file name.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from './lib/app.mjs';
import { startOnPage } from './lib/platform.mjs';
import { PRINT, gone, windowPicture, readText, redPixels, savedServers, useDialogServer } from './lib/dialogs.mjs';

const fx = useDialogServer();
const { srv } = fx;

const MAIN = '^Accueil Meralt — ORVA Meralt$';

async function launch(name) {
  const { app, main } = await startOnPage(name, srv, fx.ca, { wm: true });
  await app.focusedWindow(MAIN);
  return { app, main };
}

// The one print dialog on screen, once it holds the focus.
async function printDialog(app) {
  const [id] = await waitFor(() => app.visibleWindows(PRINT).then((l) => l.length === 1 && l), {
    what: 'the print dialog',
  });
  await waitFor(
    async () => {
      await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
      return (await app.xdotool(['getactivewindow'])).stdout.trim() === id;
    },
    { what: 'the focus on the print dialog' },
  );
  return id;
}

test('a print loop: after a cancel the page\'s print() is dropped until the user clicks in the page', async (t) => {
  const { app, main } = await launch('print-loop');
  t.after(() => app.stop());
  const saved = savedServers(app);
  await main.evaluate('window.prints = 0; setInterval(() => { window.prints++; print(); }, 200); true');

  let id = await printDialog(app);
  await app.xdotool(['key', 'Escape']);
  await gone(app, PRINT, id);
  // No dialog while the page asks fifteen times more (three seconds).
  const cancelled = await main.evaluate('window.prints');
  let shown = [];
  await waitFor(
    async () => {
      shown = [...shown, ...(await app.visibleWindows(PRINT))];
      return (await main.evaluate('window.prints')) - cancelled >= 15;
    },
    { what: 'fifteen more print() calls' },
  );
  assert.deepEqual(shown, []);
  assert.ok((await main.evaluate('window.prints')) - cancelled >= 10, 'the page kept asking');

  // A click in the page is a new gesture: its next print() is the user's.
  const [mainId] = await app.visibleWindows(MAIN);
  await app.xdotool(['mousemove', '--window', mainId, '500', '400', 'click', '1']);
  id = await printDialog(app);
  await app.xdotool(['key', 'Escape']);
  await gone(app, PRINT, id);
  assert.deepEqual(savedServers(app), saved);
});

test('page titles with markup, accents or great length become plain file names, and the question about an existing file is plain text', async (t) => {
  const { app, main } = await launch('print-titles');
  t.after(() => app.stop());
  const saved = savedServers(app);
  const rows = [
    { title: 'Relevé d’été 2024', file: 'Relevé d’été 2024.pdf' },
    { title: 'é'.repeat(150), file: `${'é'.repeat(100)}.pdf` },
    {
      title: '<font size=7 color=red>Relevé</font><img src=x>',
      file: '_font size=7 color=red_Relevé__font__img src=x_.pdf',
      existing: true,
    },
  ];
  for (const row of rows) {
    await t.test(row.title.slice(0, 40), async () => {
      await main.evaluate(`location.href = "/meralt/?t=" + encodeURIComponent(${JSON.stringify(row.title)}); true`);
      await waitFor(() => main.evaluate(`document.title === ${JSON.stringify(row.title)} && document.readyState === "complete"`), {
        what: 'the titled page',
      });
      const file = path.join(app.dirs.home, row.file);
      if (row.existing) fs.writeFileSync(file, 'ancien');
      await main.evaluate('print(); true');
      const id = await printDialog(app);
      await app.xdotool(['key', 'Return']);
      if (!row.existing) {
        await waitFor(() => fs.existsSync(file) && fs.readFileSync(file).subarray(0, 5).toString() === '%PDF-', {
          timeout: 30000,
          what: file,
        });
        await gone(app, PRINT, id);
        return;
      }
      // The dialog asks before it replaces the file.
      const [question] = await waitFor(
        () => app.visibleWindows(PRINT).then((l) => l.filter((x) => x !== id)).then((l) => l.length === 1 && l),
        { what: 'the question about the existing file' },
      );
      const picture = await windowPicture(app, question, 'print-existing-file');
      // The tags show as text (OCR reads an underscore as a space or nothing
      // at times).
      const seen = await readText(picture);
      assert.match(seen, /home\/[_ ]*font size=7 color=red[_ ]*Relevé[_ ]*font[_ ]*img src=x[_ ]*\.pdf existe\. Voulez-vous l.écraser/, seen);
      assert.ok((await redPixels(picture)) < 20, 'no red text');
      // No: the file stays as it was, and the dialog is cancelled.
      await app.xdotool(['windowactivate', '--sync', question]).catch(() => {});
      await app.xdotool(['key', 'Escape']);
      await gone(app, PRINT, question);
      await printDialog(app);
      await app.xdotool(['key', 'Escape']);
      await gone(app, PRINT, id);
      assert.equal(fs.readFileSync(file, 'utf8'), 'ancien');
    });
  }
  assert.deepEqual(savedServers(app), saved);
});
