// The launcher page as the local origin serves it: its policy stands first in
// the head, scripts from the origin run, inline scripts and handlers do not.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/app.mjs';

test('the policy lets the origin\'s scripts run and blocks inline ones', async (t) => {
  const app = await startApp({ name: 'local-origin' });
  t.after(() => app.stop());
  const page = await app.launcher();
  await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: 'the launcher page' });

  // The policy is the first element of the head, with the two script hashes.
  const meta = await page.evaluate(`(() => {
    const first = document.head.firstElementChild;
    return first && first.httpEquiv === 'Content-Security-Policy' ? first.content : null;
  })()`);
  assert.ok(meta, 'the policy element comes first in the head');
  const script = meta.split('; ').find((d) => d.startsWith('script-src '));
  assert.match(script, /^script-src 'self' 'unsafe-inline' 'sha256-[A-Za-z0-9+/]{43}=' 'sha256-[A-Za-z0-9+/]{43}='$/);

  // main.js, served by the origin, ran.
  assert.equal(await page.evaluate('typeof window.refreshDesktopState'), 'function');

  // An inline script and an inline handler added to the page do not run:
  // the policy reports each of the two as it refuses it.
  await page.evaluate(`(() => {
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (e) => __refused.push(e.effectiveDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    const img = document.createElement('img');
    img.setAttribute('onerror', 'window.__handlerRan = true');
    img.src = 'data:,not-an-image';
    document.body.appendChild(img);
    return true;
  })()`);
  await waitFor(() => page.evaluate('__refused.filter((d) => d.startsWith("script-src")).length === 2'), {
    what: 'the policy to refuse the inline script and the inline handler',
  });
  assert.equal(await page.evaluate('window.__inlineRan === true'), false);
  assert.equal(await page.evaluate('window.__handlerRan === true'), false);

  // A script of the origin added the same way runs.
  await page.evaluate(`(() => {
    const s = document.createElement('script');
    s.src = 'platform-toolbar.js';
    document.body.appendChild(s);
    return true;
  })()`);
  await waitFor(() => page.evaluate('!!document.getElementById("orva-desktop-server")'), {
    what: "the origin's script to run",
  });
});
