// Printing and full screen from platform pages: window.print() opens the print
// dialog and the page reaches a PDF file with its text; an element goes full
// screen and the window comes back as it was on Escape, on the page's own exit
// and before "main" closes. The launcher answers neither.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, run, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, settingsFiles, openPlatform, platformPage, closeMain } from './lib/platform.mjs';
import { windowView, settledView } from './lib/window-state.mjs';

const fx = usePlatforms();
const [a] = fx.servers;

const MAIN = '^Accueil Meralt — ORVA Meralt$';
const POPUP = '^Contrôle Meralt — ORVA Meralt$';
const DIALOG = '^Imprimer$';

async function pdfText(file) {
  const r = await run('pdftotext', [file, '-']);
  assert.equal(r.code, 0, r.stderr);
  return r.stdout;
}

// The visible print dialogs.
async function dialogs(app) {
  const r = await app.xdotool(['search', '--onlyvisible', '--name', DIALOG]);
  return r.stdout.split('\n').filter(Boolean);
}

// Calls window.print() in the page; the call must come back at once, before
// the dialog is answered.
async function callPrint(cdp) {
  const returned = await cdp.evaluate('window.print(); "returned"', { timeout: 5000 });
  assert.equal(returned, 'returned');
}

// Waits for the one print dialog, focuses it and types into it as a user
// would (keys sent to a window directly can leave the toolkit's keyboard
// state behind them).
async function answerDialog(app, ...keys) {
  const [id] = await waitFor(async () => {
    const found = await dialogs(app);
    return found.length ? found : null;
  }, { what: 'the print dialog' });
  // Typed keys go to the window that holds the focus: wait until the window
  // manager has given it to the dialog.
  await waitFor(
    async () => {
      await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
      return (await app.xdotool(['getactivewindow'])).stdout.trim() === id;
    },
    { what: 'the focus on the print dialog' },
  );
  for (const k of keys) {
    if (k.type) await app.xdotool(['type', '--delay', '20', k.type]);
    else await app.xdotool(['key', '--clearmodifiers', k]);
    // The dialog shows no sign of having taken a key: each gets its time.
    await sleep(200);
  }
  // The file field's completion list may open late, once its folder has been
  // read, and take the first Return for itself: the user then presses it again.
  for (let tries = 0; keys.at(-1) === 'Return' && tries < 2; tries++) {
    const closed = await waitFor(async () => (await dialogs(app)).length === 0, { timeout: 4000 }).catch(() => false);
    if (closed) return;
    await app.xdotool(['key', '--clearmodifiers', 'Return']);
  }
  await waitFor(async () => (await dialogs(app)).length === 0, { what: 'the print dialog to close' });
}

test('printing from "main" and a pop-up through the print dialog, and nothing from the launcher', async (t) => {
  const app = await startApp({ name: 'print', files: settingsFiles([a.address]), trustCa: fx.ca, wm: true });
  t.after(() => app.stop());
  const launcher = await app.launcher();
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
  await waitFor(async () => (await app.windowsNamed(MAIN)).length === 1, { what: 'the title of "main"' });

  await t.test('the dialog proposes the page title as the file name and the PDF holds the page text', async () => {
    await callPrint(main);
    await answerDialog(app, 'Return');
    const file = path.join(app.dirs.home, 'Accueil Meralt.pdf');
    await waitFor(() => fs.existsSync(file) && fs.statSync(file).size > 0, { timeout: 30000, what: file });
    const text = await waitFor(async () => {
      const t = await pdfText(file).catch(() => '');
      return /Administration/.test(t) && t;
    }, { timeout: 30000, what: 'the page text in the PDF' });
    assert.match(text, /Accueil Meralt/);
    assert.match(text, /Alertes/);
  });

  await t.test('cancelling prints nothing; one dialog at a time; a later print in a pop-up goes to the chosen file', async () => {
    const before = fs.readdirSync(app.dirs.home).sort();
    await callPrint(main);
    await waitFor(async () => (await dialogs(app)).length === 1, { what: 'the print dialog' });
    // A second request while the dialog is open is dropped.
    await callPrint(main);
    // A second dialog would be on the screen by now.
    await sleep(1000);
    assert.equal((await dialogs(app)).length, 1);
    await answerDialog(app, 'Escape');
    // A file printed all the same would be there by now.
    await sleep(1000);
    assert.deepEqual(fs.readdirSync(app.dirs.home).sort(), before);

    assert.equal(await main.evaluate('window.open("/meralt/controle/")'), null);
    const popup = await platformPage(app, (x) => x.url === `${a.origin}/meralt/controle/`, 'the pop-up');
    await waitFor(async () => (await app.windowsNamed(POPUP)).length === 1, { what: 'the pop-up title' });
    const chosen = path.join(app.root, 'chosen.pdf');
    await callPrint(popup);
    // Alt+F reaches the output file field.
    await answerDialog(app, 'alt+f', 'ctrl+a', { type: chosen }, 'Return');
    const text = await waitFor(async () => {
      const t = fs.existsSync(chosen) ? await pdfText(chosen).catch(() => '') : '';
      return /Contrôle Meralt/.test(t) && t;
    }, { timeout: 30000, what: 'the pop-up text in the chosen PDF' });
    assert.match(text, /Administration/);
  });

  await t.test('the launcher opens no dialog and its full-screen request is refused at once', async () => {
    await callPrint(launcher);
    // A dialog would be on the screen by now.
    await sleep(1500);
    assert.deepEqual(await dialogs(app), []);
    const answer = await launcher.evaluate(
      'document.documentElement.requestFullscreen().then(() => "granted", (e) => e.name)',
      { timeout: 5000 },
    );
    assert.equal(answer, 'TypeError');
  });
});

const SCREEN = [1600, 1000];

for (const maximized of [false, true]) {
  test(`an element full screen in "main" ${maximized ? 'maximized' : 'of 1000 × 700'}, left by Escape, by the page and by closing`, async (t) => {
    const app = await startApp({
      name: `full-screen-${maximized ? 'max' : 'normal'}`,
      files: settingsFiles([a.address], { maximized }),
      trustCa: fx.ca,
      wm: true,
    });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    await openPlatform(app, launcher);
    const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
    await waitFor(async () => (await app.windowsNamed(MAIN)).length === 1, { what: 'the title of "main"' });
    const initial = await settledView(app, main, MAIN, maximized);

    const enter = async (what) => {
      assert.equal(
        await main.evaluate('document.documentElement.requestFullscreen().then(() => "granted", (e) => e.name)'),
        'granted',
      );
      // Only the page fills the screen: no menu bar.
      await waitFor(async () => {
        const v = await windowView(app, main, MAIN);
        return v.fullScreen && v.element === 'HTML' && v.size[0] === SCREEN[0] && v.size[1] === SCREEN[1];
      }, { what: `full screen before ${what}` });
    };
    const restored = (what) =>
      waitFor(async () => {
        const v = await windowView(app, main, MAIN);
        return !v.fullScreen && v.element === null && v.maximized === maximized &&
          v.size[0] === initial.size[0] && v.size[1] === initial.size[1];
      }, { what: `the window as it was after ${what}` });

    await enter('Escape');
    await app.key(MAIN, 'Escape');
    await restored('Escape');

    await enter('the page leaves');
    await main.evaluate('document.exitFullscreen()');
    await restored('the page left');

    // Closing in full screen stores the window's own state, not the screen.
    await enter('closing');
    const stored = await closeMain(app, MAIN);
    assert.deepEqual(
      { width: stored.width, height: stored.height, maximized: stored.maximized },
      { width: 1000, height: 700, maximized },
    );
  });
}
