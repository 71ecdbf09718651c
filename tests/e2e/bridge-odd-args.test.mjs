// Bridge calls from the launcher with arguments of the wrong shape: each one
// is refused on its own and the program goes on answering.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';

const NOT_OBJECT = (name) => `Arguments invalides pour la commande « ${name} » : ils doivent former un objet JSON.`;

test('arguments of the wrong shape are refused; the program keeps answering', async (t) => {
  const app = await startApp({ name: 'bridge-odd-args' });
  t.after(() => app.stop());
  const page = await app.launcher();
  const call = (name, argsExpression) =>
    page.evaluate(
      `window.__ORVA_MERALT__.core.invoke(${JSON.stringify(name)}, ${argsExpression})` +
        `.then(v => ({ ok: true, value: v }), e => ({ ok: false, error: e }))`,
    );
  const refused = [
    ['save_server', '[1, 2]', NOT_OBJECT('save_server')],
    ['desktop_state', '"text"', NOT_OBJECT('desktop_state')],
    ['select_server', '7', NOT_OBJECT('select_server')],
    // A lone surrogate is no Unicode text: the whole call is refused.
    ['select_server', '{ url: "https://a.example/\\ud800" }', NOT_OBJECT('select_server')],
    ['probe_server', '{ address: 5 }', 'Argument « address » invalide pour la commande « probe_server » : un nombre au lieu d’un texte.'],
    ['set_auto_open', '{ enabled: 1e308 }', 'Argument « enabled » invalide pour la commande « set_auto_open » : un nombre au lieu d’un booléen.'],
    ['open_platform', '{ target: ["home"] }', 'Argument « target » invalide pour la commande « open_platform » : un tableau au lieu d’un texte ou de null.'],
    ['save_server', '{ label: "x" }', 'Argument « address » invalide pour la commande « save_server » : la clé obligatoire « address » manque.'],
    // A framework command is first looked up in the grant, whatever its arguments.
    ['plugin:window|close', '[1, 2]', 'Command plugin:window|close not allowed by ACL'],
    ['plugin:updater|check', '"text"', 'Command plugin:updater|check not allowed by ACL'],
    ['plugin:app|version', '[1, 2]', NOT_OBJECT('plugin:app|version')],
  ];
  for (const [name, args, error] of refused)
    assert.deepEqual(await call(name, args), { ok: false, error }, `${name} ${args}`);

  // Deeply nested arguments the command does not read.
  const deep = await call('desktop_state', '(() => { let v = {}; for (let i = 0; i < 5000; i++) v = { v }; return v; })()');
  assert.equal(deep.ok, true, JSON.stringify(deep));
  // A call with an argument name no command knows, and an unknown command.
  assert.equal((await call('module_info', '{ "\\u0000": null }')).ok, true);
  assert.deepEqual(await call('no_such_command', '{}'), { ok: false, error: 'Commande « no_such_command » introuvable.' });

  assert.equal((await page.invoke('desktop_state')).ok, true);
  assert.ok(app.running, app.output());
});
