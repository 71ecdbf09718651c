// Links of the application's scheme: on the command line of the first start,
// on a second start, and links that name no module page.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, settingsFiles } from './lib/platform.mjs';

const fx = usePlatforms(1, { opener: true });
const [server] = fx.servers;
const { opener } = fx;

function start(name, args = []) {
  return startApp({
    name,
    args,
    trustCa: fx.ca,
    files: settingsFiles([server.address]),
    env: { PATH: `${opener.dir}:${process.env.PATH}` },
  });
}

// The DevTools target of the platform window "main" showing this address.
const at = (address) => (t) => t.url === address;

// True when a mapped window has this title (a regular expression).
const visible = async (app, title) => (await app.visibleWindows(title)).length > 0;

// Another X client's window, focused: { id, kill }.
async function otherWindow(app) {
  const child = spawn('xmessage', ['-name', 'autre', 'autre'], {
    env: { ...process.env, DISPLAY: app.xvfb.display },
    stdio: 'ignore',
  });
  const id = await waitFor(async () => (await app.xdotool(['search', '--name', '^autre$'])).stdout.trim(), {
    what: 'the other window',
  });
  await app.xdotool(['windowfocus', '--sync', id]);
  return { id, kill: () => child.kill() };
}

test('a start link opens "main" at its path; a second start with a link navigates it and ends with 0', async (t) => {
  const app = await start('link-start', ['orva-meralt://open?path=%2Fmeralt%2Fcontrole%2F']);
  t.after(() => app.stop());

  const first = `${server.origin}/meralt/controle/?orva_app=meralt`;
  const main = await app.page(at(first));
  await waitFor(async () => (await main.evaluate('location.href')) === first, { what: '"main" at the start link' });
  // The launcher exists but the opening hid it.
  await waitFor(async () => !(await visible(app, '^ORVA Meralt$')), { what: 'the launcher to be hidden' });

  // A second start with one link: the running "main" goes to the path (an
  // existing "main" is navigated without the orva_app pair), and the second
  // process ends at once with 0.
  const before = (await app.targets()).length;
  const second = await app.runAgain(['orva-meralt://open?path=%2Fmeralt%2Fagenda%2F%3Fid%3D42%23jour']);
  assert.equal(second.code, 0, second.stderr);
  const target = `${server.origin}/meralt/agenda/?id=42#jour`;
  await waitFor(async () => (await main.evaluate('location.href')) === target, {
    what: '"main" to show the linked page',
  });
  // No window was added: the same "main" was navigated.
  assert.equal((await app.targets()).length, before);
  assert.ok(app.running);
  await main.screenshot('links-second-start');
});

test('a second start with no arguments brings "main" forward', async (t) => {
  const app = await start('link-forward', ['orva-meralt://open?path=%2Fmeralt%2F']);
  t.after(() => app.stop());
  const main = await app.page(at(`${server.origin}/meralt/?orva_app=meralt`));
  const [id] = await waitFor(() => app.windowsNamed('^Accueil Meralt — ORVA Meralt$').then((ids) => ids.length && ids), {
    what: 'the platform window',
  });
  // Another program takes the focus.
  const other = await otherWindow(app);
  t.after(() => other.kill());
  await waitFor(async () => (await app.xdotool(['getwindowfocus'])).stdout.trim() === other.id, {
    what: 'the other window to take the focus',
  });
  assert.equal(await main.evaluate('document.hasFocus()'), false);
  // With no window manager, the X server ignores a focus request stamped
  // before the last focus change: let the program see a newer event time.
  await app.xdotool(['mousemove', '--window', id, '20', '20']);

  const second = await app.runAgain([]);
  assert.equal(second.code, 0, second.stderr);
  await waitFor(async () => (await app.xdotool(['getwindowfocus'])).stdout.trim() === id, {
    what: `"main" (${id}) to take the focus`,
  });
  assert.equal(await main.evaluate('document.hasFocus()'), true);
  // The launcher stays hidden.
  assert.equal(await visible(app, '^ORVA Meralt$'), false);
});

test('links that name no module page show the launcher, at start and on a second start', async (t) => {
  const app = await start('link-refused', ['orva-meralt://open?path=/admin/']);
  t.after(() => app.stop());
  const launcher = await app.launcher();
  await waitFor(() => visible(app, '^ORVA Meralt$'), { what: 'the launcher' });
  assert.equal((await app.targets()).filter((x) => x.url.startsWith(server.origin)).length, 0);

  // While it runs: each refused link of a second start refreshes the launcher;
  // a link with an upper-case scheme is not taken as a link of a second start.
  await launcher.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');
  const second = await app.runAgain([
    'orva-meralt://open?path=%2F%2Fevil.example%2Fmeralt%2F',
    'orva-meralt://OPEN?path=%2Fmeralt%2F',
    'ORVA-MERALT://open?path=%2Fmeralt%2F',
  ]);
  assert.equal(second.code, 0, second.stderr);
  await waitFor(() => launcher.evaluate('window.__refreshes === 2'), { what: 'two refreshes of the launcher' });
  assert.equal((await app.targets()).filter((x) => x.url.startsWith(server.origin)).length, 0);
  assert.ok(!server.requests.some((r) => r.startsWith('GET /admin/')));
});

const link = (path) => `orva-meralt://open?path=${encodeURIComponent(path)}`;

// Links at start (`start`) or on a second start while only the launcher is
// open (`second`); `main` is the page "main" ends on, or null when no link
// may be opened and the launcher stays.
const scenarios = [
  // Opened once: "main" is made at the link, with the orva_app pair.
  { name: 'one link on a second start', second: [link('/meralt/controle/')], main: '/meralt/controle/?orva_app=meralt' },
  { name: 'two links at start', start: [link('/meralt/alertes/'), link('/meralt/controle/?id=4')], main: '/meralt/controle/?id=4' },
  { name: 'two links on a second start', second: [link('/meralt/alertes/'), link('/meralt/controle/')], main: '/meralt/controle/' },
  { name: 'a dot-segment link at start', start: ['orva-meralt://open?path=/meralt/../admin/'], main: null },
  { name: 'an encoded dot-segment link on a second start', second: [link('/meralt/%2E./admin/')], main: null },
];

for (const s of scenarios) {
  test(`links: ${s.name}`, async (t) => {
    const app = await start(`links-${s.name.replace(/\W+/g, '-')}`, s.start);
    t.after(() => app.stop());
    await app.target((x) => x.url.startsWith('orva://localhost/'));
    const opened = opener.lines().length;
    let launcher;
    if (s.second) {
      launcher = await app.launcher();
      await launcher.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');
      const second = await app.runAgain(s.second);
      assert.equal(second.code, 0, second.stderr);
    }
    const platform = async () => (await app.targets()).filter((x) => x.url.startsWith(server.origin));
    if (s.main) {
      await waitFor(async () => (await platform()).some((x) => x.url === server.origin + s.main), {
        what: `"main" at ${s.main}`,
      });
      // Its page has set its title, and the launcher stays hidden.
      await waitFor(async () => (await app.windowsNamed(' — ORVA Meralt$')).length, { what: 'the title of "main"' });
      // No second platform window and no launcher may follow.
      await sleep(500);
      assert.equal((await platform()).length, 1);
      assert.equal(await visible(app, '^ORVA Meralt$'), false);
    } else {
      // The link is refused as the launcher shows it (at start) or refreshes
      // (on a second start); nothing else may open: no window, no request,
      // no opener.
      await waitFor(
        async () =>
          s.second
            ? launcher.evaluate('window.__refreshes === 1')
            : visible(app, '^ORVA Meralt$'),
        { what: 'the launcher to answer the refused link' },
      );
      assert.deepEqual(await platform(), []);
      assert.equal(await visible(app, '^ORVA Meralt$'), true);
      assert.ok(!server.requests.some((r) => r.includes('/admin/')), server.requests.join('\n'));
    }
    assert.deepEqual(opener.lines().slice(opened), []);
  });
}
