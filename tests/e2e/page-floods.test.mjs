// Pages that flood what the application reads of them: a title changed as
// fast as a script can. The window still ends on the page's last title and
// count, and the desktop gets a few updates a second.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';
import { watchLauncherEntry } from './lib/bus.mjs';

const fx = usePlatforms();
const [server] = fx.servers;

test('a title flood: the window ends on the last title and its count, after a few updates a second', async (t) => {
  const { app, main } = await startOnPage('floods-titles', server, fx.ca, { dbus: true });
  t.after(() => app.stop());
  const watch = watchLauncherEntry(app.dbus.address);
  t.after(() => watch.stop());
  await watch.ready();

  // 200 titles per timer tick for 1.5 s, the count changing with each, then
  // a last title that stays.
  const started = Date.now();
  const titles = await main.evaluate(
    `new Promise((resolve) => {
      let n = 0;
      const end = Date.now() + 1500;
      const id = setInterval(() => {
        for (let i = 0; i < 200; i++) document.title = '(' + ((++n % 40) + 4) + ') Flot';
        if (Date.now() > end) { clearInterval(id); document.title = '(3) Fin du flot'; resolve(n); }
      }, 0);
    })`,
    { timeout: 60000 },
  );
  await waitFor(async () => (await app.windowsNamed('^\\(3\\) Fin du flot — ORVA Meralt$')).length === 1, {
    timeout: 60000,
    interval: 20,
    what: 'the last title on the window',
  });
  const seconds = (Date.now() - started) / 1000;
  // The count that stays is on the desktop entry, last.
  await waitFor(() => watch.updates().at(-1)?.count === '3', { what: 'the last count on the desktop entry' });
  // The title was read at most ten times a second, not once per change.
  const updates = watch.updates().length;
  assert.ok(updates <= seconds * 10 + 3, `${updates} count updates for ${titles} titles in ${seconds} s`);
  assert.ok(app.running, app.output());
});
