// Bridge calls from the launcher with arguments of the wrong shape: each one
// is refused on its own and the program goes on answering.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';

const NOT_OBJECT = (name) => `invalid args for command \`${name}\`: the arguments must be a JSON object`;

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
    ['probe_server', '{ address: 5 }', 'invalid args `address` for command `probe_server`: invalid type: a number, expected a string'],
    ['set_auto_open', '{ enabled: 1e308 }', 'invalid args `enabled` for command `set_auto_open`: invalid type: a number, expected a boolean'],
    ['open_platform', '{ target: ["home"] }', 'invalid args `target` for command `open_platform`: invalid type: an array, expected a string or null'],
    ['save_server', '{ label: "x" }', 'invalid args `address` for command `save_server`: missing required key `address`'],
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
  assert.deepEqual(await call('no_such_command', '{}'), { ok: false, error: 'command no_such_command not found' });

  assert.equal((await page.invoke('desktop_state')).ok, true);
  assert.ok(app.running, app.output());
});
