// The unread count of page titles on the application's entry in docks and
// task managers: the launcher-entry signal on a private session bus, and the
// desktop entry it names, with the icon and the window class that let a dock
// put the windows and the count under it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor, run, ROOT, IDENTIFIER } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';
import { watchLauncherEntry } from './lib/bus.mjs';

const fx = usePlatforms();
const [server] = fx.servers;

test('page titles set the count on the desktop entry that groups the windows', async (t) => {
  const { app, main } = await startOnPage('badge', server, fx.ca, { dbus: true });
  t.after(() => app.stop());
  const watch = watchLauncherEntry(app.dbus.address);
  t.after(() => watch.stop());
  await watch.ready();

  const entry = `application://${IDENTIFIER}.desktop`;
  for (const title of ['(3) Boîte de réception', '(5) Boîte de réception', 'Boîte de réception']) {
    await main.evaluate(`document.title = ${JSON.stringify(title)}`);
    await waitFor(() => app.windowsNamed(`^${title.replace(/[()]/g, '\\$&')} — ORVA Meralt$`).then((w) => w.length), {
      what: `the window title for ${title}`,
    });
  }
  const wanted = [
    { app: entry, count: '3', visible: 'true' },
    { app: entry, count: '5', visible: 'true' },
    { app: entry, count: '0', visible: 'false' },
  ];
  await waitFor(() => watch.updates().length >= 3, { what: 'three launcher-entry updates' });
  const updates = watch.updates();
  const first = updates.findIndex((u) => u.count === '3');
  assert.deepEqual(updates.slice(first), wanted, JSON.stringify(updates));

  // The entry the signal names: the link scheme's entry, kept out of menus,
  // with the built-in icon installed in the user's icon theme and the class
  // that the windows carry.
  const desktopFile = path.join(app.dirs.data, 'applications', `${IDENTIFIER}.desktop`);
  const keys = Object.fromEntries(
    fs
      .readFileSync(desktopFile, 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
  assert.equal(keys.NoDisplay, 'true');
  assert.equal(keys.MimeType, 'x-scheme-handler/orva-meralt;');
  assert.equal(keys.Icon, IDENTIFIER);
  const icon = path.join(app.dirs.data, 'icons', 'hicolor', '256x256', 'apps', `${IDENTIFIER}.png`);
  assert.deepEqual(fs.readFileSync(icon), fs.readFileSync(path.join(ROOT, 'src', 'assets', 'app-icon.png')));
  for (const name of ['^Boîte de réception — ORVA Meralt$', '^ORVA Meralt$']) {
    const [id] = await app.windowsNamed(name);
    assert.ok(id, name);
    const r = await run('xprop', ['-id', id, 'WM_CLASS'], { env: { ...process.env, DISPLAY: app.xvfb.display } });
    const classes = [...r.stdout.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    assert.equal(classes[1], keys.StartupWMClass, r.stdout);
  }
});
