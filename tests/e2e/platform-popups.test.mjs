// The platform's own pop-ups against the real application: a page that opens
// its module pages as it loads sees them open in turn, in the order asked, up
// to the ten pop-ups that may be open at once. (The rate of two a second is
// shown with storms in page-storms.test.mjs.)

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';

const fx = usePlatforms(1);
const [server] = fx.servers;

test('twelve module pages asked at load: ten open in turn, in order; the eleventh and twelfth are dropped', async (t) => {
  const { app, main } = await startOnPage('popups-at-load', server, fx.ca, { where: '/meralt/modules/?n=12' });
  t.after(() => app.stop());
  // The module pages asked of the server, in order of number: a pop-up asks
  // for its page once built.
  const asked = () =>
    [...new Set(server.requests.map((r) => /^GET \/meralt\/titre\/\?t=Module%20(\d+)$/.exec(r)?.[1]).filter(Boolean))]
      .map(Number)
      .sort((x, y) => x - y);

  const windows = async () => {
    const ids = await app.visibleWindows('^Module [0-9]+ — ORVA Meralt$');
    const named = [];
    for (const id of ids) named.push([Number(id), await app.windowTitle(id)]);
    // Window ids grow in the order the windows were made.
    return named.sort((x, y) => x[0] - y[0]).map(([, title]) => title);
  };
  const titles = (n) => Array.from({ length: n }, (_, i) => `Module ${i + 1} — ORVA Meralt`);
  const ten = await waitFor(async () => {
    const shown = await windows();
    return shown.length === 10 && shown;
  }, { what: 'ten pop-ups', timeout: 60000 });
  assert.deepEqual(ten, titles(10));
  // Each module page was asked once, the eleventh and twelfth never.
  assert.deepEqual(asked(), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);

  // With ten open nothing more is taken. Once one is closed the page's next
  // request opens at once: the eleventh and twelfth were never waiting.
  const [first] = await app.windowsNamed('^Module 1 — ORVA Meralt$');
  await app.closeWindow(first);
  await waitFor(async () => (await windows()).length === 9, { what: 'the first pop-up closed' });
  await main.evaluate(`window.open('/meralt/titre/?t=Module%2013'); true`);
  const shown = await waitFor(async () => {
    const all = await windows();
    return all.length === 10 && all;
  }, { what: 'the thirteenth module page' });
  assert.deepEqual(shown, [...titles(10).slice(1), 'Module 13 — ORVA Meralt']);
  assert.deepEqual(asked(), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13]);
});
