// What platform pages may ask of the web engine, answered by the user in the
// application's own prompts (driven through the window system): permissions
// with the engine's fake media devices, pointer lock from the platform and
// from a frame of another origin, desktop notifications on a private session
// bus, and HTTP sign-in against the platform fixture.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { usePlatforms, settingsFiles, platformPage, startOnPage } from './lib/platform.mjs';
import { watchNotifications } from './lib/bus.mjs';
import { PERMISSION, SIGN_IN_PROMPT, gone, answer, dialogText } from './lib/dialogs.mjs';
import { SIGN_IN } from '../fixtures/platform-requests.mjs';
import { startAuthProxy } from '../fixtures/auth-proxy.mjs';

const fx = usePlatforms(2);
const [a, b] = fx.servers;

// The application opening "main" on /meralt/ of server a, with the engine's
// fake media devices and these further engine switches.
function launch(name, { flags = '', ...opts } = {}) {
  const sandbox = process.getuid && process.getuid() === 0 ? '--no-sandbox ' : '';
  return startApp({
    name,
    args: ['orva-meralt://open?path=%2Fmeralt%2F'],
    files: settingsFiles([a.address]),
    trustCa: fx.ca,
    ...opts,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: `${sandbox}--use-fake-device-for-media-stream ${flags}` },
  });
}

const mainPage = (app) => platformPage(app, (t) => t.url === `${a.origin}/meralt/?orva_app=meralt`, '"main"');

async function startPlatform(name, opts) {
  const app = await launch(name, opts);
  return { app, main: await mainPage(app) };
}

// Defines window.ask(constraints) in the page: the tracks a media request got
// ({ audio, video }), or the name of its error.
const defineAsk = (page) =>
  page.evaluate(`window.ask = (c) => navigator.mediaDevices.getUserMedia(c).then((s) => {
    const got = { audio: s.getAudioTracks().length, video: s.getVideoTracks().length };
    s.getTracks().forEach((t) => t.stop());
    return got;
  }, (e) => e.name); true`);

test('permission requests: one prompt per origin and kind, remembered for the run; others refused at once', async (t) => {
  const { app, main } = await startPlatform('page-permissions', { dbus: true });
  t.after(() => app.stop());
  await defineAsk(main);

  await t.test('"Autoriser" gives the microphone, and the page is not asked again', async () => {
    await main.evaluate('window.mic = ask({ audio: true }); true');
    await answer(app, PERMISSION, 'alt+a');
    assert.deepEqual(await main.evaluate('window.mic'), { audio: 1, video: 0 });
    assert.deepEqual(await main.evaluate('ask({ audio: true })'), { audio: 1, video: 0 });
    assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  });

  await t.test('closing the prompt blocks the camera, and the block holds', async () => {
    await main.evaluate('window.cam = ask({ video: true }); true');
    const id = await app.focusedWindow(PERMISSION);
    await app.closeWindow(id);
    await gone(app, PERMISSION, id);
    assert.equal(await main.evaluate('window.cam'), 'NotAllowedError');
    assert.equal(await main.evaluate('ask({ video: true })', { timeout: 5000 }), 'NotAllowedError');
  });

  await t.test('microphone and camera together follow the answers given to each: the block holds, no prompt', async () => {
    assert.equal(await main.evaluate('ask({ audio: true, video: true })', { timeout: 5000 }), 'NotAllowedError');
    assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  });

  await t.test('a frame of another origin and the launcher page are refused without a prompt', async () => {
    const outcome = await main.evaluate(
      `new Promise((resolve) => {
        addEventListener('message', (e) => resolve(e.data.micro));
        const f = document.createElement('iframe');
        f.allow = 'microphone';
        f.src = ${JSON.stringify(`${b.origin}/meralt/micro/`)};
        document.body.appendChild(f);
      })`,
      { timeout: 10000 },
    );
    assert.equal(outcome, 'NotAllowedError');
    const launcher = await app.launcher();
    await defineAsk(launcher);
    assert.equal(await launcher.evaluate('ask({ audio: true })', { timeout: 5000 }), 'NotAllowedError');
    assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  });


  await t.test('web notifications, once allowed, are desktop notifications in plain text that name their site', async () => {
    const watch = watchNotifications(app.dbus.address);
    t.after(() => watch.stop());
    await watch.ready();
    await main.evaluate('window.asked = Notification.requestPermission(); true');
    await answer(app, PERMISSION, 'alt+a');
    assert.equal(await main.evaluate('window.asked'), 'granted');
    const notify = (title, body) =>
      main.evaluate(`new Promise((resolve, reject) => {
        const n = new Notification(${JSON.stringify(title)}, { body: ${JSON.stringify(body)} });
        n.onshow = resolve;
        n.onerror = reject;
      })`);
    await notify('Rappel <ORVA>', 'Réunion à 10 h & <b>salle 2</b>');
    // Worded as the application's own notices, it still names the site first.
    await notify('ORVA', '2 nouvel(s) élément(s) : notifications ORVA (3 non lu(s) au total).');
    await notify('Mise à jour de ORVA Meralt', '');
    await waitFor(() => watch.calls().length === 3, { what: 'the notifications' });
    const site = `127.0.0.1:${a.port}`;
    assert.deepEqual(watch.calls(), [
      { title: 'Rappel <ORVA>', body: `${site}\nRéunion à 10 h &amp; &lt;b&gt;salle 2&lt;/b&gt;` },
      { title: 'ORVA', body: `${site}\n2 nouvel(s) élément(s) : notifications ORVA (3 non lu(s) au total).` },
      { title: 'Mise à jour de ORVA Meralt', body: site },
    ]);
  });
});

test('permission prompts: one at a time; a page that navigates withdraws its pending prompt', async (t) => {
  const { app, main } = await startPlatform('page-permission-queue');
  t.after(() => app.stop());
  await defineAsk(main);
  await main.evaluate(`window.where = new Promise((resolve) =>
    navigator.geolocation.getCurrentPosition(() => resolve('position'), (e) => resolve(e.code))); true`);
  await app.focusedWindow(PERMISSION);
  await main.evaluate('window.both = ask({ audio: true, video: true }); true');
  // A second prompt at once would be on the screen by now.
  await sleep(800);
  assert.equal((await app.visibleWindows(PERMISSION)).length, 1);
  await answer(app, PERMISSION, 'alt+b');
  assert.equal(await main.evaluate('window.where'), 1); // PERMISSION_DENIED
  // The second question comes next; the page leaves before it is answered.
  const second = await app.focusedWindow(PERMISSION);
  await main.evaluate(`location.href = ${JSON.stringify(`${a.origin}/meralt/alertes/`)}; true`);
  await gone(app, PERMISSION, second);
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  await waitFor(() => main.evaluate('location.pathname === "/meralt/alertes/" && document.readyState === "complete"'));
  // A withdrawn question was not answered: the new page is asked.
  await defineAsk(main);
  await main.evaluate('window.both = ask({ audio: true, video: true }); true');
  await answer(app, PERMISSION, 'alt+a');
  assert.deepEqual(await main.evaluate('window.both'), { audio: 1, video: 1 });
  // Both were allowed together: each alone is allowed too.
  assert.deepEqual(await main.evaluate('ask({ video: true })', { timeout: 5000 }), { audio: 0, video: 1 });
});

test('pointer lock: a frame of another origin gets neither a prompt nor the lock; the platform\'s own request names it and needs a click', async (t) => {
  const { app, main } = await startOnPage('page-pointer-lock', a, fx.ca, { where: '/meralt/autre/', wm: true });
  t.after(() => app.stop());
  const id = await app.focusedWindow('^Cadre d’un autre site — ORVA Meralt$');
  // What the frame and the page report of their requests.
  await main.evaluate(`window.locks = { frame: [], page: [] };
    addEventListener('message', (e) => e.data && e.data.lock && locks.frame.push(e.data.lock));
    document.addEventListener('pointerlockchange', () => locks.page.push(document.pointerLockElement ? 'locked' : 'unlocked'));
    document.addEventListener('pointerlockerror', () => locks.page.push('error'));
    document.body.insertAdjacentHTML('beforeend',
      '<button id="verrou" style="position:absolute;left:600px;top:250px;width:300px;height:150px">verrou</button>');
    document.getElementById('verrou').onclick = (e) => e.target.requestPointerLock();
    document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(`
      var zone = document.createElement('div');
      zone.style = 'position:absolute;left:0;top:90px;width:500px;height:110px';
      zone.onclick = function () { zone.requestPointerLock(); };
      document.body.appendChild(zone);
      document.addEventListener('pointerlockerror', function () { parent.postMessage({ lock: 'error' }, '*'); });
      document.addEventListener('pointerlockchange', function () { parent.postMessage({ lock: 'change' }, '*'); });
      parent.postMessage({ lock: 'ready' }, '*');`)}, '*'); true`);
  await waitFor(() => main.evaluate('locks.frame[0] === "ready"'), { what: 'the frame to listen' });
  const locks = () => main.evaluate('locks');
  // The user's click in the frame (its zone, below its buttons) and in the page.
  const clickFrame = () => app.xdotool(['mousemove', '--window', id, '250', '170', 'click', '1']);
  const clickPage = () => app.xdotool(['mousemove', '--window', id, '750', '350', 'click', '1']);

  // The engine names the platform's site for the frame's request: refused,
  // and the frame hears of it (which also tells that no prompt is coming).
  await clickFrame();
  await waitFor(async () => (await locks()).frame.length === 2, { what: 'the frame\'s answer' });
  assert.deepEqual(await locks(), { frame: ['ready', 'error'], page: [] });
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);

  // The platform's own request: a prompt naming its site.
  await clickPage();
  const prompt = await app.focusedWindow(PERMISSION);
  const seen = await dialogText(app, prompt, 'pointer-lock-prompt');
  assert.match(seen, new RegExp(`« 127\\.0\\.0\\.1:${a.port} » demande à masquer et bloquer le pointeur de la souris`), seen);
  await answer(app, PERMISSION, 'alt+a');
  await waitFor(async () => (await locks()).page.includes('locked'), { what: 'the lock' });
  // Escape gives the pointer back, and the page's timer cannot take it again
  // without the user's click.
  await app.xdotool(['key', 'Escape']);
  await waitFor(async () => (await locks()).page.includes('unlocked'), { what: 'the pointer back' });
  await main.evaluate('setTimeout(() => document.body.requestPointerLock(), 0); true');
  await waitFor(async () => (await locks()).page.includes('error'), { what: 'the timer\'s refusal' });

  // The platform's "Autoriser" holds for the platform, never for the frame.
  await clickFrame();
  await waitFor(async () => (await locks()).frame.length === 3, { what: 'the frame\'s second answer' });
  assert.deepEqual((await locks()).frame, ['ready', 'error', 'error']);
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  await clickPage();
  await waitFor(async () => (await locks()).page.filter((x) => x === 'locked').length === 2, { what: 'the lock again' });
  assert.deepEqual((await locks()).page, ['locked', 'unlocked', 'error', 'locked']);
  assert.deepEqual(await app.visibleWindows(PERMISSION), []);
  await app.xdotool(['key', 'Escape']);
});

test('sign-in prompts: cancelling shows the server\'s answer and holds until the user navigates; signing in loads the page; other origins get none', async (t) => {
  const { app, main } = await startPlatform('page-sign-in');
  t.after(() => app.stop());
  const signIns = (srv) => srv.requests.filter((r) => r === 'GET /meralt/prive/').length;
  const shows = (title) =>
    waitFor(() => main.evaluate(`document.title === ${JSON.stringify(title)} && document.readyState === "complete"`), {
      what: `the page ${title}`,
    });

  await main.evaluate('location.href = "/meralt/prive/"; true');
  await answer(app, SIGN_IN_PROMPT, 'Escape');
  await shows('Accès refusé');
  assert.equal(signIns(a), 1);
  // Once cancelled, the server asks nothing more of this page, whether it
  // asks again or reloads itself: a page that retries cannot keep the window
  // under prompts.
  assert.equal(await main.evaluate('fetch("/meralt/prive/").then((r) => r.status)', { timeout: 5000 }), 401);
  await main.evaluate('location.reload(); true');
  await waitFor(() => signIns(a) === 3, { what: 'the reload' });
  await shows('Accès refusé');
  // No prompt may come back within this time.
  await sleep(500);
  assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), []);

  // A frame of another origin asking for a sign-in gets the server's answer
  // at once, and the engine does not retry on its own.
  await main.evaluate(`(() => {
    const f = document.createElement('iframe');
    f.src = ${JSON.stringify(`${b.origin}/meralt/prive/`)};
    document.body.appendChild(f);
    return true;
  })()`);
  await waitFor(() => signIns(b) === 1, { what: 'the frame\'s request' });
  // The engine must not retry on its own within this time.
  await sleep(1000);
  assert.equal(signIns(b), 1);
  assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), []);

  // The user reloads the page (the menu's Ctrl+R): asked again, and the page
  // comes once the user has signed in.
  await app.key('^Accès refusé — ORVA Meralt$', 'ctrl+r');
  const id = await app.focusedWindow(SIGN_IN_PROMPT);
  await app.xdotool(['type', '--delay', '20', SIGN_IN.user]);
  await app.xdotool(['key', 'Tab']);
  await app.xdotool(['type', '--delay', '20', SIGN_IN.password]);
  await app.xdotool(['key', 'Return']);
  await gone(app, SIGN_IN_PROMPT, id);
  await shows('Espace privé');
});

test('pages are told French first: every request of "main", of a pop-up and of the reload after a sign-in, and what scripts read', async (t) => {
  const from = a.log.length;
  const { app, main } = await startPlatform('page-languages');
  t.after(() => app.stop());
  const FRENCH = 'fr-FR,fr';
  const language = (request) => a.log.slice(from).find((r) => r.request === request)?.language;
  assert.equal(language('GET /meralt/?orva_app=meralt'), FRENCH);

  await main.evaluate('window.open("/meralt/controle/?langue=1"); true');
  const popup = await platformPage(app, (x) => x.url === `${a.origin}/meralt/controle/?langue=1`, 'the pop-up');
  assert.equal(language('GET /meralt/controle/?langue=1'), FRENCH);

  // The page behind a sign-in, then its reload with the user's answer.
  await main.evaluate('location.href = "/meralt/prive/"; true');
  const id = await app.focusedWindow(SIGN_IN_PROMPT);
  await app.xdotool(['type', '--delay', '20', SIGN_IN.user]);
  await app.xdotool(['key', 'Tab']);
  await app.xdotool(['type', '--delay', '20', SIGN_IN.password]);
  await app.xdotool(['key', 'Return']);
  await gone(app, SIGN_IN_PROMPT, id);
  await waitFor(() => main.evaluate('document.title === "Espace privé" && document.readyState === "complete"'), {
    what: 'the page once signed in',
  });
  // The first request, then the reload: asked once more without, then with
  // the user's answer.
  const signIn = a.log.slice(from).filter((r) => r.request === 'GET /meralt/prive/');
  assert.ok(signIn.length >= 2, JSON.stringify(signIn));
  assert.deepEqual([...new Set(signIn.map((r) => r.language))], [FRENCH]);

  // Every request of the run, and what the pages' scripts read.
  assert.deepEqual([...new Set(a.log.slice(from).map((r) => r.language))], [FRENCH]);
  for (const page of [main, popup, await app.launcher()])
    assert.deepEqual(await page.evaluate('[navigator.language, ...navigator.languages]'), ['fr-FR', 'fr-FR', 'fr']);
});

test('a proxy that asks for a sign-in gets the prompt, and the platform loads through it', async (t) => {
  const account = { user: 'relais', password: 'passe du relais', realm: 'Mandataire ORVA' };
  const proxy = await startAuthProxy(account);
  t.after(() => proxy.close());
  // Loopback addresses go through the proxy too.
  const app = await launch('page-proxy-sign-in', { flags: `--proxy-server=${proxy.address} --proxy-bypass-list=<-loopback>` });
  t.after(() => app.stop());

  const id = await app.focusedWindow(SIGN_IN_PROMPT);
  await app.xdotool(['type', '--delay', '20', account.user]);
  await app.xdotool(['key', 'Tab']);
  await app.xdotool(['type', '--delay', '20', account.password]);
  await app.xdotool(['key', 'Return']);
  await gone(app, SIGN_IN_PROMPT, id);
  const main = await mainPage(app);
  assert.equal(await main.evaluate('document.title'), 'Accueil Meralt');
  const signed = 'Basic ' + Buffer.from(`${account.user}:${account.password}`).toString('base64');
  assert.equal(proxy.attempts[0], '');
  assert.ok(proxy.attempts.includes(signed), proxy.attempts.join('\n'));
  assert.ok(proxy.attempts.every((x) => x === '' || x === signed), proxy.attempts.join('\n'));
});
