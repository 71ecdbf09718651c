// What the user sees of a dialog: its text (read from a picture of its window
// by OCR), whether anything in it is drawn red (markup that took effect), its
// size; and the steps that answer it with keys.
import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { OUT, run, waitFor, imageText, makeCerts } from './app.mjs';
import { startDialogServer } from '../../fixtures/dialog-server.mjs';

export const MESSAGE = '^Message de la page — ORVA Meralt$';
export const LEAVE = '^Quitter la page \\? — ORVA Meralt$';
export const SIGN_IN_PROMPT = '^Connexion — ORVA Meralt$';
export const PERMISSION = '^Autorisation — ORVA Meralt$';
// The file chooser of a page, whatever it is for.
export const CHOOSER = '^(Choisir|Enregistrer) .* pour .* — ORVA Meralt$';
// The toolkit's print dialog, in English or in French.
export const PRINT = '^(Print|Imprimer)$';

// Certificates for the dialog fixtures (tests/fixtures/dialog-server.mjs) of
// a test file, made before its tests and removed after them, with one fixture
// on them unless `server` is false. The returned object has `certs` and `ca`
// once made, and `srv`, filled in once the fixture runs (so that
// `const { srv } = fx` may stand at the top of the file).
export function useDialogServer({ server = true } = {}) {
  const fx = { srv: {} };
  let started;
  before(async () => {
    fx.certs = await makeCerts();
    fx.ca = path.join(fx.certs, 'ca.crt');
    if (server) started = Object.assign(fx.srv, await startDialogServer({ certs: fx.certs }));
  });
  after(async () => {
    await started?.close();
    if (fx.certs) fs.rmSync(fx.certs, { recursive: true, force: true });
  });
  return fx;
}

const display = (app) => ({ ...process.env, DISPLAY: app.xvfb.display });

// A picture of the window, saved as test-output/<name>.png.
export async function windowPicture(app, id, name) {
  fs.mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, `${name}.png`);
  const r = await run('import', ['-window', id, file], { env: display(app), timeout: 20000 });
  if (r.code !== 0) throw new Error(`import failed: ${r.stderr}`);
  return file;
}

// The text of a picture, as read by OCR (French), on one line (a label
// wraps as its width says), with its typographic apostrophes made plain.
export async function readText(file) {
  const big = file.replace(/\.png$/, '-x3.png');
  const scaled = await run('convert', [file, '-resize', '300%', '-colorspace', 'Gray', big], { timeout: 30000 });
  if (scaled.code !== 0) throw new Error(`convert failed: ${scaled.stderr}`);
  const text = await imageText(big);
  fs.rmSync(big, { force: true });
  return text.replace(/[’‘]/g, "'").replace(/-\s*\n\s*/g, '-').replace(/\s+/g, ' ').trim();
}

// The text of the dialog window, its picture kept as test-output/<name>.png.
export async function dialogText(app, id, name) {
  return readText(await windowPicture(app, id, name));
}

// How many pixels of the picture are red (markup such as <font color=red>).
export async function redPixels(file) {
  const r = await run('convert', [
    file, '-fuzz', '25%', '-fill', 'black', '+opaque', '#ff0000', '-fill', 'white', '-opaque', '#ff0000',
    '-format', '%[fx:round(mean*w*h)]', 'info:',
  ]);
  if (r.code !== 0) throw new Error(`convert failed: ${r.stderr}`);
  return Number(r.stdout.trim());
}

// { x, y, width, height } of a window.
export async function geometry(app, id) {
  const r = await app.xdotool(['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(r.stdout.split('\n').filter(Boolean).map((l) => l.split('=')));
  return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
}

// Waits until the window (its id) has left the screen.
export const gone = (app, title, id) =>
  waitFor(async () => !(await app.visibleWindows(title)).includes(id), { what: `${title} to close` });

// Answers the dialog on screen with keys (xdotool syntax) and waits until it has gone.
export async function answer(app, title, ...keys) {
  const id = await app.focusedWindow(title);
  for (const k of keys) {
    if (k.type) await app.xdotool(['type', '--delay', '20', k.type]);
    else await app.xdotool(['key', '--clearmodifiers', k]);
  }
  await gone(app, title, id);
}

// The settings file still reads, with its saved servers (address and name)
// and the active one: what a dialog must never touch.
export function savedServers(app) {
  const s = JSON.parse(app.readSettings());
  return { active: s.active, servers: s.servers.map(({ url, label }) => ({ url, label })) };
}
