// Closing windows: the launcher only hides while "main" exists, closing
// "main" brings the launcher back, a pop-up keeps the program running after
// the launcher has closed for good, and the last window's close ends it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { startPlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';

test('windows close in turn; the program ends with its last window', async (t) => {
  const fx = await startPlatforms();
  t.after(() => fx.close());
  const [server] = fx.servers;
  const app = await startApp({
    name: 'close-order',
    files: settingsFiles([server.address]),
    trustCa: fx.ca,
  });
  t.after(() => app.stop());

  const visible = (name) => app.visibleWindows(name);
  const launcherShown = async () => (await visible('^ORVA Meralt$')).length === 1;
  const launcherTarget = async () => (await app.targets()).some((x) => x.url.startsWith('orva://localhost/'));

  const launcher = await app.launcher();
  const [launcherId] = await waitFor(() => visible('^ORVA Meralt$').then((l) => l.length && l), {
    what: 'the launcher window',
  });
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url.startsWith(`${server.origin}/meralt/?`), '"main"');
  await waitFor(async () => !(await launcherShown()), { what: 'the launcher to hide' });

  // The servers link of the platform page brings the launcher back beside "main".
  await main.evaluate('document.getElementById("orva-desktop-server").click()');
  await waitFor(launcherShown, { what: 'the launcher to show' });

  // Closing the launcher while "main" exists only hides it.
  await app.closeWindow(launcherId);
  await waitFor(async () => !(await launcherShown()), { what: 'the launcher to hide on close' });
  // A program that ended on that close would end within this time.
  await sleep(500);
  assert.ok(app.running, app.output());
  assert.ok(await launcherTarget(), 'the launcher window still exists');
  assert.equal(await launcher.evaluate('typeof window.refreshDesktopState'), 'function');

  // A pop-up of the platform.
  assert.equal(await main.evaluate('window.open("/meralt/controle/") === null'), true);
  await platformPage(app, (x) => x.url === `${server.origin}/meralt/controle/`, 'the pop-up');
  const [popupId] = await waitFor(() => visible('^Contrôle Meralt').then((l) => l.length && l), {
    what: 'the pop-up window',
  });

  // Closing "main" brings the hidden launcher back; the pop-up stays.
  const [mainId] = await waitFor(() => visible('^Accueil Meralt').then((l) => l.length && l), {
    what: 'the window of "main"',
  });
  await app.closeWindow(mainId);
  await waitFor(launcherShown, { what: 'the launcher to come back' });
  assert.deepEqual(await visible('^Contrôle Meralt'), [popupId]);

  // Without "main", closing the launcher closes it for good; the pop-up keeps
  // the program running.
  await app.closeWindow(launcherId);
  await waitFor(async () => !(await launcherTarget()), { what: 'the launcher to close' });
  // A program that ended on that close would end within this time.
  await sleep(500);
  assert.ok(app.running, app.output());

  // The last window's close ends the program.
  await app.closeWindow(popupId);
  const { code } = await app.waitExit(15000);
  assert.equal(code, 0);
});
