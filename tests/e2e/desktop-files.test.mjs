// The files a start writes for the desktop (the desktop entry, the icon in the
// user's icon theme, mimeapps.list) are written only when they would change:
// a start finding them as it would write them leaves them alone, and a start
// finding one changed writes it whole again, with no temporary file left.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitFor, IDENTIFIER } from './lib/app.mjs';

test('a start rewrites only the desktop files that differ from what it would write', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-desktop-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const files = {
    entry: path.join(root, 'data', 'applications', `${IDENTIFIER}.desktop`),
    icon: path.join(root, 'data', 'icons', 'hicolor', '256x256', 'apps', `${IDENTIFIER}.png`),
    list: path.join(root, 'config', 'mimeapps.list'),
  };
  const stat = (f) => {
    const s = fs.statSync(f);
    return { ino: s.ino, mtime: s.mtimeMs };
  };
  const leftovers = () => Object.values(files).filter((f) => fs.existsSync(`${f}.tmp`));

  const first = await startApp({ name: 'desktop-first', root });
  let written;
  try {
    await first.launcher();
    written = await waitFor(
      () => Object.values(files).every((f) => fs.existsSync(f)) && Object.fromEntries(
        Object.entries(files).map(([k, f]) => [k, fs.readFileSync(f)]),
      ),
      { what: 'the desktop files' },
    );
  } finally {
    await first.stop({ keepRoot: true });
  }
  const before = Object.fromEntries(Object.entries(files).map(([k, f]) => [k, stat(f)]));

  // The entry is changed by hand; the icon and the list stay as written.
  fs.writeFileSync(files.entry, '[Desktop Entry]\nType=Application\nName=Changed\n');
  const changedEntry = stat(files.entry);

  const second = await startApp({ name: 'desktop-second', root });
  try {
    // The files are written before the launcher's page is loaded.
    await second.launcher();
    await waitFor(() => fs.readFileSync(files.entry).equals(written.entry), { what: 'the entry to be written again' });
    assert.notEqual(stat(files.entry).ino, changedEntry.ino, 'the entry was replaced whole by a rename');
    assert.deepEqual(stat(files.icon), before.icon, 'the icon was written again');
    assert.deepEqual(stat(files.list), before.list, 'mimeapps.list was written again');
    assert.ok(fs.readFileSync(files.icon).equals(written.icon));
    assert.ok(fs.readFileSync(files.list).equals(written.list));
    assert.deepEqual(leftovers(), []);
  } finally {
    await second.stop({ keepRoot: true });
  }
});
