// A page's script dialogs (alert, confirm, prompt, the leave-page question)
// as the user meets them, and the way out of every dialog, prompt or file
// chooser: the window's close button and the application's Exit.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { settingsFiles, platformPage, startOnPage } from './lib/platform.mjs';
import { MESSAGE, LEAVE, SIGN_IN_PROMPT, PERMISSION, PRINT, CHOOSER, dialogText, gone, answer, savedServers, useDialogServer } from './lib/dialogs.mjs';

const fx = useDialogServer();
const { srv } = fx;

const HOME = () => `${srv.origin}/meralt/?orva_app=meralt`;
const MAIN = '^Accueil Meralt — ORVA Meralt$';

async function launch(name) {
  const { app, main } = await startOnPage(name, srv, fx.ca, { wm: true });
  await app.focusedWindow(MAIN);
  return { app, main };
}

// Runs the script in the page once the current call has returned, so that a
// dialog it opens does not hold the call.
const soon = (cdp, script) => cdp.evaluate(`setTimeout(() => { ${script} }, 0); true`);

test('an alert loop: from the second dialog the page\'s dialogs can be stopped, until the page navigates', async (t) => {
  const { app, main } = await launch('dialogs-alert-loop');
  t.after(() => app.stop());
  const saved = savedServers(app);

  await soon(main, 'window.calls = 0; for (let i = 1; i <= 40; i++) { alert("Alerte " + i); window.calls = i; }');
  let id = await app.focusedWindow(MESSAGE);
  const first = await dialogText(app, id, 'dialogs-alert-1');
  assert.match(first, new RegExp(`« 127\\.0\\.0\\.1:${srv.port} » indique`), first);
  assert.match(first, /Alerte 1\b/, first);
  assert.doesNotMatch(first, /Empêcher/, first);
  await app.xdotool(['key', 'Return']);
  await gone(app, MESSAGE, id);

  id = await app.focusedWindow(MESSAGE);
  const second = await dialogText(app, id, 'dialogs-alert-2');
  assert.match(second, /Alerte 2\b/, second);
  assert.match(second, /Empêcher cette page d'ouvrir d'autres boîtes de dialogue/, second);
  // The box sits just before the button.
  await app.xdotool(['key', 'shift+Tab', 'space', 'Return']);
  await gone(app, MESSAGE, id);
  await waitFor(() => main.evaluate('window.calls === 40'), { what: 'the rest of the loop' });
  assert.deepEqual(await main.evaluate('[confirm("Encore ?"), prompt("Encore ?", "oui")]', { timeout: 5000 }), [false, null]);
  assert.deepEqual(await app.visibleWindows(MESSAGE), []);

  // A new page of the window may show dialogs again.
  await main.evaluate('location.href = "/meralt/suite/"; true');
  await waitFor(() => main.evaluate('location.pathname === "/meralt/suite/" && document.readyState === "complete"'));
  await soon(main, 'alert("Après la navigation")');
  await answer(app, MESSAGE, 'Escape');
  assert.deepEqual(savedServers(app), saved);
});

test('a frame of another origin gets no dialog; the page\'s own prompt and leave-page question are the user\'s', async (t) => {
  const { app, main } = await launch('dialogs-origins');
  t.after(() => app.stop());

  await t.test('alert, confirm and prompt of a frame of another origin return at once, with nothing shown', async () => {
    const outcome = await main.evaluate(
      `new Promise((resolve) => {
        addEventListener('message', (e) => resolve(e.data));
        const f = document.createElement('iframe');
        f.src = ${JSON.stringify(`${srv.other}/cadre/dialogues`)};
        f.onload = () => f.contentWindow.postMessage('go', '*');
        document.body.appendChild(f);
      })`,
      { timeout: 10000 },
    );
    assert.deepEqual(outcome, { alert: 'returned', confirm: false, prompt: null });
    assert.deepEqual(await app.visibleWindows(MESSAGE), []);
  });

  await t.test('the page\'s prompt names its site, shows its message as text and gives back what was typed', async () => {
    await main.evaluate(`document.body.insertAdjacentHTML('beforeend', '<input id="champ">');
      document.getElementById('champ').focus(); true`);
    await soon(main, 'window.typed = prompt("Votre code <b>ORVA</b> ?", "défaut")');
    const id = await app.focusedWindow(MESSAGE);
    const seen = await dialogText(app, id, 'dialogs-prompt');
    assert.match(seen, new RegExp(`« 127\\.0\\.0\\.1:${srv.port} » indique`), seen);
    assert.match(seen, /Votre code <b>ORVA<\/b> \?/, seen);
    await app.xdotool(['key', 'ctrl+a']);
    await app.xdotool(['type', '--delay', '20', 'code 42']);
    await app.xdotool(['key', 'Return']);
    await gone(app, MESSAGE, id);
    assert.equal(await main.evaluate('window.typed'), 'code 42');
    // The keys go to the page again, where they went before.
    await app.focusedWindow(MAIN);
    await app.xdotool(['type', '--delay', '20', 'suite']);
    await waitFor(() => main.evaluate('document.getElementById("champ").value === "suite"'), {
      what: 'the typed text in the page',
    });
  });

  await t.test('the leave-page question in French: "Annuler" stays, "Quitter" goes', async () => {
    await main.evaluate(`addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });
      window.stayed = true; true`);
    await soon(main, 'location.href = "/meralt/suite/"');
    const id = await app.focusedWindow(LEAVE);
    const seen = await dialogText(app, id, 'dialogs-leave');
    assert.match(seen, /Les modifications que vous avez apportées ne seront peut-être pas enregistrées/, seen);
    await app.xdotool(['key', 'Escape']);
    await gone(app, LEAVE, id);
    // A navigation that went through would have left the page by now.
    await sleep(500);
    assert.equal(await main.evaluate('window.stayed && location.pathname'), '/meralt/');
    await soon(main, 'location.href = "/meralt/suite/"');
    await answer(app, LEAVE, 'Return');
    await waitFor(() => main.evaluate('location.pathname === "/meralt/suite/"'), { what: 'the next page' });
  });
});

test('the close button ends every dialog and prompt with its window; Exit ends the application', async (t) => {
  const app = await startApp({
    name: 'dialogs-close',
    files: settingsFiles([srv.address]),
    trustCa: fx.ca,
    wm: true,
  });
  t.after(() => app.stop());
  const launcher = await app.launcher();
  const saved = savedServers(app);
  const launcherShown = async () => (await app.visibleWindows('^ORVA Meralt$')).length === 1;

  // "main" on its start page, opened from the launcher.
  const openMain = async () => {
    const opened = await launcher.invoke('open_platform', {});
    assert.ok(opened.ok, JSON.stringify(opened));
    const main = await platformPage(app, (x) => x.url === HOME(), '"main"');
    await app.focusedWindow(MAIN);
    return main;
  };

  const rows = [
    { what: 'an alert', dialog: MESSAGE, raise: 'alert("Fermez la fenêtre")' },
    { what: 'a prompt in a pop-up', popup: true, dialog: MESSAGE, raise: 'prompt("Votre nom ?")' },
    { what: 'a sign-in prompt', dialog: SIGN_IN_PROMPT, raise: 'location.href = "/meralt/auth/compte"' },
    { what: 'a permission prompt', dialog: PERMISSION, raise: 'Notification.requestPermission()' },
    { what: 'the print dialog of a pop-up', popup: true, dialog: PRINT, raise: 'print()' },
    {
      what: 'the file chooser',
      dialog: CHOOSER,
      raise: 'const f = document.createElement("input"); f.type = "file"; document.body.append(f); f.click()',
    },
  ];
  for (const row of rows) {
    await t.test(row.what, async () => {
      let page = await openMain();
      let title = MAIN;
      if (row.popup) {
        await page.evaluate('window.open("/meralt/?t=Fen%C3%AAtre"); true');
        page = await platformPage(app, (x) => x.url === `${srv.origin}/meralt/?t=Fen%C3%AAtre`, 'the pop-up');
        title = '^Fenêtre — ORVA Meralt$';
      }
      const [windowId] = await waitFor(() => app.visibleWindows(title).then((l) => l.length === 1 && l), {
        what: title,
      });
      await soon(page, row.raise);
      const dialogId = await app.focusedWindow(row.dialog);
      await app.closeWindow(windowId);
      await waitFor(async () => !(await app.visibleWindows(title)).length, { what: `${title} to close` });
      await gone(app, row.dialog, dialogId);
      assert.ok(app.running, app.output());
      if (row.popup) {
        // The pop-up went alone; "main" is closed for the next row.
        const [mainId] = await app.visibleWindows(MAIN);
        await app.closeWindow(mainId);
      }
      await waitFor(launcherShown, { what: 'the launcher' });
      assert.deepEqual(savedServers(app), saved);
    });
  }

  await t.test('Exit from the menu while an alert is open', async () => {
    const main = await openMain();
    await soon(main, 'alert("Quittez")');
    await app.focusedWindow(MESSAGE);
    const [mainId] = await app.visibleWindows(MAIN);
    // The application menu is the first of the menu bar; "&Exit" is its E.
    await app.openMenuBar(mainId);
    await app.xdotool(['key', 'e']);
    const { code } = await app.waitExit(15000);
    assert.equal(code, 0);
    assert.deepEqual(savedServers(app), saved);
  });
});

test('the last window closing while its page shows a dialog ends the application', async (t) => {
  const { app, main } = await launch('dialogs-last-window');
  t.after(() => app.stop());
  const POPUP = '^Dernière — ORVA Meralt$';
  await main.evaluate('window.open("/meralt/?t=Derni%C3%A8re"); true');
  const popup = await platformPage(app, (x) => x.url === `${srv.origin}/meralt/?t=Derni%C3%A8re`, 'the pop-up');
  const [popupId] = await waitFor(() => app.visibleWindows(POPUP).then((l) => l.length === 1 && l), { what: POPUP });
  // "main" closes, then the launcher it brought back: the pop-up is the last window.
  const [mainId] = await app.visibleWindows(MAIN);
  await app.closeWindow(mainId);
  const [launcherId] = await waitFor(() => app.visibleWindows('^ORVA Meralt$').then((l) => l.length === 1 && l), {
    what: 'the launcher',
  });
  await app.closeWindow(launcherId);
  await waitFor(async () => !(await app.targets()).some((x) => x.url.startsWith('orva://localhost/')), {
    what: 'the launcher to close',
  });
  await soon(popup, 'confirm("Fermer la dernière fenêtre ?")');
  await app.focusedWindow(MESSAGE);
  await app.closeWindow(popupId);
  const { code } = await app.waitExit(15000);
  assert.equal(code, 0);
});
