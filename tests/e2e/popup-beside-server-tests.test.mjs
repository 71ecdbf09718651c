// A pop-up opens at once while the launcher's server tests wait for a server
// that never answers: window work is not queued behind network work.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import os from 'node:os';
import { startApp, waitFor } from './lib/app.mjs';
import { startPlatforms, settingsFiles, platformPage } from './lib/platform.mjs';
import { listenOnLoopback } from '../fixtures/listen.mjs';

let fx;
let server;
// Takes connections and never says a word: a server test to it runs until its
// 10-second limit.
let silent;

before(async () => {
  fx = await startPlatforms();
  [server] = fx.servers;
  silent = await listenOnLoopback(net.createServer((socket) => socket.on('error', () => {})));
});

after(async () => {
  await silent?.close();
  await fx?.close();
});

test('a page opens a pop-up at once while every worker tests a silent server', async (t) => {
  const app = await startApp({
    name: 'popup-beside-server-tests',
    args: [`orva-meralt://open?path=${encodeURIComponent('/meralt/plain/')}`],
    trustCa: fx.ca,
    files: settingsFiles([server.address]),
  });
  t.after(() => app.stop());
  const main = await platformPage(app, (x) => x.url.startsWith(`${server.origin}/meralt/plain/`), '"main"');
  const launcher = await app.launcher();

  // More tests than the application has workers (at least four, one per
  // processor), so that every worker waits on the silent server and more
  // tests wait for a worker.
  const workers = Math.max(4, os.cpus().length);
  const address = `https://127.0.0.1:${silent.port}/`;
  const tests = [];
  for (let i = 0; i < workers + 4; i++) {
    tests.push(launcher.invoke('probe_server', { address }, { timeout: 60000 }).catch((e) => ({ error: e })));
  }
  await waitFor(() => silent.sockets.size >= workers, { what: `${workers} server tests under way`, timeout: 20000 });

  // The connections open when the pop-up asks for its page.
  let underWay = 0;
  const asked = () => {
    underWay = silent.sockets.size;
    return server.requests.includes('GET /meralt/controle/?n=1');
  };
  const start = Date.now();
  const r = await main.send('Runtime.evaluate', {
    expression: `window.open('/meralt/controle/?n=1'); true`,
    userGesture: false,
    returnByValue: true,
  });
  assert.equal(r.result.value, true);
  await waitFor(asked, { what: 'the pop-up to load its page', timeout: 30000 });
  const waited = Date.now() - start;
  assert.ok(underWay >= workers, `${underWay} server tests were still under way`);
  assert.ok(waited < 4000, `the pop-up opened after ${waited} ms`);
  const [popup] = await waitFor(() => app.visibleWindows('^Contrôle Meralt — ORVA Meralt$').then((l) => l.length && l), {
    what: 'the pop-up on the screen',
  });
  assert.ok(popup);

  // The tests end with the time-out sentence; the page answers all along.
  const answers = await Promise.all(tests);
  for (const answer of answers) {
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(answer.value.web_ok, false);
  }
  assert.match(answers[0].value.message, /n’a pas répondu à temps/);
});
