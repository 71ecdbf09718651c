// The file chooser of an <input type=file>, opened by the user's real click:
// it starts in the user's home folder, then in the folder the user last chose
// files in, and its title says who asks: the platform's site, or a frame of
// another site in it. (Closing the window while it is open: page-dialogs.)

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { usePlatforms, startOnPage } from './lib/platform.mjs';
import { gone } from './lib/dialogs.mjs';

const fx = usePlatforms(1);
const [a] = fx.servers;

test('the file chooser: the home folder, then the last folder chosen; its title names who asks', async (t) => {
  // Two files of the same name, in the home folder and in Documents.
  const { app, main } = await startOnPage('file-chooser', a, fx.ca, {
    where: '/meralt/autre/',
    wm: true,
    files: { 'home/rapport.txt': 'maison\n', 'home/Documents/rapport.txt': 'documents\n' },
  });
  t.after(() => app.stop());
  const id = await app.focusedWindow('^Cadre d’un autre site — ORVA Meralt$');
  // The page's input, outside the frame of another site; what it got.
  await main.evaluate(`document.body.insertAdjacentHTML('beforeend',
      '<input id="fichier" type="file" style="position:absolute;left:600px;top:250px;width:300px;height:150px">');
    window.read = [];
    document.getElementById('fichier').onchange = async (e) => read.push(await e.target.files[0].text()); true`);
  const site = `« 127\\.0\\.0\\.1:${a.port} »`;
  const OWN = `^Choisir un fichier pour ${site} — ORVA Meralt$`;
  const FRAME = `^Choisir un fichier pour un cadre d’un autre site dans ${site} — ORVA Meralt$`;

  // The user clicks the page's input and types a name (a folder's name
  // opens that folder) in the chooser.
  const choose = async (...typed) => {
    // The same file chosen again changes the input too.
    await main.evaluate('document.getElementById("fichier").value = ""; true');
    await app.xdotool(['mousemove', '--window', id, '750', '350', 'click', '1']);
    const chooser = await app.focusedWindow(OWN);
    for (const name of typed) {
      await app.xdotool(['type', '--delay', '20', name]);
      await app.xdotool(['key', 'Return']);
    }
    await gone(app, OWN, chooser);
  };
  await choose('rapport.txt');
  await waitFor(async () => (await main.evaluate('read')).length === 1, { what: 'the first file' });
  await choose('Documents', 'rapport.txt');
  await waitFor(async () => (await main.evaluate('read')).length === 2, { what: 'the second file' });
  await choose('rapport.txt');
  await waitFor(async () => (await main.evaluate('read')).length === 3, { what: 'the third file' });
  assert.deepEqual(await main.evaluate('read'), ['maison\n', 'documents\n', 'documents\n']);

  // The frame of another site asks: its chooser says so.
  await main.evaluate(`document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(`
    var input = document.createElement('input');
    input.type = 'file';
    input.style = 'position:absolute;left:0;top:90px;width:500px;height:110px';
    document.body.appendChild(input);
    parent.postMessage('prêt', '*');`)}, '*');
    new Promise((resolve) => addEventListener('message', (e) => e.data === 'prêt' && resolve(true)))`);
  await app.xdotool(['mousemove', '--window', id, '250', '170', 'click', '1']);
  const chooser = await app.focusedWindow(FRAME);
  await app.xdotool(['key', 'Escape']);
  await gone(app, FRAME, chooser);
});
