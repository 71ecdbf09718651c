// Start-up as the user meets it: the server the launcher shows once the
// settings file, server-url.txt and ORVA_APP_URL have been read (nothing
// written until the first change), and the launcher window's size, minimum
// and place.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, run, settingsFile, profile, IDENTIFIER } from './lib/app.mjs';

const SEED_FILE = `config/${IDENTIFIER}/server-url.txt`;
// Nothing listens there: the launcher's check of a seeded server fails at once.
const VARIABLE = '127.0.0.1:9';

const view = (page) => page.evaluate('document.body.dataset.view', { timeout: 5000 });

const cases = [
  {
    name: 'saved addresses not in canonical form are dropped; server-url.txt seeds before ORVA_APP_URL',
    files: {
      ...settingsFile({
        active: 'http://127.0.0.1:9/',
        servers: [profile('https://localhost', 'Sans barre'), profile('http://127.0.0.1:9/', 'En clair')],
      }),
      [SEED_FILE]: '  \r\n  localhost \r\n',
    },
    env: { ORVA_APP_URL: VARIABLE },
    view: 'home',
    servers: [['https://localhost/', 'localhost']],
  },
  {
    name: 'an empty server-url.txt seeds nothing, and ORVA_APP_URL is not read',
    files: { [SEED_FILE]: '' },
    env: { ORVA_APP_URL: VARIABLE },
    view: 'first',
    servers: [],
  },
  {
    name: 'without server-url.txt, ORVA_APP_URL seeds',
    files: {},
    env: { ORVA_APP_URL: ` ${VARIABLE}\n` },
    view: 'home',
    servers: [['https://127.0.0.1:9/', '127.0.0.1:9']],
  },
];

for (const c of cases) {
  test(`start-up: ${c.name}`, async (t) => {
    const app = await startApp({ name: 'startup-seed', files: c.files, env: c.env });
    t.after(() => app.stop());
    const page = await app.launcher();
    await waitFor(async () => (await view(page)) === c.view, { timeout: 20000, what: `the view "${c.view}"` });

    const active = c.servers[0]?.[0] ?? '';
    if (active) assert.equal(await page.evaluate('document.querySelector("[data-active-label]").textContent'), c.servers[0][1]);
    const state = await page.invoke('desktop_state');
    assert.equal(state.ok, true, JSON.stringify(state));
    assert.equal(state.value.active, active);
    assert.deepEqual(state.value.servers.map((s) => [s.url, s.label, s.last_ok, s.last_opened]),
      c.servers.map(([url, label]) => [url, label, 0, 0]));

    // Start-up wrote nothing: what was on disk is still there, byte for byte.
    const settingsText = c.files[`config/${IDENTIFIER}/desktop-settings.json`] ?? null;
    assert.equal(app.readSettings(), settingsText);

    // The first change writes the repaired settings with the seed.
    const saved = await page.invoke('set_auto_open', { enabled: false });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const written = JSON.parse(app.readSettings());
    assert.deepEqual([written.version, written.active, written.auto_open], [1, active, false]);
    assert.deepEqual(written.servers.map((s) => [s.url, s.label]), c.servers);

    // The web engine's own start-up report stays out of the program's output.
    assert.doesNotMatch(app.stderr + app.stdout, /qt\.webenginecontext|GL Type|Init Parameters/);
  });
}

test('the launcher window: 980 × 680 inside, at least 420 × 560, centred on the screen, every icon size', async (t) => {
  const app = await startApp({ name: 'startup-window' });
  t.after(() => app.stop());
  const page = await app.launcher();
  const [id] = await waitFor(async () => {
    const r = await app.xdotool(['search', '--onlyvisible', '--name', '^ORVA Meralt$']);
    const ids = r.stdout.split('\n').filter(Boolean);
    return ids.length === 1 && ids;
  }, { what: 'the launcher window' });

  const [innerWidth, innerHeight, screenWidth, screenHeight] =
    await page.evaluate('[innerWidth, innerHeight, screen.width, screen.height]');
  assert.deepEqual([innerWidth, innerHeight], [980, 680]);

  // The window as the X server has it: the page plus the menu bar above it.
  const geometry = (await app.xdotool(['getwindowgeometry', id])).stdout;
  const [, x, y] = geometry.match(/Position: (-?\d+),(-?\d+)/).map(Number);
  const [, width, height] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
  assert.equal(width, 980);
  const bar = height - innerHeight;
  assert.ok(bar >= 0 && bar < 60, `menu bar of ${bar} px`);
  assert.ok(Math.abs(x - (screenWidth - width) / 2) <= 1, `x ${x} in a screen ${screenWidth} wide`);
  assert.ok(Math.abs(y - (screenHeight - height) / 2) <= 1, `y ${y} in a screen ${screenHeight} high`);

  // The smallest size it asks of a window manager: 420 × 560 for the page.
  const hints = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS'], {
    env: { ...process.env, DISPLAY: app.xvfb.display },
  });
  const min = hints.stdout.match(/program specified minimum size: (\d+) by (\d+)/);
  assert.ok(min, hints.stdout);
  assert.deepEqual([Number(min[1]), Number(min[2]) - bar], [420, 560]);

  // The window's icon in every size of the application's icon, for docks and
  // task switchers to draw the one they need.
  const icon = await run('xprop', ['-len', '4000000', '-id', id, '_NET_WM_ICON'], {
    env: { ...process.env, DISPLAY: app.xvfb.display },
  });
  assert.deepEqual(
    [...icon.stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}×${m[2]}`),
    ['16×16', '24×24', '32×32', '48×48', '64×64', '128×128', '256×256'],
  );
});
