// A page's print requests as a hostile page or frame would make them, and
// page titles that the print dialog turns into a file name.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { sleep, waitFor } from './lib/app.mjs';
import { startOnPage, usePlatforms } from './lib/platform.mjs';
import { PRINT, gone, windowPicture, readText, redPixels, savedServers, useDialogServer } from './lib/dialogs.mjs';

const fx = useDialogServer();
const { srv } = fx;
const platforms = usePlatforms();
const [platform] = platforms.servers;
const FRAME_PAGE = '^Cadre d’un autre site — ORVA Meralt$';

const MAIN = '^Accueil Meralt — ORVA Meralt$';

async function launch(name) {
  const { app, main } = await startOnPage(name, srv, fx.ca, { wm: true });
  await app.focusedWindow(MAIN);
  return { app, main };
}

// The one print dialog on screen, once it holds the focus.
async function printDialog(app) {
  const [id] = await waitFor(() => app.visibleWindows(PRINT).then((l) => l.length === 1 && l), {
    what: 'the print dialog',
  });
  await waitFor(
    async () => {
      await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
      return (await app.xdotool(['getactivewindow'])).stdout.trim() === id;
    },
    { what: 'the focus on the print dialog' },
  );
  return id;
}

// The platform page /meralt/autre/ with a frame of another origin that runs
// what it is sent (tests/fixtures/hostile-frames.mjs), and below the frame
// the platform's own text, its print button and a link.
async function launchWithFrame(name) {
  const { app, main } = await startOnPage(name, platform, platforms.ca, { where: '/meralt/autre/', wm: true });
  try {
    await main.evaluate(`window.asked = 0; window.pressed = 0; window.said = [];
      addEventListener('message', (e) => { if (e.data === 'print') window.asked++; else window.said.push(e.data); });
      document.body.insertAdjacentHTML('beforeend',
        '<p style="position:absolute;left:50px;top:300px;margin:0;font-size:24px">Texte de la plateforme</p>' +
        '<button style="position:absolute;left:50px;top:400px;width:200px;height:50px" ' +
        'onclick="window.pressed++; print()">Imprimer</button>' +
        '<a href="/meralt/plain/" style="position:absolute;left:50px;top:500px;font-size:24px">Page simple</a>'); true`);
    const post = (code) =>
      main.evaluate(`document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(code)}, '*'); true`);
    await waitFor(async () => {
      await post("parent.postMessage('pong', '*')");
      return main.evaluate('window.said.includes("pong")');
    }, { what: 'the frame of another origin' });
    const [id] = await app.visibleWindows(FRAME_PAGE);
    const height = Number(/Geometry: \d+x(\d+)/.exec((await app.xdotool(['getwindowgeometry', id])).stdout)[1]);
    const top = height - (await main.evaluate('innerHeight'));
    // A real click at (x, y) of the page.
    const click = async (x, y) => {
      await app.xdotool(['windowactivate', '--sync', id]).catch(() => {});
      await app.xdotool(['mousemove', '--window', id, String(x), String(top + y), 'click', '1']);
    };
    const spots = { text: [100, 310], button: [150, 425], link: [80, 512] };
    return { app, main, post, click: (spot) => click(...spots[spot]) };
  } catch (e) {
    await app.stop();
    throw e;
  }
}

// Cancels the print dialog `id` and waits for the next one, running
// `meanwhile(elapsed)` between looks until it shows (`elapsed()`: the time
// since the cancel). Gives how long after the cancel the dialog was seen (the
// cancel reaches the program after the key is sent: no sooner than the hold)
// and its id.
async function nextDialogAfterCancel(app, id, meanwhile = async () => {}) {
  const cancelled = Date.now();
  const elapsed = () => Date.now() - cancelled;
  await app.xdotool(['key', 'Escape']);
  await gone(app, PRINT, id);
  for (;;) {
    if ((await app.visibleWindows(PRINT)).length) return { after: elapsed(), id: await printDialog(app) };
    if (elapsed() > 60000) throw new Error('no print dialog within a minute of the cancel');
    await meanwhile(elapsed);
    await sleep(100);
  }
}

// The dialog shows within this time after the hold ends on a busy machine:
// the frame asks every 300 ms, and the dialog takes its time to map.
const LATE = 3000;

test('a frame\'s print loop: after each cancel print() is dropped for 2, then 4, then 8 seconds, whatever the user clicks; the platform\'s button prints again after the hold', async (t) => {
  const { app, main, post, click } = await launchWithFrame('print-frame-loop');
  t.after(() => app.stop());
  const asked = () => main.evaluate('window.asked');
  await post("window.loop = setInterval(() => { print(); parent.postMessage('print', '*'); }, 300)");
  let id = await printDialog(app);

  // The user clicks in the platform's text early in each hold; the frame
  // asks three times after each click, and no dialog shows before the hold
  // is over.
  const clicks = [];
  for (const hold of [2000, 4000]) {
    const next = await nextDialogAfterCancel(app, id, async (elapsed) => {
      if (elapsed() > hold - 1500 || clicks.filter((c) => c.hold === hold).length >= 2) return;
      await click('text');
      const before = await asked();
      await waitFor(async () => (await asked()) >= before + 3, { what: 'three print() calls after the click' });
      clicks.push({ hold, settled: elapsed() });
    });
    id = next.id;
    assert.ok(next.after >= hold && next.after < hold + LATE, `the dialog ${next.after} ms after the cancel (hold ${hold})`);
  }
  assert.ok(clicks.some((c) => c.hold === 4000 && c.settled < 4000), JSON.stringify(clicks));

  // The frame stops; the platform's own print button, pressed by the user
  // every second, prints nothing during the third hold and again once it is
  // over.
  await post("clearInterval(window.loop); parent.postMessage('stopped', '*')");
  await waitFor(() => main.evaluate('window.said.includes("stopped")'), { what: 'the frame to stop' });
  const stopped = await asked();
  const presses = [];
  const next = await nextDialogAfterCancel(app, id, async (elapsed) => {
    if (presses.length && elapsed() - presses.at(-1) < 1000) return;
    await click('button');
    presses.push(elapsed());
  });
  id = next.id;
  assert.ok(next.after >= 8000 && next.after < 8000 + 1000 + LATE, `the dialog ${next.after} ms after the cancel`);
  assert.ok(presses.filter((p) => p < 7000).length >= 3, JSON.stringify(presses));
  assert.equal(await main.evaluate('window.pressed'), presses.length);
  assert.equal(await asked(), stopped);

  // A navigation of the user: the page's next print() shows the dialog at
  // once, though a fourth hold would last 16 seconds.
  await app.xdotool(['key', 'Escape']);
  await gone(app, PRINT, id);
  await click('link');
  await waitFor(() => main.evaluate('location.pathname === "/meralt/plain/" && document.readyState === "complete"'), {
    what: 'the page the user went to',
  });
  await main.evaluate('print(); true');
  id = await printDialog(app);
  await app.xdotool(['key', 'Escape']);
  await gone(app, PRINT, id);
});

test('page titles with markup, accents or great length become plain file names, and the question about an existing file is plain text', async (t) => {
  const { app, main } = await launch('print-titles');
  t.after(() => app.stop());
  const saved = savedServers(app);
  const rows = [
    { title: 'Relevé d’été 2024', file: 'Relevé d’été 2024.pdf' },
    { title: 'é'.repeat(150), file: `${'é'.repeat(100)}.pdf` },
    {
      title: '<font size=7 color=red>Relevé</font><img src=x>',
      file: '_font size=7 color=red_Relevé__font__img src=x_.pdf',
      existing: true,
    },
  ];
  for (const row of rows) {
    await t.test(row.title.slice(0, 40), async () => {
      await main.evaluate(`location.href = "/meralt/?t=" + encodeURIComponent(${JSON.stringify(row.title)}); true`);
      await waitFor(() => main.evaluate(`document.title === ${JSON.stringify(row.title)} && document.readyState === "complete"`), {
        what: 'the titled page',
      });
      const file = path.join(app.dirs.home, row.file);
      if (row.existing) fs.writeFileSync(file, 'ancien');
      await main.evaluate('print(); true');
      const id = await printDialog(app);
      await app.xdotool(['key', 'Return']);
      if (!row.existing) {
        await waitFor(() => fs.existsSync(file) && fs.readFileSync(file).subarray(0, 5).toString() === '%PDF-', {
          timeout: 30000,
          what: file,
        });
        await gone(app, PRINT, id);
        return;
      }
      // The dialog asks before it replaces the file.
      const [question] = await waitFor(
        () => app.visibleWindows(PRINT).then((l) => l.filter((x) => x !== id)).then((l) => l.length === 1 && l),
        { what: 'the question about the existing file' },
      );
      const picture = await windowPicture(app, question, 'print-existing-file');
      // The tags show as text (OCR reads an underscore as a space or nothing
      // at times).
      const seen = await readText(picture);
      assert.match(seen, /home\/[_ ]*font size=7 color=red[_ ]*Relevé[_ ]*font[_ ]*img src=x[_ ]*\.pdf existe\. Voulez-vous l.écraser/, seen);
      assert.ok((await redPixels(picture)) < 20, 'no red text');
      // No: the file stays as it was, and the dialog is cancelled.
      await app.xdotool(['windowactivate', '--sync', question]).catch(() => {});
      await app.xdotool(['key', 'Escape']);
      await gone(app, PRINT, question);
      await printDialog(app);
      await app.xdotool(['key', 'Escape']);
      await gone(app, PRINT, id);
      assert.equal(fs.readFileSync(file, 'utf8'), 'ancien');
    });
  }
  assert.deepEqual(savedServers(app), saved);
});
