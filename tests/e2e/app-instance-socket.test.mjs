// The single-instance socket: a socket file left by a crashed instance, odd
// messages on the socket, and several starts at once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { startApp, startXvfb, waitFor, sleep, run, APP_BIN, IDENTIFIER } from './lib/app.mjs';

const socketName = () => `${IDENTIFIER}-${os.userInfo().username}.sock`;

// Leaves a socket file nobody listens on, as a killed instance does.
async function staleSocket(file) {
  const holder = spawn(process.execPath, ['-e', `require('net').createServer().listen(${JSON.stringify(file)})`]);
  await waitFor(() => fs.existsSync(file), { what: 'the socket file' });
  holder.kill('SIGKILL');
  await new Promise((r) => holder.on('exit', r));
  assert.ok(fs.existsSync(file));
}

// Sends raw bytes on the socket and reads until the other side hangs up.
function send(file, bytes) {
  return new Promise((resolve, reject) => {
    let answer = '';
    const s = net.connect(file, () => s.end(bytes));
    s.on('data', (d) => (answer += d));
    s.on('close', () => resolve(answer));
    s.on('error', reject);
    s.setTimeout(5000, () => s.destroy(new Error('no answer on the socket')));
  });
}

test('a stale socket file does not stop the first start; odd messages on the socket are ignored', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  const run = path.join(root, 'run');
  fs.mkdirSync(run, { mode: 0o700 });
  const file = path.join(run, socketName());
  await staleSocket(file);
  fs.writeFileSync(`${file}.lock`, '');

  const app = await startApp({ name: 'stale-socket', root });
  t.after(async () => {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const page = await app.launcher();
  await page.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');
  // Only the user may reach the socket.
  assert.equal(fs.statSync(file).mode & 0o077, 0);

  const odd = [
    '{"args":[],"cwd":5}\n', // a folder that is not text: the arguments still count
    '{"args":["a"]}\n{"args":["b"]}\n', // one message per connection
    '[1,2]\n',
    '{"args":"x"}\n',
    Buffer.from([0xff, 0xfe, 0x7b, 0x0a]),
    '{"args":[1e400]}\n',
    '',
  ];
  for (const bytes of odd) await send(file, bytes);
  await waitFor(() => page.evaluate('window.__refreshes === 2'), { what: 'the two well-formed messages' });

  const second = await app.runAgain([]);
  assert.equal(second.code, 0, second.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 3'), { what: 'the second start' });
  await sleep(300);
  assert.equal(await page.evaluate('window.__refreshes'), 3);
  assert.ok(app.running, app.output());
});

test('of several starts at once, one runs and the others hand over and end with 0', async (t) => {
  const xvfb = await startXvfb();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  const dir = (name) => {
    const d = path.join(root, name);
    fs.mkdirSync(d, { recursive: true, mode: 0o700 });
    return d;
  };
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: dir('home'),
    XDG_CONFIG_HOME: dir('config'),
    XDG_DATA_HOME: dir('data'),
    XDG_CACHE_HOME: dir('cache'),
    XDG_RUNTIME_DIR: dir('run'),
    DISPLAY: xvfb.display,
    QT_QPA_PLATFORM: 'xcb',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    ORVA_TEST_OPEN_SERVER: '',
    ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' } : {}),
  };
  const starts = [];
  for (let i = 0; i < 5; i++) {
    const child = spawn(APP_BIN, [], { env, stdio: 'ignore' });
    child.ended = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
    starts.push(child);
  }
  t.after(async () => {
    for (const c of starts) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
    await Promise.all(starts.map((c) => c.ended));
    xvfb.process.kill();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const alive = () => starts.filter((c) => c.exitCode === null && c.signalCode === null);
  await waitFor(() => alive().length === 1, { timeout: 30000, what: 'one start to remain' });
  await sleep(2000);
  assert.equal(alive().length, 1);
  for (const c of starts) if (c !== alive()[0]) assert.deepEqual(await c.ended, { code: 0, signal: null });
});

// Opens a connection to the socket and resolves it once connected; `answer()`
// resolves with what the instance wrote when the connection has closed.
function connect(file) {
  return new Promise((resolve, reject) => {
    let answer = '';
    const s = net.connect(file, () => resolve(s));
    s.on('data', (d) => (answer += d));
    // The instance may hang up while a large message is still being written.
    s.on('error', (e) => (e.code === 'EPIPE' || e.code === 'ECONNRESET' ? null : reject(e)));
    const ended = new Promise((r) => s.on('close', r));
    s.answer = () => ended.then(() => answer);
  });
}

test('the longest command line is handed over; larger messages and extra connections are bounded', async (t) => {
  const app = await startApp({ name: 'socket-bounds' });
  t.after(() => app.stop());
  const page = await app.launcher();
  await page.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');
  const file = path.join(app.dirs.runtime, socketName());

  // As many control characters as the system lets a command line hold, in
  // arguments of the largest size it allows: each becomes six bytes of the
  // message.
  const { stdout } = await run('getconf', ['ARG_MAX']);
  const room = Number(stdout) - 64 * 1024 - Object.entries(app.env).reduce((n, [k, v]) => n + k.length + v.length + 10, 0);
  const args = [];
  for (let left = room; left > 1024; left -= 128 * 1024) args.push('\x1f'.repeat(Math.min(left, 128 * 1024) - 1 - 9));
  const second = await app.runAgain(args, { timeout: 60000 });
  assert.equal(second.code, 0, second.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 1'), { what: 'the long second start to arrive' });

  // A message longer than any command line gives is refused with a reason.
  const large = await connect(file);
  large.end(Buffer.alloc(40 * 1024 * 1024, 0x20));
  assert.equal(await large.answer(), 'too large\n');

  // Eight connections that say nothing are served; a ninth waits until one of
  // them ends.
  const idle = [];
  for (let i = 0; i < 8; i++) idle.push(await connect(file));
  t.after(() => idle.forEach((s) => s.destroy()));
  const ninth = await connect(file);
  ninth.write('{"args":[]}\n');
  await sleep(1500);
  assert.equal(await page.evaluate('window.__refreshes'), 1);
  idle.pop().destroy();
  assert.equal(await ninth.answer(), 'ok\n');
  await waitFor(() => page.evaluate('window.__refreshes === 2'), { what: 'the ninth connection to be served' });
  assert.ok(app.running, app.output());
});
