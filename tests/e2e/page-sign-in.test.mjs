// Servers that ask for a sign-in again and again, and the texts a server puts
// in the sign-in prompt: the user is asked once per server, a cancel holds
// until the user goes elsewhere, the other windows keep working meanwhile,
// and the prompt shows the server's realm as text, no wider than its window.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, sleep } from './lib/app.mjs';
import { platformPage, startOnPage } from './lib/platform.mjs';
import { SIGN_IN_PROMPT, gone, answer, windowPicture, readText, redPixels, geometry, savedServers, useDialogServer } from './lib/dialogs.mjs';
import { startDialogServer, SIGN_IN } from '../fixtures/dialog-server.mjs';

// Each test runs servers of its own on these certificates.
const fx = useDialogServer({ server: false });

// The sign-in prompts on the screen while the page makes `n` more requests
// (`count` reads how many it has made so far).
async function promptsWhile(app, count, n) {
  const from = count();
  const seen = new Set();
  await waitFor(
    async () => {
      for (const id of await app.visibleWindows(SIGN_IN_PROMPT)) seen.add(id);
      return count() - from >= n;
    },
    { what: `${n} more requests of the page` },
  );
  return [...seen];
}

const launch = (name, srv) => startOnPage(name, srv, fx.ca, { wm: true });

test('a server that keeps asking: one prompt while it is open, none after a cancel until the user navigates, and a pop-up keeps working', async (t) => {
  const srv = await startDialogServer({ certs: fx.certs });
  t.after(() => srv.close());
  const { app, main } = await launch('sign-in-loops', srv);
  t.after(() => app.stop());
  const saved = savedServers(app);
  // A pop-up that asks its server every 100 ms.
  await main.evaluate('window.open("/meralt/sonde/"); true');
  const popup = await platformPage(app, (x) => x.url === `${srv.origin}/meralt/sonde/`, 'the pop-up');
  const refused = '^Accès refusé — ORVA Meralt$';

  const rows = [
    { what: 'a new realm at each request', page: '/meralt/auth/nouveau' },
    { what: 'the same realm from a page that reloads itself', page: '/meralt/auth/meme' },
  ];
  const home = async (title) => {
    await app.key(title, 'ctrl+shift+h');
    await waitFor(() => main.evaluate('location.pathname === "/meralt/" && document.readyState === "complete"'), {
      what: 'the start page',
    });
  };
  for (const row of rows) {
    await t.test(row.what, async () => {
      const asked = srv.count(row.page);
      await main.evaluate(`location.href = ${JSON.stringify(row.page)}; true`);
      const id = await app.focusedWindow(SIGN_IN_PROMPT);
      // For three seconds the page asks again and again (seven requests per
      // load): one prompt stays, and the pop-up's requests are answered.
      const polled = await popup.evaluate('window.answered');
      // The rate of both over a fixed time is what is checked here.
      for (let i = 0; i < 6; i++) {
        await sleep(500);
        assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), [id]);
      }
      assert.ok(srv.count(row.page) - asked >= 14, `${srv.count(row.page) - asked} requests`);
      const answered = (await popup.evaluate('window.answered')) - polled;
      assert.ok(answered >= 15, `the pop-up had ${answered} answers in 3 s`);

      await app.xdotool(['key', 'Escape']);
      await gone(app, SIGN_IN_PROMPT, id);
      const cancelled = srv.count(row.page);
      assert.deepEqual(await promptsWhile(app, () => srv.count(row.page), 7), []);
      assert.ok(srv.count(row.page) - cancelled >= 7, 'the page goes on asking');
      assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), []);
      // The user reloading the page is asked again; going home ends it.
      await app.key(refused, 'ctrl+r');
      await answer(app, SIGN_IN_PROMPT, 'Escape');
      assert.deepEqual(await promptsWhile(app, () => srv.count(row.page), 7), []);
      assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), []);
      await home(refused);
    });
  }
  assert.deepEqual(savedServers(app), saved);
});

test('the prompt shows the realm as text in UTF-8, shortens a long host in the middle and stays within its window; signing in loads the page', async (t) => {
  const host = 'espace-des-comptes-et-des-services.plateforme-orva-universite-exemple.localhost';
  const srv = await startDialogServer({ certs: fx.certs, host });
  t.after(() => srv.close());
  const { app, main } = await launch('sign-in-texts', srv);
  t.after(() => app.stop());
  const [mainId] = await app.visibleWindows('^Accueil Meralt — ORVA Meralt$');
  const saved = savedServers(app);

  const realm = `<font size=7 color=red>Privé</font> ${'dépôt '.repeat(40)}fin`;
  await main.evaluate(`location.href = "/meralt/auth/texte?r=" + encodeURIComponent(${JSON.stringify(realm)}); true`);
  const id = await app.focusedWindow(SIGN_IN_PROMPT);
  const picture = await windowPicture(app, id, 'sign-in-texts');
  const seen = await readText(picture);
  // The end of the host and its port, after the cut.
  assert.match(seen, new RegExp(`« espace-des-comptes-(…|\\.{1,3})[a-z.-]*-universite-exemple\\.localhost:${srv.port} »`), seen);
  // The realm: its markup as text, its accents, its start and end around the cut.
  assert.match(seen, /indique : « <font size=7 color=red>Privé<\/fon(…|\.{1,3})/, seen);
  assert.match(seen, /dépôt fin »/, seen);
  assert.doesNotMatch(seen, /Ã/, seen);
  assert.ok(seen.split('dépôt').length - 1 < 40, seen);
  assert.ok((await redPixels(picture)) < 20, 'no red text');
  const prompt = await geometry(app, id);
  const window = await geometry(app, mainId);
  assert.ok(prompt.width <= window.width, `prompt ${prompt.width} px, window ${window.width} px`);
  await app.xdotool(['key', 'Escape']);
  await gone(app, SIGN_IN_PROMPT, id);

  // The user's own navigation to a page behind the sign-in: asked, and the
  // page comes once the user has signed in.
  await main.evaluate(`document.body.insertAdjacentHTML('beforeend', '<a id="compte" href="/meralt/auth/compte">Compte</a>');
    document.getElementById('compte').focus(); true`);
  await app.key('^Accès refusé — ORVA Meralt$', 'Return');
  await answer(app, SIGN_IN_PROMPT, { type: SIGN_IN.user }, 'Tab', { type: SIGN_IN.password }, 'Return');
  await waitFor(() => main.evaluate('document.title === "Espace privé" && document.readyState === "complete"'), {
    what: 'the page behind the sign-in',
  });
  // The engine keeps the answer for the realm: no prompt for the next request.
  assert.equal(await main.evaluate('fetch("/meralt/auth/compte?encore").then((r) => r.status)'), 200);
  assert.deepEqual(await app.visibleWindows(SIGN_IN_PROMPT), []);
  assert.deepEqual(savedServers(app), saved);
});
