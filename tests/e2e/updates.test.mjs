// Updates in the running application, against a local update service: the
// silent check 8 seconds after start shows the release banner in the
// launcher; accepting it downloads, verifies and runs the package, and once
// the package has installed the release the application starts again; a
// package that fails, or one signed with another key, is refused and the
// application keeps running; the check asked for from the menu reports an
// up-to-date application. The cases run side by side, each with its own
// application, service and folders.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, Cdp, startApp, waitFor, sleep, run } from './lib/app.mjs';
import { startUpdateServer } from '../fixtures/update-server.mjs';

const ARCH = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7', riscv64: 'riscv64' }[process.arch];
const CHECK_PATH = `/api/v1/apps/updates/meralt/linux/${ARCH}/1.1.0/`;
const PACKAGE_PATH = '/packages/orva-meralt-1.2.0.sh';
const BANNER = '#orva-update-banner';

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

// Signs the file with the key; the Base64 of the signature file.
async function sign(key, file) {
  const sig = `${file}.${path.basename(key.sec)}.minisig`;
  await must('minisign', ['-S', '-s', key.sec, '-m', file, '-x', sig, '-t', 'orva test package']);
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

function release(signature) {
  return {
    version: 'v1.2.0',
    notes: '  Corrections et nouveautés.\n',
    pub_date: '2026-01-01T10:00:00Z',
    platforms: { [`linux-${ARCH}`]: { url: `https://127.0.0.1:$PORT${PACKAGE_PATH}`, signature } },
  };
}

function startWith(name, service, key) {
  const tmp = fs.mkdtempSync(path.join(dir, `${name}-tmp-`));
  return startApp({
    name: `updates-${name}`,
    env: {
      // The updater trusts the system's certificate store, here the test
      // authority alone.
      SSL_CERT_FILE: path.join(certs, 'ca.crt'),
      ORVA_TEST_OPEN_SERVER: service.origin,
      ORVA_TEST_UPDATER_PUBKEY: key.pubB64,
      TMPDIR: tmp,
    },
  });
}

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
  test('the silent check offers the release; accepting installs it and the application starts again', async (t) => {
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

    await page.evaluate(`document.querySelector('${BANNER} button:last-child').click(); true`).catch(() => {});
    const { code } = await app.waitExit(30000);
    assert.equal(code, 0);
    // The application ran the package itself and waited for it.
    assert.equal(fs.readFileSync(marker, 'utf8'), `installed by ${first} with 0 arguments\n`);
    const download = service.requests.find((r) => r.path === PACKAGE_PATH);
    assert.equal(download?.accept, 'application/octet-stream');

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
      await page.evaluate(`document.querySelector('${BANNER} button:last-child').click(); true`);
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

  test('a package signed with another key is refused and the application keeps running', async (t) => {
    const marker = path.join(dir, 'installed-bad');
    const pkg = makePackage('bad-package.sh', marker);
    const service = await updateService({ release: release(await sign(otherKey, pkg)), packageFile: pkg });
    t.after(() => service.close());
    const app = await startWith('bad-signature', service, goodKey);
    t.after(() => app.stop());
    const page = await app.launcher();

    await waitBanner(page, (b) => b.buttons.includes('Mettre à jour'), 'the release banner');
    await page.evaluate(`document.querySelector('${BANNER} button:last-child').click(); true`);
    const failure = await waitBanner(page, (b) => b.title === 'ORVA Meralt', 'the install-failure notice');
    assert.match(
      failure.text,
      /^La mise à jour n'a pas pu être installée : .+\nL'application actuelle reste en place\.$/s,
    );
    assert.deepEqual(failure.buttons, ['Fermer']);
    assert.equal(failure.count, 1);
    assert.ok(service.requests.some((r) => r.path === PACKAGE_PATH));
    await page.screenshot('updates-install-failure');

    // The refused release is gone: the route does nothing until a new check.
    await page.evaluate(`location.href = ${JSON.stringify('/__orva_update__/install')}; true`);
    // A download of the package would have begun by now.
    await sleep(1500);
    assert.equal((await readBanner(page))?.title, 'ORVA Meralt');
    assert.equal(service.requests.filter((r) => r.path === PACKAGE_PATH).length, 1);
    assert.equal(await page.evaluate('location.href'), 'orva://localhost/index.html');
    assert.ok(app.running);
    assert.ok(!fs.existsSync(marker));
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

    await pickMenuEntry(app, '^ORVA Meralt$', 2);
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
