// The window's own full screen: the menu's Toggle Full Screen brings the
// window back as it was (maximized or at its size) and never stores the
// screen's size when "main" closes in it; an element of the page going full
// screen gets a short hint, drawn by the window, on how to leave it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { OUT, startApp, run, waitFor, sleep, imageText } from './lib/app.mjs';
import { usePlatforms, settingsFiles, openPlatform, platformPage, closeMain } from './lib/platform.mjs';
import { windowView, settledView } from './lib/window-state.mjs';

const fx = usePlatforms();
const [a] = fx.servers;

const MAIN = '^Accueil Meralt — ORVA Meralt$';
const SCREEN = [1600, 1000];
const HINT = 'Appuyez sur Échap pour quitter le plein écran';

async function startMain(name, maximized) {
  const app = await startApp({ name, files: settingsFiles([a.address], { maximized }), trustCa: fx.ca, wm: true });
  const launcher = await app.launcher();
  await openPlatform(app, launcher);
  const main = await platformPage(app, (x) => x.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');
  await waitFor(async () => (await app.windowsNamed(MAIN)).length === 1, { what: 'the title of "main"' });
  return { app, main };
}

// "Affichage" › "Toggle Full Screen" from the menu bar, as a user would: the
// first menu opened with the mouse, then the keyboard.
async function toggleFullScreen(app) {
  const [id] = await app.windowsNamed(MAIN);
  await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
  await app.openMenuBar(id);
  // Four menus to the right: "Affichage", its first item chosen; its last
  // item is one step up.
  await app.xdotool(['key', '--delay', '150', 'Right', 'Right', 'Right', 'Right', 'Up', 'Return']);
}

for (const maximized of [false, true]) {
  test(`the menu's full screen of "main" ${maximized ? 'maximized' : 'of 1000 × 700'}: back as it was, and not stored on closing`, async (t) => {
    const { app, main } = await startMain(`menu-full-screen-${maximized ? 'max' : 'normal'}`, maximized);
    t.after(() => app.stop());
    const initial = await settledView(app, main, MAIN, maximized);

    const enter = async (what) => {
      await toggleFullScreen(app);
      // The whole screen, the menu bar still above the page.
      await waitFor(async () => {
        const v = await windowView(app, main, MAIN);
        return v.fullScreen && v.size[0] === SCREEN[0] && v.size[1] < SCREEN[1] && v.size[1] > SCREEN[1] - 60;
      }, { what: `full screen before ${what}` });
    };
    await enter('the second toggle');
    await toggleFullScreen(app);
    await waitFor(async () => {
      const v = await windowView(app, main, MAIN);
      return !v.fullScreen && v.maximized === maximized && v.size[0] === initial.size[0] && v.size[1] === initial.size[1];
    }, { what: 'the window as it was' });

    await enter('closing');
    const stored = await closeMain(app, MAIN);
    assert.deepEqual(
      { width: stored.width, height: stored.height, maximized: stored.maximized },
      { width: 1000, height: 700, maximized },
    );
  });
}

// The words read on the top of the screen (where the hint shows): the screen
// is captured and its light-on-dark text read by OCR.
async function topOfScreen(app, name) {
  const env = { ...process.env, DISPLAY: app.xvfb.display };
  const shot = path.join(app.root, `${name}.png`);
  const band = path.join(app.root, `${name}-band.png`);
  assert.equal((await run('import', ['-window', 'root', shot], { env })).code, 0);
  const r = await run('convert', [shot, '-crop', `${SCREEN[0]}x160+0+0`, '+repage', '-colorspace', 'gray', '-negate', band]);
  assert.equal(r.code, 0, r.stderr);
  const read = await imageText(band, ['--psm', '6']);
  fs.mkdirSync(OUT, { recursive: true });
  fs.copyFileSync(shot, path.join(OUT, `${name}.png`));
  return read.replace(/\s+/g, ' ').trim();
}

test('an element going full screen shows how to leave it for a few seconds, out of the page\'s reach', async (t) => {
  const { app, main } = await startMain('full-screen-hint', false);
  t.after(() => app.stop());
  // A plain white element fills the screen: the hint is the only text there.
  const granted = await main.evaluate(`(() => {
    const d = document.createElement('div');
    d.id = 'plein';
    d.style.background = '#fff';
    document.body.append(d);
    return d.requestFullscreen().then(() => 'granted', (e) => e.name);
  })()`);
  assert.equal(granted, 'granted');
  await waitFor(async () => (await windowView(app, main, MAIN)).fullScreen, { what: 'full screen' });
  const shown = Date.now();
  const seen = await waitFor(async () => {
    const words = await topOfScreen(app, 'full-screen-hint');
    return words.includes(HINT) && words;
  }, { timeout: 3000, interval: 200, what: 'the hint on the screen' });
  assert.equal(seen, HINT);
  // The page has no part in it.
  assert.equal(await main.evaluate(`document.documentElement.outerHTML.includes('Échap')`), false);

  // A few seconds later it is gone, the element still full screen.
  // The hint's own time on the screen is what is checked here.
  await sleep(Math.max(0, 5000 - (Date.now() - shown)));
  assert.equal(await topOfScreen(app, 'full-screen-hint-later'), '');
  assert.equal(await main.evaluate('document.fullscreenElement && document.fullscreenElement.id'), 'plein');
  await app.key(MAIN, 'Escape');
  await waitFor(async () => !(await windowView(app, main, MAIN)).fullScreen, { what: 'the window back' });
});
