// Pop-up churn benchmark: the memory a closed pop-up leaves behind and the
// time of one open/close cycle, for the application and for a bare web-engine
// window program opening and closing the same page.
//
// Each run starts the program against a platform fixture on 127.0.0.1 (HTTPS,
// the test authority), opens the platform page, and repeats: window.open of a
// module page, wait until its window shows the page's title, close the window
// as the user does (the window manager's close request), wait until the window
// and its page are gone. WARMUP cycles run unmeasured, then CYCLES measured.
//
// Memory is the proportional set size (PSS, /proc/<pid>/smaps_rollup) of the
// program's own process: the browser side, where the windows, pages and all
// the application adds live. Its whole tree (with the engine's renderer, GPU
// and utility processes) is shown beside it. What a closed pop-up leaves
// behind is held memory, the PSS that is not a mapped file (Pss_Anon +
// Pss_Shmem): the file-backed part follows the other programs on the machine
// that map the same libraries. The growth is the held memory of the settled
// program after the cycles less before them, as a share of the whole PSS
// before them. Beside it: the trend (least-squares slope) of the held memory
// read right after each cycle, times CYCLES, which shows a steady leak apart
// from what the heap happens to hold at either end.
//
//   node bench/popup/popup_churn.mjs <orva-meralt-test> <bare_popups> [runs] [cycles] [warmup]
//
// The last line holds the medians of both programs and the time ratio.

import fs from 'node:fs';
import { startApp, waitFor, sleep } from '../../tests/e2e/lib/app.mjs';
import { startPlatforms, settingsFiles, platformPage } from '../../tests/e2e/lib/platform.mjs';
import { processTree, median } from '../lib/proc.mjs';

const [appBin, bareBin, runsArg, cyclesArg, warmupArg] = process.argv.slice(2);
if (!appBin || !bareBin) {
  console.error('usage: popup_churn.mjs <orva-meralt-test> <bare_popups> [runs] [cycles] [warmup]');
  process.exit(2);
}
const RUNS = Number(runsArg || 3);
const CYCLES = Number(cyclesArg || 40);
const WARMUP = Number(warmupArg || 10);
const POPUP_PATH = '/meralt/controle/';
const POPUP_TITLE = '^Contrôle Meralt — ORVA Meralt$';

// The PSS of a process in KiB: whole, and its part held in memory that is
// not a mapped file (heap, stacks, shared memory with the engine's other
// processes). The file-backed part (the libraries' pages) changes with the
// number of other programs on the machine that map the same libraries, not
// with what this one keeps.
function pss(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] || 0);
    return { all: field('Pss'), held: field('Pss_Anon') + field('Pss_Shmem') };
  } catch {
    return { all: 0, held: 0 };
  }
}

// The PSS figures of the process alone (own) and of its whole tree.
function memory(pid) {
  const tree = { all: 0, held: 0 };
  for (const p of processTree(pid)) {
    const m = pss(p);
    tree.all += m.all;
    tree.held += m.held;
  }
  return { own: pss(pid), tree };
}

// The least-squares slope of a series of reads, one per cycle: the memory
// kept per pop-up, less sensitive than two reads to what the allocator and
// the engine happen to hold or give back at either end.
function slope(ys) {
  const n = ys.length;
  const mx = (n - 1) / 2;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  ys.forEach((y, x) => {
    num += (x - mx) * (y - my);
    den += (x - mx) ** 2;
  });
  return den ? num / den : 0;
}

// The memory once the program is idle: the engine frees a closed page's
// renderer side and caches over the next seconds, and the application gives
// the freed heap back 2 s after a window has closed; so reads start 3 s after
// the last cycle and go on until three in a row agree within 0.5 %, at most
// for 20 s, and their median is kept.
async function settledMemory(pid) {
  const reads = [];
  const end = Date.now() + 20000;
  await sleep(3000);
  for (;;) {
    reads.push(memory(pid));
    const last = reads.slice(-3);
    if (last.length === 3) {
      const held = last.map((r) => r.own.held);
      if (Math.max(...held) - Math.min(...held) <= Math.max(...held) / 200 || Date.now() > end) {
        const pick = (f) => median(last.map(f));
        return {
          own: { all: pick((r) => r.own.all), held: pick((r) => r.own.held) },
          tree: { all: pick((r) => r.tree.all), held: pick((r) => r.tree.held) },
        };
      }
    }
    await sleep(500);
  }
}

// The application opens at most 2 pop-ups a second and keeps the rest
// waiting: a cycle starts a second after the one two before it (not counted
// in its time), so that each measures an opening, not a wait.
const opened = [];
async function paced() {
  if (opened.length >= 2) await sleep(Math.max(0, opened[opened.length - 2] + 1050 - Date.now()));
}

async function cycle(app, main, popupUrl) {
  opened.push(Date.now());
  await main.evaluate(`(window.open(${JSON.stringify(POPUP_PATH)}), true)`);
  const [xid] = await waitFor(() => app.visibleWindows(POPUP_TITLE).then((l) => l.length === 1 && l), {
    timeout: 30000,
    interval: 20,
    what: 'the pop-up to show its page',
  });
  await app.closeWindow(xid);
  await waitFor(
    async () =>
      (await app.visibleWindows(POPUP_TITLE)).length === 0 &&
      (await app.targets()).every((t) => t.url !== popupUrl),
    { timeout: 30000, interval: 20, what: 'the pop-up to close' },
  );
}

async function once(kind, bin, platforms) {
  const server = platforms.servers[0];
  const popupUrl = `${server.origin}${POPUP_PATH}`;
  const opts =
    kind === 'app'
      ? { name: 'bench-app', bin, trustCa: platforms.ca, files: settingsFiles([server.address]) }
      : { name: 'bench-bare', bin, trustCa: platforms.ca, args: [`${server.origin}/meralt/`] };
  const app = await startApp(opts);
  try {
    if (kind === 'app') {
      const launcher = await app.launcher({ timeout: 60000 });
      const opened = await launcher.invoke('open_platform', {});
      if (!opened.ok) throw new Error(`open_platform failed: ${JSON.stringify(opened)}`);
    }
    const main = await platformPage(
      app,
      (t) => t.url.startsWith(`${server.origin}/meralt/`) && t.url !== popupUrl,
      'the platform page',
    );
    for (let i = 0; i < WARMUP; i++) {
      await paced();
      await cycle(app, main, popupUrl);
    }
    const before = await settledMemory(app.proc.pid);
    const trail = { own: [], tree: [] };
    let busy = 0;
    for (let i = 0; i < CYCLES; i++) {
      await paced();
      const started = Date.now();
      await cycle(app, main, popupUrl);
      busy += Date.now() - started;
      const m = memory(app.proc.pid);
      trail.own.push(m.own.held);
      trail.tree.push(m.tree.held);
    }
    const after = await settledMemory(app.proc.pid);
    return { before, after, ms: busy / CYCLES, trend: { own: slope(trail.own), tree: slope(trail.tree) } };
  } finally {
    await app.stop();
  }
}

// Growth over the measured cycles as a share of the whole PSS before them:
// `who` is own or tree; from the settled reads at both ends (`what` all or
// held), or from the trend of the reads after each cycle.
const grown = (r, who, what) => r.after[who][what] - r.before[who][what];
const pct = (r, who, what) => (grown(r, who, what) / r.before[who].all) * 100;
const trendPct = (r, who) => ((r.trend[who] * CYCLES) / r.before[who].all) * 100;
const mib = (kib) => (kib / 1024).toFixed(1);
const sign = (x) => `${x >= 0 ? '+' : ''}${x.toFixed(2)} %`;

const platforms = await startPlatforms(1);
try {
  const results = { app: [], bare: [] };
  const bins = { app: appBin, bare: bareBin };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of i % 2 ? ['bare', 'app'] : ['app', 'bare']) {
      const r = await once(kind, bins[kind], platforms);
      results[kind].push(r);
      console.log(
        `${kind.padEnd(4)} run ${i + 1}: PSS ${mib(r.before.own.all)} MiB; over ${CYCLES} cycles held ` +
          `${sign(pct(r, 'own', 'held'))} (${(grown(r, 'own', 'held') / CYCLES).toFixed(0)} KiB per pop-up), ` +
          `whole PSS ${sign(pct(r, 'own', 'all'))}, trend ${sign(trendPct(r, 'own'))}; ` +
          `tree ${mib(r.before.tree.all)} MiB, held ${sign(pct(r, 'tree', 'held'))}; ${r.ms.toFixed(0)} ms per cycle`,
      );
    }
  }
  const m = {};
  for (const kind of ['app', 'bare']) {
    const med = (f) => median(results[kind].map(f));
    m[kind] = {
      held: med((r) => pct(r, 'own', 'held')),
      kib: med((r) => grown(r, 'own', 'held') / CYCLES),
      trend: med((r) => trendPct(r, 'own')),
      tree: med((r) => pct(r, 'tree', 'held')),
      ms: med((r) => r.ms),
    };
  }
  console.log(
    `popup churn, ${CYCLES} cycles after ${WARMUP}, medians of ${RUNS} runs: application memory ` +
      `${sign(m.app.held)} (${m.app.kib.toFixed(0)} KiB per pop-up; target < 1 %; trend ${sign(m.app.trend)}; ` +
      `tree ${sign(m.app.tree)}), bare window ${sign(m.bare.held)} (${m.bare.kib.toFixed(0)} KiB per pop-up; ` +
      `trend ${sign(m.bare.trend)}; tree ${sign(m.bare.tree)}); time per cycle ${m.app.ms.toFixed(0)} ms ` +
      `vs ${m.bare.ms.toFixed(0)} ms (${(m.app.ms / m.bare.ms).toFixed(2)}x)`,
  );
} finally {
  await platforms.close();
}
