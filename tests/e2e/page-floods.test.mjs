// Pages and frames that flood what the application reads of them: a title
// changed as fast as a script can, console text printed raw or huge. The
// window still ends on the page's last title and count, the desktop gets a
// few updates a second, and no console text reaches the program's output.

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

test('console text of the page and of a frame of another origin, raw or huge, stays out of the program\'s output', async (t) => {
  const { app, main } = await startOnPage('floods-console', server, fx.ca, { where: '/meralt/autre/' });
  t.after(() => app.stop());
  const marker = `console-${process.pid}-${Date.now()}`;
  // A false log line, terminal escapes, and then 4 MiB texts for a second.
  const texts = [
    `${marker} a\n[1214/101010.000:ERROR:fake.cc(1)] ${marker} fausse ligne`,
    `\x1b[2J\x1b[31m${marker} b\x1b[0m\x07\r`,
  ];
  const script = `
    const texts = ${JSON.stringify(texts)};
    for (const t of texts) { console.log(t); console.info(t); console.warn(t); console.error(t); }
    const huge = ${JSON.stringify(marker)} + 'x'.repeat(4 << 20);
    const end = Date.now() + 1000;
    (function flood() {
      console.error(huge);
      if (Date.now() < end) setTimeout(flood, 0); else parent.postMessage('printed', '*');
    })();`;
  await main.evaluate(`new Promise((resolve) => {
    addEventListener('message', (e) => e.data === 'printed' && resolve());
    document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(script)}, '*');
  })`, { timeout: 60000 });
  await main.evaluate(`${JSON.stringify(texts)}.forEach((t) => { console.warn(t); console.error(t); }); true`);
  // A later round trip through the application: what the page printed
  // before it has been handed over.
  const launcherAnswer = await main.evaluate(
    "window.__ORVA_MERALT__.core.invoke('module_info').then(() => 'ok', (e) => String(e))",
  );
  assert.equal(launcherAnswer, 'Commande réservée aux réglages locaux.');
  assert.ok(!app.stderr.includes(marker), app.output());
  assert.ok(!app.stderr.includes('\x1b'), app.output());
  assert.ok(app.stderr.length < 64 * 1024, `${app.stderr.length} bytes on the standard error`);
  assert.ok(app.running, app.output());
});
