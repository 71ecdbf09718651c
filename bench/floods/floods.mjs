// Floods against the main thread: the worst round trip of a quick command of
// the launcher page (desktop_state, called back to back and timed in the page
// itself) at rest and while a page, a frame, local programs or the launcher
// itself flood the application, each for FLOOD_MS.
//
//   node bench/floods/floods.mjs <orva-meralt-test> [flood milliseconds]
//
// Scenarios:
//   rest       nothing else happens
//   titles     the platform page sets its title 200 times per timer tick
//   console    a frame of another origin prints a 4 MiB text with
//              console.error in a loop
//   socket     64 local writers send 1 MB messages with 8 links to module
//              pages each to the instance socket, again and again, and a
//              later start comes in the middle
//   bridge     a platform page keeps 200 refused command calls on their way
//   own        the launcher page itself keeps 200 calls on their way (the
//              round trips are then those of the platform page's probe)
//   names      a download of "f.bin" with "f (1).bin" … "f (200000).bin"
//              already in the Downloads folder
// Beside each: what the user must see after it (the window title ends on the
// page's last title, no console text on the standard error, the later
// start's link handled, the file saved).
//
// The last line holds the worst round trip of each scenario.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitFor, sleep, IDENTIFIER, ROOT } from '../../tests/e2e/lib/app.mjs';
import { startPlatforms, settingsFiles, platformPage } from '../../tests/e2e/lib/platform.mjs';
import { median } from '../lib/proc.mjs';

const [appBin, msArg] = process.argv.slice(2);
if (!appBin) {
  console.error('usage: floods.mjs <orva-meralt-test> [flood milliseconds]');
  process.exit(2);
}
const FLOOD_MS = Number(msArg || 4000);
const NAMES = 200000;

// The probe in the launcher page: calls one after the other, each timed.
const PROBE = `window.__probe = { times: [], since: 0, stop: false };
(async () => {
  while (!window.__probe.stop) {
    const started = performance.now();
    window.__probe.since = started;
    await window.__ORVA_MERALT__.core.invoke('desktop_state').catch(() => {});
    window.__probe.times.push(performance.now() - started);
    window.__probe.since = 0;
    // The launcher is hidden once the platform shows: its timers run once a
    // second, its messages at once.
    await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); });
  }
})();
true`;

// The worst round trip of the probe in `page` while `flood` runs (a call
// still waiting counts), with the median, the 99th percentile and the number
// of round trips; `seen` is what the flood tells of what the user sees.
async function measure(page, flood) {
  await page.evaluate('window.__probe.times = []; true');
  const seen = await flood();
  const r = await page.evaluate(
    `({ times: window.__probe.times, waiting: window.__probe.since ? performance.now() - window.__probe.since : 0 })`,
    { timeout: 60000 },
  );
  const sorted = [...r.times].sort((a, b) => a - b);
  return {
    worst: Math.max(r.waiting, sorted.at(-1) ?? 0),
    median: median(sorted),
    p99: sorted[Math.floor(sorted.length * 0.99)] ?? 0,
    rounds: sorted.length,
    seen,
  };
}

const platforms = await startPlatforms(1);
const [server] = platforms.servers;
const app = await startApp({
  name: 'bench-floods',
  bin: appBin,
  trustCa: platforms.ca,
  files: settingsFiles([server.address]),
});
const results = {};
const report = (name, r) => {
  results[name] = r;
  console.log(
    `${name.padEnd(8)} worst ${r.worst.toFixed(0)} ms, 99th percentile ${r.p99.toFixed(0)} ms, ` +
      `median ${r.median.toFixed(1)} ms, ${r.rounds} round trips` +
      (r.seen ? `; ${r.seen}` : ''),
  );
};
try {
  const launcher = await app.launcher({ timeout: 60000 });
  const opened = await launcher.invoke('open_platform', {});
  if (!opened.ok) throw new Error(`open_platform failed: ${JSON.stringify(opened)}`);
  const main = await platformPage(app, (t) => t.url.startsWith(`${server.origin}/meralt/`), 'the platform page');
  await launcher.evaluate(PROBE);
  await sleep(1000);

  report('rest', await measure(launcher, () => sleep(FLOOD_MS)));

  report(
    'titles',
    await measure(launcher, async () => {
      await main.evaluate(`(() => {
        let n = 0;
        const end = Date.now() + ${FLOOD_MS};
        const id = setInterval(() => {
          for (let i = 0; i < 200; i++) document.title = '(' + (++n % 50) + ') Flot';
          if (Date.now() > end) { clearInterval(id); document.title = '(7) Fin du flot'; }
        }, 0);
        return true;
      })()`);
      await sleep(FLOOD_MS);
      const ended = Date.now();
      await waitFor(async () => (await app.windowsNamed('^\\(7\\) Fin du flot — ORVA Meralt$')).length > 0, {
        timeout: 20000,
        interval: 20,
        what: 'the last title on the window',
      });
      return `window title on the last one ${Date.now() - ended} ms after the flood`;
    }),
  );

  // The frame of another origin runs what it is posted.
  await main.evaluate(`location.href = '/meralt/autre/'; true`);
  await waitFor(() => main.evaluate(`location.pathname === '/meralt/autre/' && document.readyState === 'complete'`), {
    what: 'the page with the frame',
  });
  await sleep(500);
  report(
    'console',
    await measure(launcher, async () => {
      const before = app.stderr.length;
      await main.evaluate(`document.getElementById('autre').contentWindow.postMessage(${JSON.stringify(`
        const text = 'x'.repeat(4 << 20);
        const end = Date.now() + ${FLOOD_MS};
        (function flood() {
          for (let i = 0; i < 4; i++) console.error(text);
          if (Date.now() < end) setTimeout(flood, 0);
        })();`)}, '*'); true`);
      await sleep(FLOOD_MS + 500);
      return `${app.stderr.length - before} bytes on the standard error`;
    }),
  );

  report(
    'socket',
    await measure(launcher, async () => {
      const socket = path.join(app.dirs.runtime, `${IDENTIFIER}-${os.userInfo().username}.sock`);
      const writers = spawn(process.execPath, [path.join(ROOT, 'tests/fixtures/socket-writers.mjs'), socket, '64', String(FLOOD_MS)], {
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      let out = '';
      writers.stdout.on('data', (d) => (out += d));
      const done = new Promise((r) => writers.on('exit', r));
      await sleep(FLOOD_MS / 2);
      // A real second start in the middle of the flood, with a link to no
      // module page: the launcher shows (the writers' links go to "main").
      await launcher.evaluate('window.__refreshes = 0; window.refreshDesktopState = () => { window.__refreshes++; }; true');
      const started = Date.now();
      const second = await app.runAgain([`orva-meralt://open?path=${encodeURIComponent('/admin/')}`], {
        timeout: 30000,
      });
      const took = Date.now() - started;
      await done;
      const stopped = Date.now();
      const [answered, connections] = out.trim().split(' ').map(Number);
      // The messages that came whole before the writers hung up still have
      // their turn: the flood lasts until "main" has loaded the last of them.
      const flood = () => server.requests.filter((r) => r.startsWith('GET /meralt/flot/')).length;
      let seen = -1;
      await waitFor(
        async () => {
          const now = flood();
          if (now === seen) return true;
          seen = now;
          await sleep(2000);
          return false;
        },
        { timeout: 120000, interval: 0, what: 'the last links of the flood' },
      );
      await waitFor(() => launcher.evaluate('window.__refreshes === 1'), {
        timeout: 20000,
        what: 'the launcher shown for the second start',
      });
      return (
        `${answered} messages answered of ${connections} connections, the last links loaded ` +
        `${((Date.now() - stopped) / 1000).toFixed(0)} s after the writers hung up; the second start ended ` +
        `with ${second.code} after ${took} ms, the launcher shown`
      );
    }),
  );

  // Bridge floods: 200 calls on their way at all times, each with 60 KB of
  // arguments. The platform page's are refused; while the launcher floods
  // itself, the probe runs in the platform page (its calls are refused, but
  // take the same way through the main thread).
  const bridgeFlood = (page) => async () => {
    const answers = await page.evaluate(
      `new Promise((resolve) => {
        const end = Date.now() + ${FLOOD_MS};
        let answers = 0;
        let running = 200;
        const one = () => window.__ORVA_MERALT__.core.invoke('desktop_state', { x: 'y'.repeat(60000) })
          .catch(() => {}).then(() => { answers++; if (Date.now() < end) one(); else if (--running === 0) resolve(answers); });
        for (let i = 0; i < 200; i++) one();
      })`,
      { timeout: 120000 },
    );
    return `${answers} calls answered`;
  };
  report('bridge', await measure(launcher, bridgeFlood(main)));
  await main.evaluate(PROBE);
  report('own', await measure(main, bridgeFlood(launcher)));
  await main.evaluate('window.__probe.stop = true');

  report(
    'names',
    await measure(launcher, async () => {
      // The Downloads folder of the user, holding f.bin and its numbered names.
      const downloads = path.join(app.dirs.home, 'Downloads');
      fs.mkdirSync(downloads, { recursive: true });
      fs.writeFileSync(path.join(downloads, 'f.bin'), '');
      for (let i = 1; i <= NAMES; i++) fs.closeSync(fs.openSync(path.join(downloads, `f (${i}).bin`), 'w'));
      await launcher.evaluate('window.__probe.times = []; true');
      await main.evaluate(`{ const a = document.createElement('a'); a.href = '/meralt/dl/f.bin'; a.download = '';
        document.body.append(a); a.click(); } true`);
      // Past a hundred numbered names the file takes a random number: the
      // one file of the folder that is neither f.bin, one of the numbered
      // names nor hidden (the download in progress).
      const taken = /^f( \((\d+)\))?\.bin$/;
      const saved = await waitFor(
        () =>
          fs.readdirSync(downloads).find((name) => {
            if (name.startsWith('.')) return false;
            const m = name.match(taken);
            if (m && (!m[2] || Number(m[2]) <= NAMES)) return false;
            return fs.statSync(path.join(downloads, name)).size > 0;
          }),
        { timeout: 60000, interval: 200, what: 'the download' },
      );
      await sleep(500);
      return `saved as ${saved}`;
    }),
  );
  if (!app.running) throw new Error(`the application ended\n${app.output()}`);
} finally {
  await app.stop();
  await platforms.close();
}

const ms = (name) => (results[name] ? `${results[name].worst.toFixed(0)} ms` : 'n/a');
console.log(
  `floods, worst round trip of the launcher (target < 100 ms): rest ${ms('rest')}, titles ${ms('titles')}, ` +
    `console ${ms('console')}, socket ${ms('socket')}, bridge ${ms('bridge')}, launcher's own calls ${ms('own')}; ` +
    `many existing names ${ms('names')}`,
);
