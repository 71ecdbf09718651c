// Screen sharing from platform pages (getDisplayMedia, and the older desktop
// constraint of getUserMedia) asks the user with the same prompt and the same
// origin rule as the microphone; once allowed, the page gets the screen.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';
import { PERMISSION, answer } from './lib/dialogs.mjs';

const fx = usePlatforms(2);
const [a, b] = fx.servers;

const SCREEN = [1600, 1000];


test('screen sharing: the prompt, the screen once allowed, the answer kept; other origins refused at once', async (t) => {
  const { app, main } = await startOnPage('screen-sharing', a, fx.ca, { wm: true });
  t.after(() => app.stop());
  // What a request got: the video track's size and whether its first frame
  // shows anything, or the name of its error.
  await main.evaluate(`window.share = (ask) => ask().then(async (s) => {
    const track = s.getVideoTracks()[0];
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
    const state = track.readyState;
    s.getTracks().forEach((x) => x.stop());
    return { kinds: s.getTracks().map((x) => x.kind), size: [c.width, c.height], lit: lit > 1000, state };
  }, (e) => e.name); true`);

  // The question as the user sees it, answered from the keyboard.
  await main.evaluate('window.first = share(() => navigator.mediaDevices.getDisplayMedia({ video: true })); true');
  await answer(app, PERMISSION, 'alt+a');
  assert.deepEqual(await main.evaluate('window.first', { timeout: 20000 }), {
    kinds: ['video'], size: SCREEN, lit: true, state: 'live',
  });

  // Allowed once for this site: the older constraint gets the screen without
  // a new question.
  const legacy = await main.evaluate(
    `share(() => navigator.mediaDevices.getUserMedia({ video: { mandatory: { chromeMediaSource: 'desktop' } } }))`,
    { timeout: 20000 },
  );
  assert.deepEqual(legacy, { kinds: ['video'], size: SCREEN, lit: true, state: 'live' });
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);

  // A frame of another origin is refused without a prompt, though the page
  // lets it ask.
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
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);

  // The launcher never shares the screen.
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

test('screen sharing that the user blocks: NotAllowedError, and the block holds', async (t) => {
  const { app, main } = await startOnPage('screen-sharing-blocked', a, fx.ca, { wm: true });
  t.after(() => app.stop());
  const ask = 'navigator.mediaDevices.getDisplayMedia({ video: true }).then(() => "granted", (e) => e.name)';
  await main.evaluate(`window.first = ${ask}; true`);
  await answer(app, PERMISSION, 'Escape');
  assert.equal(await main.evaluate('window.first'), 'NotAllowedError');
  assert.equal(await main.evaluate(ask, { timeout: 5000 }), 'NotAllowedError');
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
});
