// The single-instance socket: a socket file left by a crashed instance, odd
// messages on the socket, several starts at once, other programs of the user
// that flood the socket or hold connections open, and an instance that never
// answers.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { startApp, startXvfb, waitFor, sleep, run, APP_BIN, IDENTIFIER, ROOT } from './lib/app.mjs';
import { startPlatforms, settingsFiles } from './lib/platform.mjs';
import { watchLauncher } from './lib/launcher.mjs';

const socketName = () => `${IDENTIFIER}-${os.userInfo().username}.sock`;
const LINK = 'orva-meralt://open?path=%2Fmeralt%2F';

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
    // Links only as texts of "args" itself: with no server saved, each of
    // the two shows the launcher.
    `{"cwd":"/","args":[["${LINK}"],{"a":"${LINK}"},"prog",5,"${LINK}",null,"${LINK}"]}\n`,
  ];
  for (const bytes of odd) await send(file, bytes);
  await waitFor(() => page.evaluate('window.__refreshes === 4'), { what: 'the three well-formed messages' });

  const second = await app.runAgain([]);
  assert.equal(second.code, 0, second.stderr);
  await waitFor(() => page.evaluate('window.__refreshes === 5'), { what: 'the second start' });
  // No further refresh may follow: nothing marks the end of what never comes.
  await sleep(300);
  assert.equal(await page.evaluate('window.__refreshes'), 5);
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
  // The one left must stay alone: no other start may come back to life.
  await sleep(2000);
  assert.equal(alive().length, 1);
  for (const c of starts) if (c !== alive()[0]) assert.deepEqual(await c.ended, { code: 0, signal: null });
});

// Opens a connection to the socket and resolves it once connected; `answer()`
// resolves with what the instance wrote when the connection has closed, and
// `closedAt` is then the time it closed.
function connect(file) {
  return new Promise((resolve, reject) => {
    let answer = '';
    const s = net.connect(file, () => resolve(s));
    s.on('data', (d) => (answer += d));
    // The instance may hang up while a large message is still being written.
    s.on('error', (e) => (e.code === 'EPIPE' || e.code === 'ECONNRESET' ? null : reject(e)));
    const ended = new Promise((r) => s.on('close', () => r((s.closedAt = Date.now()))));
    s.answer = () => ended.then(() => answer);
  });
}

const linkTo = (p) => `orva-meralt://open?path=${encodeURIComponent(p)}`;

test('a real command line is handed over whatever its length; a message is bounded in size and in links', async (t) => {
  const app = await startApp({ name: 'socket-bounds' });
  t.after(() => app.stop());
  const launcher = await watchLauncher(await app.launcher());
  const file = path.join(app.dirs.runtime, socketName());
  const settled = async (count, what) => {
    await waitFor(async () => (await launcher.refreshes()) === count, { what });
    // No further refresh may follow within this time.
    await sleep(500);
    assert.equal(await launcher.refreshes(), count, what);
    assert.ok((await launcher.slowest()) < 1000, `the launcher answered in ${await launcher.slowest()} ms`);
  };

  // As many control characters as the system lets a command line hold, in
  // arguments of the largest size it allows, then ten links to no module
  // page: the first eight links arrive, each showing the launcher.
  const { stdout } = await run('getconf', ['ARG_MAX']);
  const room =
    Number(stdout) - 64 * 1024 - Object.entries(app.env).reduce((n, [k, v]) => n + k.length + v.length + 10, 0);
  const args = [];
  for (let left = room; left > 1024; left -= 128 * 1024) args.push('\x1f'.repeat(Math.min(left, 128 * 1024) - 1 - 9));
  args.push(...Array.from({ length: 10 }, (_, i) => linkTo(`/admin/${i}/`)));
  const second = await app.runAgain(args, { timeout: 60000 });
  assert.equal(second.code, 0, second.stderr);
  await settled(8, 'the first eight links of the long second start');

  // Eight links so long that their message passes the limit: the second
  // start says so and ends with 1.
  const huge = Array.from({ length: 8 }, () => `orva-meralt://open?path=${'\x1f'.repeat(100 * 1024)}`);
  const refused = await app.runAgain(huge, { timeout: 60000 });
  assert.equal(refused.code, 1, refused.stderr);
  assert.match(refused.stderr, /^Erreur pendant l’exécution de l’application ORVA dédiée : les arguments de ce démarrage font \d+ octets à transmettre, plus que les \d+ octets que l’instance déjà ouverte accepte\n$/);
  await settled(8, 'nothing from the refused second start');

  // Another program of the user: 20,000 links in one message under a megabyte.
  const links = JSON.stringify({ args: ['x', ...Array.from({ length: 20000 }, () => linkTo('/admin/'))] }) + '\n';
  const many = await connect(file);
  many.end(links);
  assert.equal(await many.answer(), 'ok\n');
  await settled(16, 'the first eight links of 20,000');

  // 1.7 million links in 30 MB: refused unread, nothing opened.
  const bytes = Buffer.from(`{"args":["x"${',"orva-meralt://x"'.repeat(1_700_000)}]}\n`);
  const large = await connect(file);
  large.end(bytes);
  assert.equal(await large.answer(), 'too large\n');
  await settled(16, 'nothing from the 30 MB message');
  assert.equal(app.readSettings(), null);
  assert.ok(app.running, app.output());
});

// Keeps `count` connections open that say nothing, and one that writes a
// message a byte every 200 ms: each one the instance closes is opened again.
// `stop()` closes them and gives how long the instance let each one live.
function holdConnections(file, count) {
  const lives = [];
  const open = new Set();
  let stopped = false;
  const slowMessage = Buffer.from('{"args":[]}\n');
  const hold = async (slow) => {
    if (stopped) return;
    const s = await connect(file);
    const since = Date.now();
    open.add(s);
    let written = 0;
    const writer = slow && setInterval(() => written < slowMessage.length && s.write(slowMessage.subarray(written, ++written)), 200);
    const answer = await s.answer();
    clearInterval(writer);
    open.delete(s);
    if (stopped) return;
    lives.push({ ms: s.closedAt - since, answer, slow });
    hold(slow);
  };
  for (let i = 0; i < count; i++) hold(false);
  hold(true);
  return {
    open: () => open.size,
    stop: () => {
      stopped = true;
      open.forEach((s) => s.destroy());
      return lives;
    },
  };
}

test('idle and slow connections: a real second start\'s links open at once, each with one whole request', async (t) => {
  const fx = await startPlatforms();
  const [server] = fx.servers;
  const app = await startApp({ name: 'socket-idle', trustCa: fx.ca, files: settingsFiles([server.address]) });
  let held;
  t.after(async () => {
    held?.stop();
    await app.stop();
    await fx.close();
  });
  const launcher = await watchLauncher(await app.launcher());
  held = holdConnections(path.join(app.dirs.runtime, socketName()), 40);
  const settings = app.readSettings();
  await waitFor(() => held.open() === 41, { what: 'the 41 held connections' });

  // A second start with a link while only the launcher is open: "main" is
  // made at the link, and its first request, with orva_app, is the only one.
  let started = Date.now();
  const first = await app.runAgain([linkTo('/meralt/controle/')]);
  let ended = Date.now();
  assert.equal(first.code, 0, first.stderr);
  assert.ok(ended - started < 5000, `the second start took ${ended - started} ms`);
  const opened = 'GET /meralt/controle/?orva_app=meralt';
  await waitFor(() => server.requests.includes(opened), { timeout: 5000, what: 'the link to reach the server' });
  // The next one navigates the "main" it made.
  started = Date.now();
  const next = await app.runAgain([linkTo('/meralt/alertes/')]);
  ended = Date.now();
  assert.equal(next.code, 0, next.stderr);
  assert.ok(ended - started < 5000, `the second start took ${ended - started} ms`);
  await waitFor(() => server.requests.includes('GET /meralt/alertes/'), { interval: 20, what: 'the next link' });
  const reached = Date.now() - ended;
  assert.ok(reached < 1000, `the link reached the server ${reached} ms after the second start ended`);

  // Each link was opened once: one request each, answered whole.
  // A second opening of either would come within this time.
  await sleep(1000);
  assert.deepEqual(server.requests.filter((r) => /^GET \/meralt\/(controle|alertes)\//.test(r)), [opened, 'GET /meralt/alertes/']);
  assert.deepEqual(server.aborted, []);
  assert.ok((await launcher.slowest()) < 1000, `the launcher answered in ${await launcher.slowest()} ms`);

  // All along, the instance dropped every idle or slow connection within two
  // seconds, the slow one's message unread.
  const lives = held.stop();
  assert.ok(lives.length >= 40, `${lives.length} connections dropped`);
  assert.ok(Math.max(...lives.map((l) => l.ms)) < 2500, JSON.stringify(lives.map((l) => l.ms)));
  assert.deepEqual([...new Set(lives.map((l) => l.answer))], ['']);
  // Opening "main" stamped the server; the file is whole and holds it.
  const saved = JSON.parse(app.readSettings());
  assert.deepEqual(saved.servers.map((s) => s.url), JSON.parse(settings).servers.map((s) => s.url));
  assert.ok(saved.servers[0].last_opened > 0);
  assert.ok(app.running, app.output());
});

test('another program flooding the socket: a second start is taken at once and its link opens; the flood\'s links wait their turn', async (t) => {
  const fx = await startPlatforms();
  const [server] = fx.servers;
  const app = await startApp({ name: 'socket-flood', trustCa: fx.ca, files: settingsFiles([server.address]) });
  t.after(async () => {
    await app.stop();
    await fx.close();
  });
  const launcher = await app.launcher();
  await launcher.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');

  // 64 writers of 1 MB messages, each with eight links to no module page
  // (each shows the launcher), for 4 s.
  const writers = spawn(
    process.execPath,
    [path.join(ROOT, 'tests/fixtures/socket-writers.mjs'), path.join(app.dirs.runtime, socketName()), '64', '4000', '/admin/'],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  const writersDone = new Promise((r) => writers.on('exit', r));
  t.after(() => writers.kill());
  const flooded = Date.now();
  await waitFor(() => launcher.evaluate('window.__refreshes > 0'), { what: 'the first links of the flood' });

  const started = Date.now();
  const second = await app.runAgain([linkTo('/meralt/controle/')]);
  const took = Date.now() - started;
  assert.equal(second.code, 0, second.stderr);
  assert.ok(took < 5000, `the second start took ${took} ms`);
  await waitFor(() => server.requests.includes('GET /meralt/controle/?orva_app=meralt'), {
    timeout: 5000,
    what: 'the link of the second start',
  });

  // The flood's links show the launcher at most ten times a second, also
  // once its writers have hung up; "main" stays on the second start's page.
  await writersDone;
  let last = -1;
  await waitFor(
    async () => {
      const now = await launcher.evaluate('window.__refreshes');
      if (now === last) return true;
      last = now;
      await sleep(1000);
      return false;
    },
    { timeout: 60000, interval: 0, what: 'the flood to end' },
  );
  const seconds = (Date.now() - flooded) / 1000;
  assert.ok(last <= seconds * 10 + 8, `${last} links of the flood handled in ${seconds} s`);
  assert.ok((await app.targets()).some((x) => x.url === `${server.origin}/meralt/controle/?orva_app=meralt`));
  assert.deepEqual(
    server.requests.filter((r) => r.startsWith('GET /meralt/')),
    ['GET /meralt/controle/?orva_app=meralt'],
  );
  assert.ok(app.running, app.output());
});

// Listens on `file` as a running instance that takes a message but answers
// it a byte a second and never ends its line, while a process of its own
// holds the lock.
async function endlessInstance(file) {
  const lock = spawn('sh', ['-c', 'exec 9>"$0" && flock -n 9 && exec sleep 120', `${file}.lock`], { stdio: 'ignore' });
  await waitFor(async () => (await run('flock', ['-n', `${file}.lock`, 'true'])).code !== 0, { what: 'the lock' });
  const server = net.createServer((s) => {
    s.on('error', () => {});
    const drip = setInterval(() => s.write('o'), 1000);
    s.on('close', () => clearInterval(drip));
  });
  await new Promise((resolve) => server.listen(file, resolve));
  return () => {
    lock.kill();
    server.close();
  };
}

test('a second start gives up 10 s after it began, even when the instance keeps it waiting', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-'));
  const runDir = path.join(root, 'run');
  fs.mkdirSync(runDir, { mode: 0o700 });
  const stop = await endlessInstance(path.join(runDir, socketName()));
  const xvfb = await startXvfb();
  t.after(() => {
    stop();
    xvfb.process.kill();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: root,
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: runDir,
    DISPLAY: xvfb.display,
    QT_QPA_PLATFORM: 'xcb',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    ORVA_TEST_OPEN_SERVER: '',
  };
  const started = Date.now();
  const second = await run(APP_BIN, [LINK], { env, timeout: 40000 });
  const took = Date.now() - started;
  assert.equal(second.code, 1, second.stderr);
  assert.match(second.stderr, /^Erreur pendant l’exécution de l’application ORVA dédiée : une autre instance tient .*\.lock mais ne répond pas$/m);
  // Ten seconds, and what the program takes to start up to its hand-over.
  assert.ok(took >= 10000 && took < 14000, `the second start ended after ${took} ms`);
});
