// The platform-page add-on script (src/platform-toolbar.js) run against a
// small document model: where the link goes, that it is added once, and when.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = readFileSync(fileURLToPath(new URL('../../src/platform-toolbar.js', import.meta.url)), 'utf8');
const STYLE =
  'position:fixed;right:12px;bottom:12px;z-index:2000;border:1px solid #cbd0dd;border-radius:20px;' +
  'padding:6px 12px;color:#0b2545;background:#fff;font:600 12px system-ui;text-decoration:none';

class Node {
  constructor(tag) {
    this.tagName = tag;
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = {};
    this.textContent = '';
    this.className = '';
    this.id = '';
  }
  get lastElementChild() {
    const elements = this.childNodes.filter((n) => n.tagName !== '#text');
    return elements.length ? elements[elements.length - 1] : null;
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  insertBefore(node, ref) {
    if (ref === null) return this.appendChild(node);
    const i = this.childNodes.indexOf(ref);
    if (i < 0) throw new Error('NotFoundError');
    node.parentNode = this;
    this.childNodes.splice(i, 0, node);
    return node;
  }
  appendChild(node) {
    node.parentNode = this;
    this.childNodes.push(node);
    return node;
  }
  *walk() {
    for (const child of this.childNodes) {
      yield child;
      yield* child.walk();
    }
  }
}

function element(tag, props = {}, children = []) {
  const node = Object.assign(new Node(tag), props);
  for (const child of children) node.appendChild(child);
  return node;
}
const text = (value) => element('#text', { textContent: value });

function page({ readyState = 'complete', body = element('body'), shell } = {}) {
  const listeners = [];
  const root = element('html', {}, [body]);
  const document = {
    readyState,
    body,
    getElementById: (id) => [...root.walk()].find((n) => n.id === id) || null,
    getElementsByClassName: (name) => [...root.walk()].filter((n) => n.className.split(' ').includes(name)),
    createElement: (tag) => element(tag.toUpperCase()),
  };
  const window = {
    document,
    addEventListener: (type, fn) => listeners.push({ type, fn }),
    removeEventListener: (type, fn) => {
      const i = listeners.findIndex((l) => l.type === type && l.fn === fn);
      if (i >= 0) listeners.splice(i, 1);
    },
  };
  if (shell !== undefined) window.ORVADesktopShell = shell;
  const context = vm.createContext({ window, document });
  return {
    body,
    listeners,
    run: () => vm.runInContext(source, context),
    fire: (type) => listeners.filter((l) => l.type === type).forEach((l) => l.fn()),
    links: () => [...root.walk()].filter((n) => n.id === 'orva-desktop-server'),
  };
}

const SHELL = Object.freeze({ version: '1.0.0', os: 'windows', settingsRoute: '/__orva_desktop_server_settings__' });

test('without the account panel, a fixed button is appended to the body once', () => {
  const p = page({ shell: SHELL, body: element('body', {}, [element('DIV')]) });
  p.run();
  p.run();
  const links = p.links();
  assert.equal(links.length, 1);
  const [link] = links;
  assert.equal(link.tagName, 'A');
  assert.equal(link.attributes.href, '/__orva_desktop_server_settings__');
  assert.equal(link.textContent, 'Connexion serveur\u2026');
  assert.equal(link.attributes.style, STYLE);
  assert.equal(p.body.lastElementChild, link);
});

test('the link goes into the first account panel, before its last element child', () => {
  const last = element('BUTTON', { id: 'logout' });
  const panel = element('DIV', { className: 'menu orva-app__menu-panel' }, [element('A'), text(' '), last, text('\n')]);
  const other = element('DIV', { className: 'orva-app__menu-panel' });
  const p = page({ shell: SHELL, body: element('body', {}, [panel, other]) });
  p.run();
  assert.equal(p.links().length, 1);
  assert.equal(panel.childNodes[2].id, 'orva-desktop-server');
  assert.equal(panel.childNodes[3], last);
  assert.equal(panel.childNodes[2].attributes.style, undefined);
  assert.equal(other.childNodes.length, 0);
});

test('a panel without element children gets the link at its end', () => {
  const panel = element('DIV', { className: 'orva-app__menu-panel' }, [text('x')]);
  const p = page({ shell: SHELL, body: element('body', {}, [panel]) });
  p.run();
  assert.equal(panel.childNodes.length, 2);
  assert.equal(panel.childNodes[1].id, 'orva-desktop-server');
});

test('before the page has loaded, the link waits for one load event', () => {
  const p = page({ readyState: 'loading', shell: SHELL });
  p.run();
  assert.equal(p.links().length, 0);
  assert.deepEqual(p.listeners.map((l) => l.type), ['load']);
  p.fire('load');
  assert.equal(p.links().length, 1);
  assert.equal(p.listeners.length, 0);
});

test('the route comes from ORVADesktopShell, else the built-in route', () => {
  for (const [shell, route] of [
    [Object.freeze({ settingsRoute: '/autre/' }), '/autre/'],
    [Object.freeze({ settingsRoute: '' }), '/__orva_desktop_server_settings__'],
    [undefined, '/__orva_desktop_server_settings__'],
  ]) {
    const p = page({ shell });
    p.run();
    assert.equal(p.links()[0].attributes.href, route);
  }
});
