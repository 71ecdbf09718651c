// Updates in the running application, against a local update service: the
// silent check 8 seconds after start shows the release banner in the
// launcher; the user's click on its button (X input) downloads, verifies and
// runs the package, and once the package has installed the release the
// application starts again; a page's script, or a frame of another origin in
// a platform page, going to the install route installs nothing; a package
// that fails, one signed with another key, or one signed as another release
// is refused with a French reason and the application keeps running; the
// check asked for from the menu reports an up-to-date application. The cases
// run side by side, each with its own application, service and folders.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, Cdp, startApp, waitFor, sleep, run } from './lib/app.mjs';
import { startOnPage } from './lib/platform.mjs';
import { startUpdateServer } from '../fixtures/update-server.mjs';
import { startPlatformServer } from '../fixtures/platform-server.mjs';

const ARCH = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7', riscv64: 'riscv64' }[process.arch];
const CHECK_PATH = `/api/v1/apps/updates/meralt/linux/${ARCH}/1.1.0/`;
const PACKAGE_PATH = '/packages/orva-meralt-1.2.0.sh';
const BANNER = '#orva-update-banner';
const ACCEPT = `${BANNER} button:last-child`;
const ROUTE = '/__orva_update__/install';

let dir;
let certs;
let goodKey;
let otherKey;

async function must(cmd, args, opts) {
  const r = await run(cmd, args, { timeout: 30000, ...opts });
  if (r.code !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.code}): ${r.stderr}`);
  return r;
}

async function makeKey(name) {
  const pub = path.join(dir, `${name}.pub`);
  const sec = path.join(dir, `${name}.key`);
  await must('minisign', ['-G', '-f', '-W', '-p', pub, '-s', sec]);
  return { pub, sec, pubB64: fs.readFileSync(pub).toString('base64') };
}

// Signs the file with the key, as a release is signed: its version in the
// trusted comment. The Base64 of the signature file.
async function sign(key, file, comment = 'orva-meralt 1.2.0 linux') {
  const sig = `${file}.${path.basename(key.sec)}.minisig`;
  await must('minisign', ['-S', '-s', key.sec, '-m', file, '-x', sig, '-t', comment]);
  return fs.readFileSync(sig).toString('base64');
}

// A package that records its run in a marker file (the process that started
// it, and its arguments), then ends with `status`; `body` replaces the whole
// script.
function makePackage(name, marker, { status = 0, body } = {}) {
  const file = path.join(dir, name);
  const script = body ?? `#!/bin/sh\nsleep 1\necho "installed by $PPID with $# arguments" > '${marker}'\nexit ${status}\n`;
  fs.writeFileSync(file, script, { mode: 0o755 });
  return file;
}

// The running processes of the application program that use this start's
// folders: the application, and the one a restart leaves outside the harness.
function programsOf(app) {
  const bin = fs.realpathSync(app.bin);
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (fs.realpathSync(`/proc/${pid}/exe`) !== bin) continue;
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_CONFIG_HOME=${app.dirs.config}`)) pids.push(Number(pid));
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return pids;
}

async function endProcess(pid) {
  const alive = () => fs.existsSync(`/proc/${pid}`) && !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  await waitFor(() => !alive(), { timeout: 5000 }).catch(() => process.kill(pid, 'SIGKILL'));
}

// An update service offering `release` (or answering `check`), the package
// at PACKAGE_PATH; records every request.
async function updateService({ release, check, packageFile }) {
  const requests = [];
  const routes = { [CHECK_PATH]: check ?? { status: 200, json: release } };
  if (packageFile) routes[PACKAGE_PATH] = { status: 200, file: packageFile };
  const server = await startUpdateServer({ certs, routes }, (e) => requests.push(e));
  return { ...server, requests, origin: `https://127.0.0.1:${server.port}` };
}

function release(signature, version = 'v1.2.0') {
  return {
    version,
    notes: '  Corrections et nouveautés.\n',
    pub_date: '2026-01-01T10:00:00Z',
    platforms: { [`linux-${ARCH}`]: { url: `https://127.0.0.1:$PORT${PACKAGE_PATH}`, signature } },
  };
}

// The environment of a start whose updater asks `service` and trusts `key`.
function updaterEnv(name, service, key) {
  return {
    // The updater trusts the system's certificate store, here the test
    // authority alone.
    SSL_CERT_FILE: path.join(certs, 'ca.crt'),
    ORVA_TEST_OPEN_SERVER: service.origin,
    ORVA_TEST_UPDATER_PUBKEY: key.pubB64,
    TMPDIR: fs.mkdtempSync(path.join(dir, `${name}-tmp-`)),
  };
}

function startWith(name, service, key) {
  return startApp({ name: `updates-${name}`, env: updaterEnv(name, service, key) });
}

// The X window whose title matches `title`, raised, and the height of what
// stands above its page (the menu bar).
async function raisedWindow(app, page, title) {
  const [id] = await waitFor(() => app.windowsNamed(title).then((l) => l.length && l), { what: `the window ${title}` });
  await app.xdotool(['windowraise', id]);
  // The X server may answer an empty geometry while the window settles.
  const height = await waitFor(async () => {
    const m = /Geometry: \d+x(\d+)/.exec((await app.xdotool(['getwindowgeometry', id])).stdout);
    return m && Number(m[1]);
  }, { what: `the geometry of ${title}` });
  return { id, top: height - (await page.evaluate('innerHeight')) };
}

// A click of the user (X input) at the page's point (x, y) of the window.
async function userClickAt(app, page, title, x, y) {
  const { id, top } = await raisedWindow(app, page, title);
  await app.xdotool(['mousemove', '--window', id, String(Math.round(x)), String(Math.round(top + y))]);
  await app.xdotool(['click', '1']);
}

// A click of the user in the middle of the element.
async function userClick(app, page, title, selector) {
  const [x, y] = await page.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  })()`);
  await userClickAt(app, page, title, x, y);
}

const LAUNCHER = '^ORVA Meralt$';

// The banner's heading, text and button labels, or null.
function readBanner(page) {
  return page.evaluate(`(() => {
    const b = document.querySelector(${JSON.stringify(BANNER)});
    if (!b) return null;
    return {
      count: document.querySelectorAll(${JSON.stringify(BANNER)}).length,
      role: b.getAttribute('role'),
      title: b.querySelector('strong').textContent,
      text: b.querySelector('div').textContent,
      buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
    };
  })()`);
}

function waitBanner(page, pred, what, timeout = 20000) {
  return waitFor(async () => {
    const b = await readBanner(page);
    return b && pred(b) ? b : null;
  }, { timeout, interval: 150, what });
}

const RELEASE_TEXT =
  'Version 1.2.0 disponible (vous utilisez la 1.1.0).\nCorrections et nouveautés.\n' +
  'Vos documents et vos réglages sont conservés.';

// Opens the first submenu of the window's menu bar with the mouse, then picks
// its `index`-th entry (separators skipped) from the keyboard.
async function pickMenuEntry(app, title, index) {
  const [id] = await waitFor(async () => {
    const found = await app.windowsNamed(title);
    return found.length ? found : null;
  }, { what: `a window named ${title}` });
  await app.openMenuBar(id);
  const keys = [...Array(index).fill('Down'), 'Return'];
  await app.xdotool(['key', '--delay', '120', ...keys]);
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-updates-'));
  certs = path.join(dir, 'certs');
  await must('bash', [path.join(ROOT, 'tests/fixtures/make-certs.sh'), certs], { timeout: 60000 });
  [goodKey, otherKey] = await Promise.all([makeKey('good'), makeKey('other')]);
});

after(() => {
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

describe('updates', { concurrency: true }, () => {
  test('the silent check offers the release; the user’s click on its button installs it and the application starts again', async (t) => {
    const marker = path.join(dir, 'installed-good');
    const pkg = makePackage('good-package.sh', marker);
    const service = await updateService({ release: release(await sign(goodKey, pkg)), packageFile: pkg });
    t.after(() => service.close());
    const started = Date.now();
    const app = await startWith('accept', service, goodKey);
    t.after(() => app.stop());
    const page = await app.launcher();
    const first = app.proc.pid;

    const banner = await waitBanner(page, (b) => b.buttons.includes('Mettre à jour'), 'the release banner');
    assert.ok(Date.now() - started >= 8000, 'the check waits 8 seconds after start');
    assert.deepEqual(banner, {
      count: 1,
      role: 'alertdialog',
      title: 'Mise à jour de ORVA Meralt',
      text: RELEASE_TEXT,
      buttons: ['Plus tard', 'Mettre à jour'],
    });
    const check = service.requests.find((r) => r.path === CHECK_PATH);
    assert.equal(check?.accept, 'application/json');
    await page.screenshot('updates-release-banner');

    // The page's script going to the route, even with the engine's word that
    // the user is active, is not the user: had it started the installation,
    // its progress notice would stand in place of the banner by now.
    await page.evaluate(`location.href = ${JSON.stringify(ROUTE)}; true`);
    await sleep(1000);
    assert.equal((await readBanner(page)).buttons.at(-1), 'Mettre à jour');

    await userClick(app, page, LAUNCHER, ACCEPT);
    const { code } = await app.waitExit(30000);
    assert.equal(code, 0);
    // The application ran the package itself and waited for it.
    assert.equal(fs.readFileSync(marker, 'utf8'), `installed by ${first} with 0 arguments\n`);
    const downloads = service.requests.filter((r) => r.path === PACKAGE_PATH);
    assert.equal(downloads.length, 1);
    assert.equal(downloads[0].accept, 'application/octet-stream');

    // Then it came back: a new process, which holds the single instance
    // (it shows its launcher rather than handing over to a running one).
    const [second] = await waitFor(() => {
      const pids = programsOf(app).filter((pid) => pid !== first);
      return pids.length === 1 && pids;
    }, { timeout: 20000, what: 'the application to start again' });
    t.after(() => endProcess(second));
    const target = await waitFor(async () => {
      const res = await fetch(`http://127.0.0.1:${app.port}/json/list`);
      return (await res.json()).find((x) => x.type === 'page' && x.url.startsWith('orva://localhost/'));
    }, { timeout: 30000, what: 'the launcher of the new start' });
    const again = await Cdp.connect(target.webSocketDebuggerUrl);
    t.after(() => again.close());
    await waitFor(() => again.evaluate('document.readyState === "complete" && document.body.dataset.view === "first"'), {
      what: 'the launcher page of the new start',
    });
    assert.equal((await again.invoke('desktop_state')).ok, true);
    assert.deepEqual(programsOf(app), [second]);
    again.close();
    await endProcess(second);
  });

  test('a package that fails or cannot be started is reported, and nothing starts again', async (t) => {
    const cases = [
      { name: 'exit-3', status: 3, error: "le paquet s'est terminé avec le code de sortie 3" },
      {
        name: 'not-a-program',
        body: 'installer sans en-tête\n',
        error: "le paquet n'a pas pu être lancé : le fichier n'est pas un programme exécutable",
      },
    ];
    await Promise.all(cases.map(async (c) => {
      const marker = path.join(dir, `installed-${c.name}`);
      const pkg = makePackage(`${c.name}.sh`, marker, c);
      const service = await updateService({ release: release(await sign(goodKey, pkg)), packageFile: pkg });
      t.after(() => service.close());
      const app = await startWith(c.name, service, goodKey);
      t.after(() => app.stop());
      const page = await app.launcher();
      await waitBanner(page, (b) => b.buttons.includes('Mettre à jour'), 'the release banner');
      await userClick(app, page, LAUNCHER, ACCEPT);
      const failure = await waitBanner(page, (b) => b.title === 'ORVA Meralt', 'the install-failure notice', 30000);
      assert.equal(
        failure.text,
        `La mise à jour n'a pas pu être installée : ${c.error}\nL'application actuelle reste en place.`,
        c.name,
      );
      if (c.status) assert.match(fs.readFileSync(marker, 'utf8'), /^installed by \d+/);
      // The program must go on running, alone, past the installer's end.
      await sleep(1500);
      assert.ok(app.running, c.name);
      assert.deepEqual(programsOf(app), [app.proc.pid], c.name);
    }));
  });

  test('in a platform page neither its script nor a frame of another origin installs; the user’s click on the button does', async (t) => {
    const marker = path.join(dir, 'installed-platform');
    const pkg = makePackage('platform-package.sh', marker, { body: `#!/bin/sh\necho run >> '${marker}'\nexit 3\n` });
    const service = await updateService({ release: release(await sign(goodKey, pkg)), packageFile: pkg });
    t.after(() => service.close());
    const platform = await startPlatformServer({ certs });
    t.after(() => platform.close());
    const { app, main } = await startOnPage('updates-platform', platform, path.join(certs, 'ca.crt'), {
      where: '/meralt/autre/',
      env: updaterEnv('platform', service, goodKey),
    });
    t.after(() => app.stop());
    const title = '^Cadre d’un autre site — ORVA Meralt$';
    const route = JSON.stringify(platform.origin + ROUTE);
    const downloads = () => service.requests.filter((r) => r.path === PACKAGE_PATH).length;
    // A script of the page without the engine's word that the user is
    // active, as its own timers run; and one sent to the frame of another
    // origin (https://localhost:<port>, 500 × 200 at the page's top left).
    const noGesture = async (expression) => {
      const r = await main.send('Runtime.evaluate', { expression, userGesture: false, returnByValue: true });
      if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
      return r.result.value;
    };
    const post = (code) =>
      noGesture(`document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(code)}, '*'); true`);

    await waitBanner(main, (b) => b.buttons.includes('Mettre à jour'), 'the release banner in the platform window');
    await main.evaluate(`window.__pong = false; addEventListener('message', (e) => { if (e.data === 'pong') window.__pong = true; }); true`);
    await waitFor(async () => {
      await post("parent.postMessage('pong', '*')");
      return main.evaluate('window.__pong');
    }, { what: 'the frame of another origin' });

    // The page's own timer goes to the route again and again, and the frame
    // sends the top there right after the user's click in it: the click went
    // into the frame, no document of the page had it.
    await noGesture(`window.__tries = setInterval(() => { location.href = ${JSON.stringify(ROUTE)}; }, 200); true`);
    await post(`document.addEventListener('pointerdown', () => setTimeout(() => { top.location = ${route}; }, 100), { once: true })`);
    await sleep(500);
    await userClickAt(app, main, title, 100, 150);
    await sleep(1000);
    await noGesture('clearInterval(window.__tries); true');
    // The frame, which has had the user's click, tries again and again while
    // the user clicks in the platform's own document.
    await post(`window.__tries = setInterval(() => { top.location = ${route}; }, 200)`);
    await userClickAt(app, main, title, 800, 300);
    await sleep(1500);
    await post('clearInterval(window.__tries)');
    // The frame takes the focus: the key the user types goes to it.
    await post(`window.focus(); document.body.tabIndex = 0; document.body.focus();
      document.addEventListener('keydown', () => {
        const a = document.createElement('a'); a.target = '_top'; a.href = ${route}; document.body.append(a); a.click();
      }, { once: true })`);
    await sleep(300);
    await app.xdotool(['key', 'x']);
    await sleep(1000);
    assert.equal(downloads(), 0);
    assert.equal((await readBanner(main)).buttons.at(-1), 'Mettre à jour');
    assert.equal(await main.evaluate('location.pathname'), '/meralt/autre/');

    // The barrier: a check from the menu offers the release again (had any of
    // the above installed it, it would have been downloaded by now, and again
    // below); the user's click on the button installs it, once.
    await main.evaluate(`document.querySelector('${BANNER}').dataset.shown = 'before'; true`);
    await pickMenuEntry(app, title, 2);
    await waitFor(() => main.evaluate(`(() => {
      const b = document.querySelector('${BANNER}');
      return !!b && b.dataset.shown !== 'before' && b.querySelector('button:last-child').textContent === 'Mettre à jour';
    })()`), { timeout: 20000, what: 'the banner of the second check' });
    assert.equal(service.requests.filter((r) => r.path === CHECK_PATH).length, 2);
    await userClick(app, main, title, ACCEPT);
    const failure = await waitBanner(main, (b) => b.title === 'ORVA Meralt', 'the install-failure notice', 30000);
    assert.equal(
      failure.text,
      "La mise à jour n'a pas pu être installée : le paquet s'est terminé avec le code de sortie 3\n" +
        "L'application actuelle reste en place.",
    );
    assert.equal(downloads(), 1);
    assert.equal(fs.readFileSync(marker, 'utf8'), 'run\n');
    assert.ok(app.running);
  });

  test('a package signed with another key, or signed as another release, is refused and nothing runs', async (t) => {
    const cases = [
      {
        name: 'other-key',
        key: otherKey,
        error: /^le paquet a été signé avec une autre clé \(identifiant [0-9A-F]{16} au lieu de [0-9A-F]{16}\)$/,
      },
      {
        // A genuine package of 1.0.0 offered as 99.0.0.
        name: 'older-release',
        key: goodKey,
        comment: 'orva-meralt 1.0.0 linux',
        version: '99.0.0',
        error: /^la signature du paquet est celle de la version 1\.0\.0, et non de la version 99\.0\.0 annoncée$/,
      },
    ];
    await Promise.all(cases.map(async (c) => {
      const marker = path.join(dir, `installed-${c.name}`);
      const pkg = makePackage(`${c.name}.sh`, marker);
      const signature = await sign(c.key, pkg, c.comment);
      const service = await updateService({ release: release(signature, c.version), packageFile: pkg });
      t.after(() => service.close());
      const app = await startWith(c.name, service, goodKey);
      t.after(() => app.stop());
      const page = await app.launcher();
      const downloads = () => service.requests.filter((r) => r.path === PACKAGE_PATH).length;

      const offered = await waitBanner(page, (b) => b.buttons.includes('Mettre à jour'), 'the release banner');
      assert.match(offered.text, new RegExp(`^Version ${(c.version ?? '1.2.0').replaceAll('.', '\\.')} disponible`), c.name);
      // A button of an older banner, still in the page.
      await page.evaluate(`(() => {
        const old = document.createElement('button');
        old.id = 'ancienne';
        old.textContent = 'Mettre à jour';
        old.style.cssText = 'position:fixed;left:20px;top:20px;width:160px;height:40px;z-index:2147483000';
        old.addEventListener('click', () => { location.href = ${JSON.stringify(ROUTE)}; });
        document.body.append(old);
        return true;
      })()`);
      await userClick(app, page, LAUNCHER, ACCEPT);
      const failure = await waitBanner(page, (b) => b.title === 'ORVA Meralt', 'the install-failure notice');
      const [, reason] = /^La mise à jour n'a pas pu être installée : (.+)\nL'application actuelle reste en place\.$/s.exec(failure.text) ?? [];
      assert.match(reason ?? failure.text, c.error, c.name);
      assert.deepEqual(failure.buttons, ['Fermer']);
      assert.equal(failure.count, 1);
      assert.equal(downloads(), 1);
      if (c.name === 'other-key') await page.screenshot('updates-install-failure');

      // The refused release is gone: the older banner's button does nothing
      // until a new check. The barrier: the check asked for from the menu
      // comes after the click, and no second download comes before it.
      await userClick(app, page, LAUNCHER, '#ancienne');
      await pickMenuEntry(app, LAUNCHER, 2);
      await waitFor(() => service.requests.filter((r) => r.path === CHECK_PATH).length === 2, { what: 'the second check' });
      await waitBanner(page, (b) => b.buttons.includes('Mettre à jour'), 'the release banner again');
      assert.equal(downloads(), 1, c.name);
      assert.equal(await page.evaluate('location.href'), 'orva://localhost/index.html');
      assert.ok(app.running);
      assert.ok(!fs.existsSync(marker), `${c.name}: nothing ran`);
    }));
  });

  test('a silent check with nothing newer shows nothing; the menu check reports the application up to date', async (t) => {
    const service = await updateService({ check: { status: 204 } });
    t.after(() => service.close());
    const app = await startWith('up-to-date', service, goodKey);
    t.after(() => app.stop());
    const page = await app.launcher();

    await waitFor(() => service.requests.some((r) => r.path === CHECK_PATH), {
      timeout: 20000,
      what: 'the silent check',
    });
    // The check's answer has nothing to show: no banner may come.
    await sleep(1000);
    assert.equal(await readBanner(page), null);

    await pickMenuEntry(app, LAUNCHER, 2);
    const notice = await waitBanner(page, () => true, 'the up-to-date notice', 10000);
    assert.deepEqual(notice, {
      count: 1,
      role: 'alertdialog',
      title: 'ORVA Meralt',
      text: 'ORVA Meralt est à jour.',
      buttons: ['Fermer'],
    });
    assert.equal(service.requests.filter((r) => r.path === CHECK_PATH).length, 2);
  });
});
