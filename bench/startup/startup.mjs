// Start-up benchmark: time from process start to the load event of the
// launcher page, and the memory of the whole process tree once loaded, for the
// application and for a bare web-engine window showing the same page. Runs
// both side by side, alternating, on one X server; prints the medians and, as
// its last line, both ratios (application / bare).
//
//   node bench/startup/startup.mjs <orva-meralt> <startup_bare_window> [runs]

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, freePort, Cdp, waitFor, sleep } from '../../tests/e2e/lib/app.mjs';
import { processTree, median } from '../lib/proc.mjs';

const [appBin, bareBin, runsArg] = process.argv.slice(2);
if (!appBin || !bareBin) {
  console.error('usage: startup.mjs <orva-meralt> <startup_bare_window> [runs]');
  process.exit(2);
}
const RUNS = Number(runsArg || 7);
const SETTLE_MS = 2000;

// Resident and proportional set sizes of a process tree, in KiB.
function memory(pid) {
  let rss = 0;
  let pss = 0;
  for (const p of processTree(pid)) {
    try {
      const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
      rss += Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] || 0);
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] || 0);
    } catch {}
  }
  return { rss, pss };
}

async function once(bin, display) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-bench-'));
  const dirs = ['home', 'config', 'data', 'cache', 'run'].map((d) => path.join(root, d));
  for (const d of dirs) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: dirs[0],
    XDG_CONFIG_HOME: dirs[1],
    XDG_DATA_HOME: dirs[2],
    XDG_CACHE_HOME: dirs[3],
    XDG_RUNTIME_DIR: dirs[4],
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...(process.getuid() === 0 ? { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' } : {}),
  };
  const started = Date.now();
  const child = spawn(bin, [], { env, stdio: 'ignore' });
  let cdp;
  try {
    const target = await waitFor(
      async () => {
        const res = await fetch(`http://127.0.0.1:${port}/json/list`);
        return (await res.json()).find((t) => t.type === 'page' && t.url === 'orva://localhost/index.html');
      },
      { timeout: 60000, interval: 50, what: `${path.basename(bin)} to show its page` },
    );
    cdp = await Cdp.connect(target.webSocketDebuggerUrl);
    const loadEnd = await waitFor(() => cdp.evaluate('performance.timing.loadEventEnd'), {
      timeout: 60000,
      interval: 50,
      what: 'the load event',
    });
    await sleep(SETTLE_MS);
    return { ms: loadEnd - started, ...memory(child.pid) };
  } finally {
    cdp?.close();
    const gone = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(timer);
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const xvfb = await startXvfb();
try {
  const results = { app: [], bare: [] };
  // One unmeasured start of each warms the file cache.
  await once(appBin, xvfb.display);
  await once(bareBin, xvfb.display);
  for (let i = 0; i < RUNS; i++) {
    for (const [name, bin] of i % 2 ? [['bare', bareBin], ['app', appBin]] : [['app', appBin], ['bare', bareBin]]) {
      const r = await once(bin, xvfb.display);
      results[name].push(r);
      console.log(`${name.padEnd(4)} run ${i + 1}: ${r.ms} ms, RSS ${(r.rss / 1024).toFixed(1)} MiB, PSS ${(r.pss / 1024).toFixed(1)} MiB`);
    }
  }
  const m = {};
  for (const name of ['app', 'bare']) {
    m[name] = {
      ms: median(results[name].map((r) => r.ms)),
      rss: median(results[name].map((r) => r.rss)),
      pss: median(results[name].map((r) => r.pss)),
    };
    console.log(
      `${name} median: ${m[name].ms} ms to the load event, RSS ${(m[name].rss / 1024).toFixed(1)} MiB, PSS ${(m[name].pss / 1024).toFixed(1)} MiB`,
    );
  }
  console.log(`PSS ratio ${(m.app.pss / m.bare.pss).toFixed(3)}x`);
  console.log(
    `startup ratios (application / bare window): time ${(m.app.ms / m.bare.ms).toFixed(3)}x (target <= 1.15x), memory ${(m.app.rss / m.bare.rss).toFixed(3)}x (target <= 1.1x)`,
  );
} finally {
  xvfb.process.kill('SIGKILL');
}
