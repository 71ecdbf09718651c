// A platform page that floods the command bridge with oversized and refused
// calls, and tries to reach the web channel under it: the application never
// reads what it refuses, and the launcher keeps answering at once. Calls made
// by the thousand all get their answers.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startApp, waitFor } from './lib/app.mjs';
import { startPlatforms, settingsFiles, openPlatform, platformPage } from './lib/platform.mjs';
import { watchLauncher } from './lib/launcher.mjs';

const REFUSED = 'Commande réservée aux réglages locaux.';
const TOO_LARGE = (name) => `Arguments invalides pour la commande « ${name} » : ils dépassent 65536 octets.`;

// Settles a bridge call made in the page: { ok, value } or { ok, error }.
const call = (name, argsExpression) =>
  `window.__ORVA_MERALT__.core.invoke(${JSON.stringify(name)}, ${argsExpression})` +
  '.then(v => ({ ok: true, value: v }), e => ({ ok: false, error: e }))';

test('oversized and refused bridge calls are refused unread; the launcher keeps answering', async (t) => {
  const fx = await startPlatforms();
  const [server] = fx.servers;
  const app = await startApp({ name: 'bridge-flood', trustCa: fx.ca, files: settingsFiles([server.address]) });
  t.after(async () => {
    await app.stop();
    await fx.close();
  });
  const launcher = await app.launcher();
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url.startsWith(server.origin));
  const settings = app.readSettings();
  const memory = () => Number(fs.readFileSync(`/proc/${app.proc.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) >> 10;
  const before = memory();

  const watch = await watchLauncher(launcher);

  // The platform page's floods, each call with its answer.
  await main.evaluate(`window.__big = (n) => { const o = {}; for (let i = 0; i < n; i++) o['k' + i] = [i, 'v']; return o; }; true`);
  const floods = [
    // 30 MB of arguments, and twenty of 2 MB, in many small values.
    ['desktop_state', '__big(1500000)', 1, { ok: false, error: TOO_LARGE('desktop_state') }],
    ['save_server', '__big(100000)', 20, { ok: false, error: TOO_LARGE('save_server') }],
    // Just under the limit (64 KiB): they reach the application, which
    // refuses the caller before reading them.
    ['save_server', '__big(3000)', 50, { ok: false, error: REFUSED }],
    ['plugin:window|close', '__big(3000)', 50, { ok: false, error: 'Command plugin:window|close not allowed by ACL' }],
    // A command name no command has.
    ['x'.repeat(1 << 20), '{}', 20, { ok: false, error: 'Commande introuvable : son nom dépasse 128 caractères.' }],
  ];
  for (const [name, args, times, answer] of floods) {
    const answers = await main.evaluate(`Promise.all(Array.from({ length: ${times} }, () => ${call(name, args)}))`, {
      timeout: 60000,
    });
    assert.deepEqual(new Set(answers.map((a) => JSON.stringify(a))), new Set([JSON.stringify(answer)]), name.slice(0, 40));
  }

  // The web channel is out of the page's reach, and a call made around the
  // bridge object that is larger than any it sends is dropped in the page:
  // one under that size, made after it, gets the application's answer, and
  // it is the only answer (the channel answers in order).
  assert.equal(await main.evaluate('typeof qt'), 'undefined');
  const answers = await main.evaluate(`new Promise((resolve) => {
    const got = [];
    document.addEventListener('__orva_meralt_reply', (e) => {
      got.push(JSON.parse(e.detail));
      if (got[got.length - 1][0] === 8) resolve(got);
    });
    document.dispatchEvent(new CustomEvent('__orva_meralt_call', { detail: JSON.stringify([7, 'desktop_state', 'x'.repeat(30 << 20)]) }));
    document.dispatchEvent(new CustomEvent('__orva_meralt_call', { detail: JSON.stringify([8, 'x'.repeat(200), '{}']) }));
  })`);
  assert.deepEqual(answers, [[8, false, 'Commande introuvable : son nom dépasse 128 caractères.']]);

  // The launcher itself: the same limits, and the application's own check of
  // the limit in bytes (40,000 characters of "é" take 80,000).
  const local = await launcher.evaluate(
    `Promise.all([${call('save_server', "{ address: 'x'.repeat(1 << 20) }")}, ${call('select_server', "{ url: 'é'.repeat(40000) }")}])`,
  );
  assert.deepEqual(local, [
    { ok: false, error: TOO_LARGE('save_server') },
    { ok: false, error: TOO_LARGE('select_server') },
  ]);

  // The launcher's calls go on after the floods: ten more round trips.
  const rounds = await watch.rounds();
  await waitFor(async () => (await watch.rounds()) >= rounds + 10, { what: 'ten more round trips of the launcher' });
  assert.ok((await watch.slowest()) < 1000, `the launcher answered in ${await watch.slowest()} ms`);
  assert.ok(memory() - before < 200, `the program grew from ${before} to ${memory()} MiB`);
  assert.deepEqual(await launcher.invoke('module_info').then((r) => r.ok), true);
  assert.equal(app.readSettings(), settings);
  assert.ok(app.running, app.output());
});

test('thousands of calls at once from a platform page and from the launcher: each gets its answer, and the launcher keeps answering', async (t) => {
  const fx = await startPlatforms();
  const [server] = fx.servers;
  const app = await startApp({ name: 'bridge-many', trustCa: fx.ca, files: settingsFiles([server.address]) });
  t.after(async () => {
    await app.stop();
    await fx.close();
  });
  const launcher = await app.launcher();
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url.startsWith(server.origin));
  const watch = await watchLauncher(launcher);

  // 5000 refused calls with 60 KB of arguments each, all made at once, with
  // ten calls of the launcher's own beside them: every call gets its own
  // answer.
  const answers = main.evaluate(
    `Promise.all(Array.from({ length: 5000 }, (_, i) => ${call('desktop_state', "{ i, x: 'y'.repeat(60000) }")}))`,
    { timeout: 120000 },
  );
  const own = await launcher.evaluate(
    `Promise.all(Array.from({ length: 10 }, () => ${call('module_info', '{}')})).then((a) => a.map((r) => r.ok))`,
    { timeout: 60000 },
  );
  assert.deepEqual(own, Array(10).fill(true));
  assert.deepEqual(new Set((await answers).map((a) => JSON.stringify(a))), new Set([JSON.stringify({ ok: false, error: REFUSED })]));
  assert.equal((await answers).length, 5000);
  // The launcher's own 2000 at once, each answered with its own state.
  const states = await launcher.evaluate(
    `Promise.all(Array.from({ length: 2000 }, () => ${call('desktop_state', '{}')})).then((a) => a.filter((r) => r.ok && Array.isArray(r.value.servers)).length)`,
    { timeout: 120000 },
  );
  assert.equal(states, 2000);
  const rounds = await watch.rounds();
  await waitFor(async () => (await watch.rounds()) >= rounds + 10, { what: 'ten more round trips of the launcher' });
  assert.ok(app.running, app.output());
});
