// Windows on a screen smaller than they are asked to be: with the toolkit's
// scale factor 2 the 1600 × 1000 screen of the tests is 800 × 500 logical
// pixels, less than the launcher's 980 × 680, "main"'s stored size and a
// pop-up's 1200 × 800. Each window opens within the screen, its window
// manager's frame included, and the size stored for "main" is kept for a
// larger screen.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, run, waitFor } from './lib/app.mjs';
import { usePlatforms, settingsFiles, openPlatform, platformPage, closeMain } from './lib/platform.mjs';

const fx = usePlatforms(1);
const [server] = fx.servers;
const SCREEN = { width: 1600, height: 1000 };

// The window's frame on the screen, in pixels: the window and the frame its
// window manager drew around it.
async function frame(app, id) {
  const env = { ...process.env, DISPLAY: app.xvfb.display };
  const info = (await run('xwininfo', ['-id', id], { env })).stdout;
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const extents = (await run('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], { env })).stdout;
  const [left, right, top, bottom] = (/= (\d+), (\d+), (\d+), (\d+)/.exec(extents) || [0, 0, 0, 0, 0]).slice(1).map(Number);
  return {
    x: read('Absolute upper-left X') - left,
    y: read('Absolute upper-left Y') - top,
    width: read('Width') + left + right,
    height: read('Height') + top + bottom,
  };
}

// Waits until the one visible window with this title is framed within the screen.
async function withinScreen(app, title) {
  let last;
  await waitFor(async () => {
    const [id] = await app.visibleWindows(title);
    if (!id) return false;
    last = await frame(app, id);
    return last.x >= 0 && last.y >= 0 && last.x + last.width <= SCREEN.width && last.y + last.height <= SCREEN.height;
  }, { what: `${title} within the screen` }).catch((e) => {
    e.message += `: ${JSON.stringify(last)}`;
    throw e;
  });
  return last;
}

for (const wm of [false, true]) {
  test(`with a scale factor of 2 every window opens within the screen, and "main" keeps its stored size (${wm ? 'with' : 'without'} a window manager)`, async (t) => {
    const app = await startApp({
      name: `window-screen${wm ? '-wm' : ''}`,
      wm,
      env: { QT_SCALE_FACTOR: '2' },
      trustCa: fx.ca,
      files: settingsFiles([server.address], { width: 1000, height: 700 }),
    });
    t.after(() => app.stop());
    const launcher = await app.launcher();
    const shown = await withinScreen(app, '^ORVA Meralt$');
    // It takes the screen it has, and the page fills it.
    assert.ok(shown.width >= SCREEN.width - 40 && shown.height >= SCREEN.height - 80, JSON.stringify(shown));

    await openPlatform(app, launcher);
    const main = await platformPage(app, (x) => x.url === `${server.origin}/meralt/?orva_app=meralt`, '"main"');
    await withinScreen(app, '^Accueil Meralt — ORVA Meralt$');

    await main.evaluate('window.open("/meralt/controle/"); true');
    await platformPage(app, (x) => x.url === `${server.origin}/meralt/controle/`, 'the pop-up');
    await withinScreen(app, '^Contrôle Meralt — ORVA Meralt$');

    // Closed as it opened: the size stored is the one asked for.
    const stored = await closeMain(app, '^Accueil Meralt — ORVA Meralt$');
    assert.deepEqual([stored.width, stored.height, stored.maximized], [1000, 700, false]);
  });
}
