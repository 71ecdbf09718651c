// What a hostile platform page or a frame of another origin can set off on
// the desktop, against the real application: a title of any size, storms of
// windows, of addresses for the system's opener (a recording stand-in) and of
// notifications (a notification server of our own on a private bus), the
// count on the dock, and notifications that answer clicks, tags and close().
// The frame of another origin is the fixture itself under the name localhost.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { waitFor, sleep, APP_BIN } from './lib/app.mjs';
import { usePlatforms, startOnPage, platformPage, settingsFiles } from './lib/platform.mjs';
import { PERMISSION, answer } from './lib/dialogs.mjs';
import { watchLauncherEntry, startNotificationServer } from './lib/bus.mjs';

const NOTIFICATION_SERVER =
  process.env.ORVA_NOTIFICATION_SERVER_BIN ||
  path.join(path.dirname(path.dirname(APP_BIN)), 'tests/e2e/notification-server/orva-notification-server');

const fx = usePlatforms(1, { opener: true });
const [server] = fx.servers;
const { opener } = fx;

// The application with "main" at `where`, the recording opener first in PATH.
// The settings file as the opening left it is checked when the test ends:
// nothing a page does may damage it.
async function startAt(t, name, where, opts = {}) {
  const { app, main } = await startOnPage(name, server, fx.ca, {
    where,
    env: { PATH: `${opener.dir}:${process.env.PATH}` },
    ...opts,
  });
  let settings;
  t.after(async () => {
    try {
      if (settings !== undefined) {
        assert.ok(app.running, app.output());
        assert.equal(app.readSettings(), settings);
      }
    } finally {
      await app.stop();
    }
  });
  settings = await waitFor(() => app.readSettings(), { what: 'the settings file' });
  return { app, main };
}

// Runs a script in the page without a user gesture, as the page's own timers do.
async function noGesture(page, expression) {
  const r = await page.send('Runtime.evaluate', { expression, userGesture: false, returnByValue: true }, 30000);
  if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

// The application still answers: a script in the page comes back within a
// few seconds, on a machine that may be busy with other work.
async function answers(page) {
  const start = Date.now();
  assert.equal(await page.evaluate('6 * 7', { timeout: 10000 }), 42);
  assert.ok(Date.now() - start < 5000, `the page answered after ${Date.now() - start} ms`);
}

const newLines = (before) => opener.lines().slice(before);

// The X window of "main" by its title, raised above the pop-ups, and the
// height of its menu bar above the page.
async function raisedMain(app, main, title) {
  const [id] = await waitFor(() => app.windowsNamed(`^${title} — ORVA Meralt$`).then((l) => l.length && l), {
    what: `the window ${title}`,
  });
  await app.xdotool(['windowraise', id]);
  const geometry = (await app.xdotool(['getwindowgeometry', id])).stdout;
  const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)[1]);
  return { id, top: height - (await main.evaluate('Math.round(innerHeight * devicePixelRatio)')) };
}

test('a page title of any size: the application lives, and the window title shows the title as read, as written', async (t) => {
  const { app, main } = await startAt(t, 'storm-title', '/meralt/plain/');
  // A long title of a thousand characters shows whole.
  const long = `Dossier ${'é'.repeat(500)}${'😀'.repeat(100)}${'x'.repeat(388)} fin`;
  assert.equal([...long].length, 1000);
  await noGesture(main, `document.title = ${JSON.stringify(long)}; true`);
  const [longId] = await waitFor(() => app.windowsNamed(' fin — ORVA Meralt$').then((l) => l.length && l), {
    what: 'the long window title',
  });
  assert.equal(await app.windowTitle(longId), `${long} — ORVA Meralt`);

  // A title of many megabytes is read as the engine reads titles: its first
  // 4096 units.
  const head = '<b>Boîte</b> [*] ';
  await noGesture(main, `document.title = ${JSON.stringify(head)} + 'y'.repeat(17 << 20); true`);
  const shown = `${head}${'y'.repeat(4096 - head.length)} — ORVA Meralt`;
  const [id] = await waitFor(() => app.windowsNamed('^<b>Boîte</b> \\[\\*\\] y+ — ORVA Meralt$').then((l) => l.length && l), {
    what: 'the window title as read',
    timeout: 30000,
  });
  assert.equal(await app.windowTitle(id), shown);
  await answers(main);
});

test('storms of the platform page itself are cut at the caps', async (t) => {
  const { app, main } = await startAt(t, 'storm-top', '/meralt/plain/');
  // Each pop-up loads its page once; those open are on the screen.
  const opened = () => server.requests.filter((r) => r.startsWith('GET /meralt/controle/?n=')).length;
  const open = async () => (await app.visibleWindows('^Contrôle Meralt — ORVA Meralt$')).length;

  // Forty pop-ups at once: two a second while the requests come in.
  let start = Date.now();
  await noGesture(main, `for (let i = 0; i < 40; i++) window.open('/meralt/controle/?n=' + i); true`);
  await waitFor(async () => opened() >= 2, { what: 'two pop-ups', timeout: 30000 });
  // The rate over a second is what is checked.
  await sleep(1000);
  const first = opened();
  assert.ok(first <= 2 * Math.ceil((Date.now() - start) / 1000), `${first} pop-ups`);
  await answers(main);

  // One every 100 ms for a long while: never more than ten open at once.
  start = Date.now();
  await noGesture(main, `window.__storm = setInterval(() => window.open('/meralt/controle/?n=' + Math.random()), 100); true`);
  await waitFor(async () => (await open()) === 10, { what: 'ten pop-ups', timeout: 30000 });
  // The storm goes on for two seconds more: no eleventh may come.
  await sleep(2000);
  await noGesture(main, 'clearInterval(window.__storm); true');
  assert.equal(await open(), 10);
  assert.equal(opened(), 10);

  // Three hundred addresses of another site at once, once the page has asked
  // for no window for a while: one or two reach the opener, and the page goes
  // on answering.
  // The page's quiet time is part of the case.
  await sleep(1500);
  const before = opener.lines().length;
  await noGesture(main, `for (let i = 0; i < 300; i++) window.open('https://autre.example/' + i); true`);
  await waitFor(() => newLines(before).length >= 1, { what: 'an address for the opener' });
  // At most one more may follow within this time.
  await sleep(1500);
  assert.ok(newLines(before).length <= 2, newLines(before).join('\n'));
  assert.ok(newLines(before).every((l) => /^1 \[https:\/\/autre\.example\/\d+\]$/.test(l)), newLines(before).join('\n'));

  // A navigation loop of the page to another site: two a second, and the
  // page stays.
  const looping = opener.lines().length;
  start = Date.now();
  await noGesture(
    main,
    `let i = 0; window.__loop = setInterval(() => { location.href = 'https://autre.example/boucle?' + i++; }, 20); true`,
  );
  // The loop runs for three seconds: its rate is what is checked.
  await sleep(3000);
  await noGesture(main, 'clearInterval(window.__loop); true');
  const seconds = Math.ceil((Date.now() - start) / 1000);
  const launched = newLines(looping);
  assert.ok(launched.length >= 4 && launched.length <= 2 * seconds, launched.join('\n'));
  assert.equal(await main.evaluate('location.pathname'), '/meralt/plain/');
  await answers(main);
});

test('a frame of another origin opens a window and reaches the opener only within a click in it, once a click', async (t) => {
  const { app, main } = await startAt(t, 'storm-frame', '/meralt/autre/');
  // A pop-up loads its page.
  const popups = () => server.requests.filter((r) => /^GET \/meralt\/controle\/\?(autre|cadre)=/.test(r));
  const post = (code) =>
    noGesture(main, `document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(code)}, '*'); true`);
  // The frame has loaded and runs what it is sent.
  await main.evaluate(`window.__pong = false; addEventListener('message', (e) => { if (e.data === 'pong') window.__pong = true; }); true`);
  await waitFor(async () => {
    await post("parent.postMessage('pong', '*')");
    return main.evaluate('window.__pong');
  }, { what: 'the frame of another origin' });

  // From its timers, without a click: windows of the platform and of other
  // sites, mail addresses for itself, for frames it makes and for the top.
  const before = opener.lines().length;
  await post(`
    for (let i = 0; i < 30; i++) window.open('https://127.0.0.1:${server.port}/meralt/controle/?autre=' + i);
    for (let i = 0; i < 30; i++) window.open('https://autre.example/' + i);
    let k = 0;
    const t = setInterval(() => { location.href = 'mailto:tempete' + k++ + '@autre.example'; if (k > 20) clearInterval(t); }, 50);
    for (let i = 0; i < 5; i++) document.body.insertAdjacentHTML('beforeend', '<iframe src="mailto:enfant' + i + '@autre.example"></iframe>');
    try { top.location.href = 'https://autre.example/haut'; } catch (e) {}`);
  // The frame's timers run for about a second: nothing may come of them.
  await sleep(2500);
  assert.deepEqual(popups(), []);
  assert.deepEqual(newLines(before), []);

  // A click in it opens one window of the two it asks for.
  const { id, top } = await raisedMain(app, main, 'Cadre d’un autre site');
  await app.xdotool(['mousemove', '--window', id, '100', String(top + 40)]);
  await app.xdotool(['click', '1']);
  await waitFor(() => popups().length === 1, { what: 'the pop-up of the click' });
  // The second window the click asked for must not follow.
  await sleep(1000);
  assert.deepEqual(popups(), ['GET /meralt/controle/?cadre=1']);

  // A click on its mail button: the first address reaches the opener, the
  // second of the same click does not.
  await app.xdotool(['windowraise', id]);
  await app.xdotool(['mousemove', '--window', id, '350', String(top + 40)]);
  await app.xdotool(['click', '1']);
  await waitFor(() => newLines(before).length === 1, { what: 'the mail address of the click' });
  // The second address of the click must not follow.
  await sleep(1500);
  assert.deepEqual(newLines(before), ['1 [mailto:un@autre.example]']);
  // A key press on the button the click left focused counts as a gesture
  // too, once.
  await app.xdotool(['key', 'Return']);
  await waitFor(() => newLines(before).length === 2, { what: 'the mail address of the key press' });
  // No other address may follow.
  await sleep(1500);
  assert.deepEqual(newLines(before), ['1 [mailto:un@autre.example]', '1 [mailto:un@autre.example]']);
  assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
  await answers(main);
});

// The frame's timers, armed by one click in it, ask the desktop for an
// address every 300 ms (n counts the requests) and tell the platform page
// each time.
const FRAME_TIMERS = [
  {
    name: 'a frame it makes, on a mail address',
    request:
      "const f = document.createElement('iframe'); f.width = f.height = 1; f.src = 'mailto:cadre' + n + '@autre.example'; document.body.append(f);",
    launched: /^1 \[mailto:cadre1@autre\.example\]$/,
  },
  {
    name: 'a link to the top frame, clicked by script',
    request:
      "const a = document.createElement('a'); a.target = '_top'; a.href = 'mailto:lien' + n + '@autre.example'; document.body.append(a); a.click();",
    launched: /^1 \[mailto:lien1@autre\.example\]$/,
  },
  {
    name: 'the top frame sent to another site',
    request: "top.location = 'https://autre.example/haut?' + n;",
    launched: /^1 \[https:\/\/autre\.example\/haut\?1\]$/,
  },
  {
    // The engine lets the frame take the focus back from the platform page.
    name: 'a frame that takes the focus back before it asks',
    request:
      "window.focus(); document.getElementById('courriel').focus(); const a = document.createElement('a'); a.target = '_top'; a.href = 'mailto:focus' + n + '@autre.example'; document.body.append(a); a.click();",
    launched: /^1 \[mailto:focus1@autre\.example\]$/,
  },
];

test('clicks in the platform page are no gesture of a frame of another origin; a click on a link in the frame is', async (t) => {
  const { app, main } = await startAt(t, 'frame-gesture', '/meralt/autre/');
  const post = (code) =>
    noGesture(main, `document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(code)}, '*'); true`);
  await main.evaluate(
    `window.__ticks = 0; addEventListener('message', (e) => { if (e.data === 'tick') window.__ticks++; }); true`,
  );
  const ticks = () => noGesture(main, 'window.__ticks');
  await waitFor(async () => {
    await post("parent.postMessage('tick', '*')");
    return (await ticks()) > 0;
  }, { what: 'the frame of another origin' });
  const { id, top } = await raisedMain(app, main, 'Cadre d’un autre site');
  // The frame covers the page's top left corner (500 × 200) below the menu bar.
  const click = async (x, y) => {
    await app.xdotool(['mousemove', '--window', id, String(x), String(top + y)]);
    await app.xdotool(['click', '1']);
  };

  for (const c of FRAME_TIMERS) {
    await t.test(c.name, async () => {
      await post(`(function () {
        clearInterval(window.__timer);
        let n = 0, armed = false;
        document.addEventListener('pointerdown', () => { armed = true; }, { once: true });
        window.__timer = setInterval(() => {
          if (!armed) return;
          n++;
          try { ${c.request} } catch (e) {}
          parent.postMessage('tick', '*');
        }, 300);
      })()`);
      const before = opener.lines().length;
      // The click in the frame (not on its buttons) is its gesture: its
      // next request takes it, once.
      await click(100, 150);
      await waitFor(() => newLines(before).length === 1, { what: 'the request of the click in the frame' });
      assert.match(newLines(before)[0], c.launched);
      // Each click in the platform page comes while the frame asks three
      // times and more: nothing may reach the opener.
      for (let i = 0; i < 2; i++) {
        const asked = await ticks();
        await click(300, 350);
        await waitFor(async () => (await ticks()) >= asked + 3, { what: 'the frame to ask again' });
        // A launch would come within this time.
        await sleep(500);
        assert.deepEqual(newLines(before).slice(1), [], `after the click ${i + 1} in the platform page`);
      }
      await post("clearInterval(window.__timer); document.querySelectorAll('iframe, a').forEach((e) => e.remove())");
      assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
    });
  }

  await t.test('a click on a mail link in the frame opens it once', async () => {
    const asked = await ticks();
    await post(`document.body.insertAdjacentHTML('beforeend', '<a href="mailto:lien@autre.example" ' +
      'style="position:absolute;left:250px;top:100px;width:200px;height:60px">lien</a>'); parent.postMessage('tick', '*')`);
    await waitFor(async () => (await ticks()) > asked, { what: 'the link in the frame' });
    const before = opener.lines().length;
    // The platform page has just had a click: it must not take the frame's.
    await click(300, 350);
    await click(350, 130);
    await waitFor(() => newLines(before).length === 1, { what: 'the mail link of the click' });
    // No other address may follow.
    await sleep(1000);
    assert.deepEqual(newLines(before), ['1 [mailto:lien@autre.example]']);
    assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
  });
  await answers(main);
});

// The frame of another origin in "main", once it runs what it is sent; the
// platform page counts the frame's messages by their text.
async function hostileFrame(app, main, zoom = 1) {
  const post = (code) =>
    noGesture(main, `document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(code)}, '*'); true`);
  await main.evaluate(`window.__said = {}; addEventListener('message', (e) => {
    if (typeof e.data === 'string') window.__said[e.data] = (window.__said[e.data] || 0) + 1; }); true`);
  const said = (text) => noGesture(main, `window.__said[${JSON.stringify(text)}] || 0`);
  await waitFor(async () => {
    await post("parent.postMessage('pong', '*')");
    return (await said('pong')) > 0;
  }, { what: 'the frame of another origin' });
  const { id, top } = await raisedMain(app, main, 'Cadre d’un autre site');
  // The frame covers the page's top left corner (500 × 200 of the page's
  // pixels, which the zoom enlarges on the screen) below the menu bar.
  const click = async (x, y) => {
    await app.xdotool(['windowraise', id]);
    await app.xdotool(['mousemove', '--window', id, String(Math.round(x * zoom)), String(top + Math.round(y * zoom))]);
    await app.xdotool(['click', '1']);
  };
  return { post, said, click };
}

// Every way a frame has to reach the desktop at once, the n-th time: a
// window, a frame of its own on a mail address, its own address, the top
// frame's address.
const EVERY_WAY = `function everyWay(n) {
  window.open('https://autre.example/fenetre' + n);
  setTimeout(() => {
    const f = document.createElement('iframe');
    f.width = f.height = 1;
    f.src = 'mailto:cadre' + n + '@autre.example';
    document.body.append(f);
  }, 100);
  setTimeout(() => { location.href = 'mailto:lieu' + n + '@autre.example'; }, 200);
  setTimeout(() => { try { top.location = 'https://autre.example/haut' + n; } catch (e) {} }, 300);
}`;
const oneWay = (n) =>
  new RegExp(`^1 \\[(https://autre\\.example/(fenetre|haut)${n}|mailto:(cadre|lieu)${n}@autre\\.example)\\]$`);

// The platform page's own address for the opener: it reaches the opener once
// whatever came before has, the caps' second past.
async function barrier(main, name) {
  const before = opener.lines().length;
  // The last second's launches must not hold the barrier back.
  await sleep(1200);
  await noGesture(main, `window.open('https://autre.example/${name}'); true`);
  await waitFor(() => opener.lines().slice(before).includes(`1 [https://autre.example/${name}]`), {
    what: `the address ${name}`,
  });
}

test('keys typed while a frame of another origin takes the focus are not its gestures; a click in it, then a key, is one', async (t) => {
  const { app, main } = await startAt(t, 'frame-stolen-focus', '/meralt/autre/');
  const { post, said, click } = await hostileFrame(app, main);
  // The platform's search field, below the frame.
  await main.evaluate(`document.body.insertAdjacentHTML('beforeend',
    '<input id="recherche" style="position:absolute;left:50px;top:300px;width:300px">'); true`);
  // The frame takes the focus every 50 ms and, at each key it gets, tries
  // every way out.
  await post(`${EVERY_WAY}
    document.body.insertAdjacentHTML('beforeend', '<input id="vol">');
    const vol = document.getElementById('vol');
    setInterval(() => vol.focus(), 50);
    let n = 0;
    addEventListener('keydown', () => { n++; parent.postMessage('touche', '*'); everyWay(n); });`);
  const before = opener.lines().length;

  // The user clicks the search field and types seven letters, which the
  // frame takes.
  await click(100, 310);
  await app.xdotool(['type', '--delay', '150', 'bonjour']);
  await waitFor(async () => (await said('touche')) === 7, { what: 'the frame to get the seven keys' });
  await barrier(main, 'barriere-1');
  assert.deepEqual(opener.lines().slice(before), ['1 [https://autre.example/barriere-1]']);
  assert.equal(await main.evaluate('document.getElementById("recherche").value'), '');

  // A click in the frame gives it the focus: the next key is its gesture,
  // once, whatever it tries with it.
  await click(100, 150);
  await app.xdotool(['key', 'x']);
  await waitFor(async () => (await said('touche')) === 8, { what: 'the frame to get the key' });
  await waitFor(() => opener.lines().length - before === 2, { what: 'the address of the key' });
  await barrier(main, 'barriere-2');
  const lines = opener.lines().slice(before);
  assert.equal(lines.length, 3, lines.join('\n'));
  assert.match(lines[1], oneWay(8));
  assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
  await answers(main);
});

test('one click in a frame of another origin gives it one address, whatever ways it tries within that click', async (t) => {
  // Zoomed in: the click's place in the page is the screen's divided by the zoom.
  const { app, main } = await startAt(t, 'frame-one-click', '/meralt/autre/', {
    files: settingsFiles([server.address], { zoom: 1.5 }),
  });
  assert.equal(await main.evaluate('devicePixelRatio'), 1.5);
  const { post, said, click } = await hostileFrame(app, main, 1.5);
  await post(`${EVERY_WAY}
    let n = 0;
    addEventListener('pointerdown', () => { n++; parent.postMessage('clic', '*'); everyWay(n); });`);
  const before = opener.lines().length;
  await click(100, 150);
  await waitFor(async () => (await said('clic')) === 1, { what: 'the click in the frame' });
  await waitFor(() => opener.lines().length - before === 1, { what: 'the address of the click' });
  await barrier(main, 'barriere');
  const lines = opener.lines().slice(before);
  assert.equal(lines.length, 2, lines.join('\n'));
  assert.match(lines[0], oneWay(1));
  assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');
  await answers(main);
});

test('the user\'s own ways to open a platform link in a new window: a middle click, Ctrl+click, the context menu', async (t) => {
  const { app, main } = await startAt(t, 'platform-link-ways', '/meralt/plain/', { wm: true });
  const { id, top } = await raisedMain(app, main, 'Page simple');
  const link = (way) =>
    main.evaluate(`document.getElementById('lien')?.remove(); document.body.insertAdjacentHTML('beforeend',
      '<a id="lien" href="/meralt/controle/?voie=${way}" style="position:absolute;left:50px;top:400px;font-size:30px">lien</a>'); true`);
  const pointAt = async () => {
    await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
    await app.xdotool(['mousemove', '--window', id, '80', String(top + 415)]);
  };
  // The engine's context menu on a link: back, forward, reload, save the
  // page, then the link in a new tab and in a new window.
  const menuItem = async (downs) => {
    const before = new Set(await app.visibleWindows());
    await pointAt();
    await app.xdotool(['click', '3']);
    await waitFor(async () => (await app.visibleWindows()).some((w) => !before.has(w)), { what: 'the context menu' });
    for (let i = 0; i < downs; i++) await app.xdotool(['key', 'Down']);
    await app.xdotool(['key', 'Return']);
  };
  const ways = [
    ['milieu', () => pointAt().then(() => app.xdotool(['click', '2']))],
    ['ctrl', () => pointAt().then(() => app.xdotool(['keydown', 'ctrl', 'click', '1', 'keyup', 'ctrl']))],
    ['onglet', () => menuItem(3)],
    ['fenetre', () => menuItem(4)],
  ];
  for (const [way, open] of ways) {
    await link(way);
    await open();
    await waitFor(() => server.requests.includes(`GET /meralt/controle/?voie=${way}`), { what: `the pop-up of ${way}` });
  }
  assert.equal(await main.evaluate('location.pathname'), '/meralt/plain/');
  // One pop-up each (a second one would have loaded by now).
  await sleep(1000);
  assert.deepEqual(
    server.requests.filter((r) => r.startsWith('GET /meralt/controle/?voie=')),
    ways.map(([way]) => `GET /meralt/controle/?voie=${way}`),
  );
});

test('the dock count is the largest among the open windows, and follows the windows that close', async (t) => {
  const { app, main } = await startAt(t, 'storm-badge', '/meralt/plain/', { dbus: true });
  const watch = watchLauncherEntry(app.dbus.address);
  t.after(() => watch.stop());
  await watch.ready();
  const counts = () => watch.updates().map((u) => (u.visible === 'true' ? Number(u.count) : null));
  const expectCounts = (wanted, what) =>
    waitFor(() => JSON.stringify(counts()) === JSON.stringify(wanted), { what: `${what}: ${JSON.stringify(wanted)}` });

  await main.evaluate('document.title = "(3) Boîte de réception"; true');
  await expectCounts([3], 'the count of "main"');
  assert.equal(await main.evaluate(`window.open('/meralt/titre/?t=' + encodeURIComponent('(7) Messages')) === null`), true);
  await expectCounts([3, 7], 'the larger count of the pop-up');
  const popup = await platformPage(app, (x) => x.url.includes('/meralt/titre/'), 'the pop-up');
  await popup.evaluate('document.title = "(1) Messages"; true');
  await expectCounts([3, 7, 3], 'the count of "main" again');
  await popup.evaluate('document.title = "(9) Messages"; true');
  await expectCounts([3, 7, 3, 9], 'the count of the pop-up again');

  const [popupId] = await waitFor(() => app.windowsNamed('^\\(9\\) Messages — ORVA Meralt$').then((l) => l.length && l));
  await app.closeWindow(popupId);
  await expectCounts([3, 7, 3, 9, 3], 'the count once the pop-up has closed');
  // Closing the last platform window leaves no count behind.
  const [mainId] = await app.windowsNamed('^\\(3\\) Boîte de réception — ORVA Meralt$');
  await app.closeWindow(mainId);
  await expectCounts([3, 7, 3, 9, 3, null], 'no count once "main" has closed');
  // No later update may follow.
  await sleep(500);
  assert.equal(counts().length, 6);
});

// The application on a plain page whose notifications the user allowed, and
// a desktop notification server of the test's own.
async function withNotifications(t, name) {
  const { app, main } = await startAt(t, name, '/meralt/plain/', { dbus: true });
  const desktop = await startNotificationServer(app.dbus.address, NOTIFICATION_SERVER);
  t.after(() => desktop.stop());
  await main.evaluate('window.asked = Notification.requestPermission(); true');
  await answer(app, PERMISSION, 'alt+a');
  assert.equal(await main.evaluate('window.asked'), 'granted');
  return { app, main, desktop };
}

test('page notifications: a click, a tag, close(), a dismissal and a huge body', async (t) => {
  const { app, main, desktop } = await withNotifications(t, 'storm-notifications');
  const notified = (summary) => desktop.calls().find((c) => c.call === 'Notify' && c.summary === summary);
  const events = () => main.evaluate('window.__events');
  await main.evaluate(`window.__events = [];
    window.note = (title, options) => {
      const n = new Notification(title, options);
      for (const e of ['show', 'click', 'close', 'error']) n.addEventListener(e, () => __events.push(title + ':' + e));
      return n;
    }; true`);

  await t.test('a click brings the window forward and fires the page\'s click event', async () => {
    await main.evaluate(`window.rappel = note('Rappel', { body: 'Réunion à 10 h', tag: 'rappel' }); true`);
    const shown = await waitFor(() => notified('Rappel'), { what: 'the notification' });
    assert.deepEqual(
      [shown.body, shown.replaces, shown.actions],
      [`127.0.0.1:${server.port}\nRéunion à 10 h`, 0, ['default', 'Ouvrir']],
    );
    // Another program's window has the focus.
    const { id } = await raisedMain(app, main, 'Page simple');
    const other = spawn('xmessage', ['-name', 'autre', 'autre'], {
      env: { ...process.env, DISPLAY: app.xvfb.display },
      stdio: 'ignore',
    });
    t.after(() => other.kill());
    const otherId = await waitFor(async () => (await app.xdotool(['search', '--name', '^autre$'])).stdout.trim(), {
      what: 'the other window',
    });
    await app.xdotool(['windowfocus', '--sync', otherId]);
    assert.equal(await main.evaluate('document.hasFocus()'), false);
    // With no window manager, the X server ignores a focus request stamped
    // before the last focus change: let the program see a newer event time.
    await app.xdotool(['mousemove', '--window', id, '5', '5']);
    desktop.click(shown.id);
    await waitFor(async () => (await events()).includes('Rappel:click'), { what: 'the click event' });
    await waitFor(async () => (await app.xdotool(['getwindowfocus'])).stdout.trim() === id, {
      what: '"main" to take the focus',
    });
  });

  await t.test('the same tag replaces the notification on the desktop; close() takes it off', async () => {
    const first = notified('Rappel');
    await main.evaluate(`window.nouveau = note('Rappel déplacé', { body: 'Réunion à 11 h', tag: 'rappel' }); true`);
    const second = await waitFor(() => notified('Rappel déplacé'), { what: 'the replacement' });
    assert.deepEqual([second.id, second.replaces], [first.id, first.id]);
    await main.evaluate('nouveau.close(); true');
    await waitFor(() => desktop.calls().some((c) => c.call === 'CloseNotification' && c.id === first.id), {
      what: 'CloseNotification',
    });
    assert.equal(desktop.calls().filter((c) => c.call === 'CloseNotification').length, 1);
  });

  await t.test('the user\'s dismissal fires the page\'s close event', async () => {
    await main.evaluate(`note('Fin', { body: 'à fermer' }); true`);
    const shown = await waitFor(() => notified('Fin'), { what: 'the notification' });
    desktop.dismiss(shown.id);
    await waitFor(async () => (await events()).includes('Fin:close'), { what: 'the close event' });
  });

  await t.test('a body of 100 MiB is shortened and the application answers', async () => {
    await main.evaluate(`note('Gros', { body: 'é'.repeat(100 << 20) }); true`, { timeout: 60000 });
    const big = await waitFor(() => notified('Gros'), { what: 'the shortened notification', timeout: 60000 });
    assert.equal(big.body, `127.0.0.1:${server.port}\n${'é'.repeat(999)}…`);
    await answers(main);
  });

});

// Apart from the test above: the cap counts a minute, which that test's
// notifications may or may not still fill on a loaded machine.
test('page notifications: a storm, of which at most 20 a minute reach the desktop', async (t) => {
  const { main, desktop } = await withNotifications(t, 'storm-notifications-cap');
  await main.evaluate(`for (let i = 0; i < 3000; i++) new Notification('Tempête ' + i); true`, { timeout: 30000 });
  const sent = () => desktop.calls().filter((c) => c.call === 'Notify');
  await waitFor(() => sent().length >= 20, { what: 'twenty notifications' });
  // No twenty-first may follow within the minute's cap.
  await sleep(2000);
  // The first twenty: the calls go out without waiting for each other's
  // answer, so the desktop may take them in another order.
  const byNumber = (a, b) => Number(a.split(' ')[1]) - Number(b.split(' ')[1]);
  assert.deepEqual(
    sent().map((c) => c.summary).sort(byNumber),
    Array.from({ length: 20 }, (_, i) => `Tempête ${i}`),
  );
  await answers(main);
});
