// Shared steps of the platform-window tests: certificates, the platform
// fixture, a recording stand-in for the system's opener, the settings file of
// a start with saved servers, and opening the platform from the launcher.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { run, ROOT, IDENTIFIER, waitFor } from './app.mjs';
import { startPlatformServer } from '../../fixtures/platform-server.mjs';

export async function makeCerts() {
  const certs = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-certs-'));
  const made = await run('bash', [path.join(ROOT, 'tests/fixtures/make-certs.sh'), certs], { timeout: 60000 });
  assert.equal(made.code, 0, made.stderr);
  return certs;
}

export { startPlatformServer };

// A folder holding an executable named xdg-open that appends one line per
// call to <folder>/opened.log: "<argument count>" then each argument in
// brackets. Put the folder first in PATH.
export function recordingOpener() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-opener-'));
  const log = path.join(dir, 'opened.log');
  fs.writeFileSync(
    path.join(dir, 'xdg-open'),
    `#!/bin/sh\n{ printf '%s' "$#"; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\\n'; } >> '${log}'\n`,
    { mode: 0o755 },
  );
  return {
    dir,
    lines: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The settings file of a start with these saved servers, the first active.
export function settingsFiles(addresses, window = {}) {
  const text = JSON.stringify({
    version: 1,
    active: addresses[0],
    auto_open: false,
    servers: addresses.map((url) => ({ url, label: url, last_ok: 0, last_latency_ms: 0, last_opened: 0 })),
    window: { width: 1000, height: 700, maximized: false, zoom: 1.0, ...window },
  });
  return { [`config/${IDENTIFIER}/desktop-settings.json`]: text };
}

// Opens the platform at its start page from the launcher: through the
// launcher's open_platform command, or, where the program has no such
// command, through the menu shortcut of the start page (Ctrl+Shift+H).
export async function openPlatform(app, launcher) {
  const answer = await launcher.invoke('open_platform', {});
  if (!answer.ok) await app.key('^ORVA Meralt$', 'ctrl+shift+h');
}

// The DevTools page of a platform window once its document has loaded.
export async function platformPage(app, pred, what = 'a platform page') {
  const cdp = await app.page(pred);
  // The target may show its address before the document of that address is
  // the one loaded (the first document is an empty one).
  await waitFor(() => cdp.evaluate('location.protocol === "https:" && document.readyState === "complete"'), { what });
  return cdp;
}
