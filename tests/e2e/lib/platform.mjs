// Shared steps of the platform-window tests: certificates with the platform
// fixtures, a recording stand-in for the system's opener, the settings file of
// a start with saved servers, and opening the platform from the launcher.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, after } from 'node:test';
import { makeCerts, settingsFile, profile, startApp, waitFor } from './app.mjs';
import { startPlatformServer, PDF_BYTES } from '../../fixtures/platform-server.mjs';

export { PDF_BYTES };

// Certificates and `count` platform fixtures (tests/fixtures/platform-server.mjs):
// { ca, servers, close }. `ca` is the authority for startApp's trustCa;
// close() stops the servers and removes the certificates.
export async function startPlatforms(count = 1) {
  const certs = await makeCerts();
  const servers = [];
  const close = async () => {
    await Promise.all(servers.map((s) => s.close()));
    fs.rmSync(certs, { recursive: true, force: true });
  };
  try {
    for (let i = 0; i < count; i++) servers.push(await startPlatformServer({ certs }));
  } catch (e) {
    await close();
    throw e;
  }
  return { ca: path.join(certs, 'ca.crt'), servers, close };
}

// The platform fixtures of a test file, started before its tests and stopped
// after them. `servers` holds one object per server from the start, filled in
// once the servers run (so `const [a] = fx.servers` may stand at the top of
// the file); `ca` comes then too. With `opener`, `opener` is a recording
// opener (recordingOpener) from the start.
export function usePlatforms(count = 1, { opener = false } = {}) {
  const fx = { servers: Array.from({ length: count }, () => ({})), opener: opener ? recordingOpener() : undefined };
  let started;
  before(async () => {
    started = await startPlatforms(count);
    started.servers.forEach((s, i) => Object.assign(fx.servers[i], s));
    fx.ca = started.ca;
  });
  after(async () => {
    await started?.close();
    fx.opener?.cleanup();
  });
  return fx;
}

// A folder holding an executable named xdg-open that appends one line per
// call to <folder>/opened.log: "<argument count>" then each argument in
// brackets. Put the folder first in PATH.
// Calls may come at the same time: each builds its whole line first and adds
// it with one write (a single printf of one string, to a file opened for
// appending), so two lines never mix. The shell writes each printf of a
// format with several parts, or each of several printfs, on its own.
export function recordingOpener() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-opener-'));
  const log = path.join(dir, 'opened.log');
  fs.writeFileSync(
    path.join(dir, 'xdg-open'),
    `#!/bin/sh
line=$#
for a in "$@"; do line="$line [$a]"; done
printf '%s' "$line
" >> '${log}'
`,
    { mode: 0o755 },
  );
  return {
    dir,
    lines: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The settings file of a start with these saved servers, the first active;
// `window` changes the stored window state.
export function settingsFiles(addresses, window = {}) {
  return settingsFile({ servers: addresses.map((url) => profile(url, url)), window });
}

// Opens the platform at its start page through the launcher's open_platform
// command; a refused command fails the test with the command's own error.
export async function openPlatform(app, launcher) {
  const answer = await launcher.invoke('open_platform', {});
  if (!answer.ok) throw new Error(`open_platform failed: ${JSON.stringify(answer.error)}\n${app.output()}`);
}

// The application started on a link to `where` of the server (its one
// saved server, trusted through the authority `ca`); resolves { app, main }
// once "main" has loaded that address. Other options go to startApp, their
// `files` beside the settings file.
export async function startOnPage(name, server, ca, { where = '/meralt/', ...opts } = {}) {
  const app = await startApp({
    name,
    args: [`orva-meralt://open?path=${encodeURIComponent(where)}`],
    trustCa: ca,
    ...opts,
    files: { ...settingsFiles([server.address]), ...(opts.files || {}) },
  });
  try {
    // The window adds its query pair to the first address it opens.
    const address = `${server.origin}${where}${where.includes('?') ? '&' : '?'}orva_app=meralt`;
    const main = await app.page((t) => t.url === address);
    await waitFor(
      () => main.evaluate(`location.href === ${JSON.stringify(address)} && document.readyState === "complete"`),
      { what: `"main" at ${address}` },
    );
    return { app, main };
  } catch (e) {
    await app.stop();
    throw e;
  }
}

// Closes the window of "main" (its title, a regular expression) as the user
// does, and gives the window state that the settings file holds once the
// window has gone.
export async function closeMain(app, title) {
  const [id] = await app.windowsNamed(title);
  await app.closeWindow(id);
  return waitFor(async () => {
    if ((await app.windowsNamed(title)).length) return null;
    return JSON.parse(app.readSettings()).window;
  }, { what: '"main" to close' });
}

// The DevTools page of a platform window once its document has loaded.
export async function platformPage(app, pred, what = 'a platform page') {
  const cdp = await app.page(pred);
  // The target may show its address before the document of that address is
  // the one loaded (the first document is an empty one).
  await waitFor(() => cdp.evaluate('location.protocol === "https:" && document.readyState === "complete"'), { what });
  return cdp;
}

// The X window of a platform page titled `title` (its document title), raised,
// and the height of what stands above the page (the menu bar): { id, top }.
export async function raisedWindow(app, page, title) {
  const [id] = await waitFor(() => app.windowsNamed(`^${title} — ORVA Meralt$`).then((l) => l.length && l), {
    what: `the window ${title}`,
  });
  await app.xdotool(['windowraise', id]);
  const geometry = (await app.xdotool(['getwindowgeometry', id])).stdout;
  const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)[1]);
  return { id, top: height - (await page.evaluate('innerHeight')) };
}

// Runs `code` in the page within a real click of the user: a button over
// the page's top left corner (120 × 40) runs it once and goes, and the X
// server clicks it. `win` is the page's raisedWindow. Resolves once the
// click has run the code.
export async function clickToRun(app, page, win, code) {
  await page.evaluate(`{
    window.__clicks = window.__clicks || 0;
    const b = document.createElement('button');
    b.textContent = 'clic';
    b.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:40px;z-index:2147483647';
    b.onclick = () => { b.remove(); window.__clicks++; ${code} };
    document.body.append(b);
  } true`);
  const before = await page.evaluate('window.__clicks');
  await app.xdotool(['windowraise', win.id]);
  await app.xdotool(['mousemove', '--window', win.id, '60', String(win.top + 20)]);
  await app.xdotool(['click', '1']);
  await waitFor(() => page.evaluate(`window.__clicks > ${before}`), { what: 'the click to run' });
}
