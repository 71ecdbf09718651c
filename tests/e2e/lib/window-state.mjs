// The state of a platform window as the window manager and its page see it.

import assert from 'node:assert/strict';
import { run, waitFor } from './app.mjs';

// The window titled `title`: full screen and maximized from _NET_WM_STATE,
// its page's size and the element its page shows full screen.
export async function windowView(app, cdp, title) {
  const [id] = await app.windowsNamed(title);
  const r = await run('xprop', ['-id', id, '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: app.xvfb.display } });
  const page = JSON.parse(
    await cdp.evaluate(
      'JSON.stringify({ size: [innerWidth, innerHeight], element: document.fullscreenElement && document.fullscreenElement.tagName })',
    ),
  );
  return {
    fullScreen: /_NET_WM_STATE_FULLSCREEN/.test(r.stdout),
    maximized: /_NET_WM_STATE_MAXIMIZED_VERT/.test(r.stdout) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(r.stdout),
    ...page,
  };
}

// The window's state once it shows maximized or not as asked; a window that
// is not maximized has a page of 1000 × 700.
export async function settledView(app, cdp, title, maximized) {
  const initial = await waitFor(
    async () => {
      const v = await windowView(app, cdp, title);
      return v.maximized === maximized && v;
    },
    { what: 'the window state before full screen' },
  );
  if (!maximized) assert.deepEqual(initial.size, [1000, 700]);
  return initial;
}
