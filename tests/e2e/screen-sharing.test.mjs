// Screen sharing from platform pages (getDisplayMedia, and the older desktop
// constraint of getUserMedia): each share asks the user, only within the
// user's click or key press in the page; while the screen is shared the window
// says so, and the user's "Arrêter le partage" ends the engine's capture.
// Frames of another origin and the launcher are refused at once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { sleep, waitFor } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';
import { PERMISSION, answer, windowPicture, readText } from './lib/dialogs.mjs';

const fx = usePlatforms(2);
const [a, b] = fx.servers;

const SCREEN = [1600, 1000];
const MAIN = '^Accueil Meralt — ORVA Meralt$';

// Whether the engine captures the screen: its capturer holds an image of the
// whole screen (4 bytes a pixel) in shared memory with the X server, made by
// the program's process, for as long as the capture runs.
function capturing(app) {
  return fs
    .readFileSync('/proc/sysvipc/shm', 'utf8')
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .some((f) => Number(f[3]) === SCREEN[0] * SCREEN[1] * 4 && Number(f[4]) === app.proc.pid);
}

// The text the window shows, read from a picture of it.
const windowText = async (app, id, name) => readText(await windowPicture(app, id, name));
const SHARED = (port) => new RegExp(`Votre écran est partagé avec « 127\\.0\\.0\\.1:${port} »`);

test('screen sharing: each share asks within the user\'s click; the window shows it until the user stops it', async (t) => {
  const { app, main } = await startOnPage('screen-sharing', a, fx.ca, { wm: true });
  t.after(() => app.stop());
  const id = await app.focusedWindow(MAIN);
  // What a request got: the video track's size, whether its first frame shows
  // anything and its state, or the name of its error. The stream is kept.
  await main.evaluate(`window.share = (ask) => ask().then(async (s) => {
    window.stream = s;
    const v = document.createElement('video');
    v.muted = true;
    v.srcObject = s;
    await v.play();
    const c = document.createElement('canvas');
    c.width = v.videoWidth;
    c.height = v.videoHeight;
    const g = c.getContext('2d');
    g.drawImage(v, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < px.length; i += 4) if (px[i] || px[i + 1] || px[i + 2]) lit++;
    return { kinds: s.getTracks().map((x) => x.kind), size: [c.width, c.height], lit: lit > 1000, state: s.getVideoTracks()[0].readyState };
  }, (e) => e.name);
  const screen = () => navigator.mediaDevices.getDisplayMedia({ video: true });
  const desktop = () => navigator.mediaDevices.getUserMedia({ video: { mandatory: { chromeMediaSource: 'desktop' } } });
  window.asks = [screen, desktop];
  window.shares = [];
  document.body.insertAdjacentHTML('beforeend',
    '<button id="partager" style="position:absolute;left:300px;top:200px;width:400px;height:200px">Partager</button>');
  document.getElementById('partager').onclick = () => shares.push(share(asks[shares.length] || screen));
  window.loaded = window.__loadedAt; true`);
  // The user's click on the page's button.
  const click = () => app.xdotool(['mousemove', '--window', id, '500', '330', 'click', '1']);
  const timer = 'share(() => navigator.mediaDevices.getDisplayMedia({ video: true }))';

  // A page's timer, with no click or key press of the user: refused at once.
  assert.equal(await main.evaluate(timer, { timeout: 10000 }), 'NotAllowedError');
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);

  // The user's click: the question, answered from the keyboard; the page gets
  // the screen, the engine captures it and the window says so.
  await click();
  await answer(app, PERMISSION, 'alt+a');
  assert.deepEqual(await main.evaluate('shares[0]', { timeout: 20000 }), {
    kinds: ['video'], size: SCREEN, lit: true, state: 'live',
  });
  assert.ok(capturing(app));
  const shown = await windowText(app, id, 'screen-sharing-bar');
  assert.match(shown, SHARED(a.port), shown);
  assert.match(shown, /Arrêter le partage/, shown);

  // The click is used: a second share from a timer is refused at once.
  assert.equal(await main.evaluate(timer, { timeout: 10000 }), 'NotAllowedError');
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  // A second click asks again (the older constraint too); the user blocks it
  // and the first share goes on.
  await click();
  await answer(app, PERMISSION, 'Escape');
  assert.equal(await main.evaluate('shares[1]', { timeout: 10000 }), 'NotAllowedError');
  assert.ok(capturing(app));

  // "Arrêter le partage" (Alt+A in the window): the page is loaded again, the
  // engine's capture ends, and the window no longer speaks of a share.
  await app.focusedWindow(MAIN);
  await app.xdotool(['key', '--clearmodifiers', 'alt+a']);
  await waitFor(() => main.evaluate('window.loaded === undefined && document.readyState === "complete"'), {
    what: 'the page loaded again',
  });
  await waitFor(() => !capturing(app), { what: 'the end of the capture' });
  await waitFor(async () => !SHARED(a.port).test(await windowText(app, id, 'screen-sharing-stopped')), {
    what: 'the window without the share',
  });
});

test('screen sharing: a frame of another origin and the launcher are refused without a prompt', async (t) => {
  const { app, main } = await startOnPage('screen-sharing-others', a, fx.ca);
  t.after(() => app.stop());
  // The frame asks as it loads, though the page lets it ask.
  const framed = await main.evaluate(
    `new Promise((resolve) => {
      addEventListener('message', (e) => e.data && e.data.screen && resolve(e.data.screen));
      const f = document.createElement('iframe');
      f.allow = 'display-capture';
      f.src = ${JSON.stringify(`${b.origin}/meralt/ecran/`)};
      document.body.appendChild(f);
    })`,
    { timeout: 10000 },
  );
  assert.equal(framed, 'NotAllowedError');
  const launcher = await app.launcher();
  assert.equal(
    await launcher.evaluate('navigator.mediaDevices.getDisplayMedia({ video: true }).then(() => "granted", (e) => e.name)', {
      timeout: 5000,
    }),
    'NotAllowedError',
  );
  // No prompt may come late.
  await sleep(500);
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
});
