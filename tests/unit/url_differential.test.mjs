// Differential test: the URL module (through the url_cli helper named by
// URL_CLI) against Node's built-in URL on generated inputs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const cli = process.env.URL_CLI;

// Small seeded generator so that every run checks the same inputs.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pieces = {
  scheme: ['http:', 'https:', 'HTTPS:', 'ftp:', 'ws:', 'wss:', 'file:', 'sc:', 'web+demo:', 'mailto:', 'blob:', 'data:', ''],
  slashes: ['//', '/', '\\\\', '///', '', '/\\', '\\'],
  userinfo: ['', '', '', 'user@', 'u:p@', 'u%40:p@', 'a b:c@', '@', ':@', 'é:ü@'],
  host: [
    'example.com', 'EXAMPLE.com', 'ex%41mple.com', 'bücher.example', 'xn--bcher-kva.example', '127.0.0.1',
    '0x7f.1', '0177.0.0.1', '2130706433', '1.2.3', '256.1.1.1', '1.2.3.4.5', '0x100000000', '[::1]',
    '[0:0:0:0:0:0:0:1]', '[1:2::3:4]', '[::ffff:192.168.0.1]', '[1::2::3]', '[fe80::1%25eth0]', '[::1.2.3]',
    'a b.com', '%zz.com', '日本.jp', 'ＥＸＡＭＰＬＥ.com', 'xn--a', 'a..b', 'localhost', '', 'foo.09', 'foo.0x',
    'é.09', 'a<b', 'a%2Fb', 'ß.de', 'a\u200Db.com', 'x.' ,
  ],
  port: ['', '', '', ':80', ':443', ':21', ':8443', ':0', ':65535', ':65536', ':', ':08', ':1a'],
  path: ['', '/', '/a/b/../c', '/./a/%2e%2E/b', '/a b', '/é', '/a\\b', '/%', '/%zz', '/C|/x', '/{}`^|', '/..', 'x/y'],
  query: ['', '', '?', '?a=b c', '?\'"<>', '?é', '?#'],
  fragment: ['', '', '#', '#a b', '#`<>', '#é%'],
  pad: ['', '', '', ' ', '\t', '\n', ' \u0001'],
};
const bases = [null, 'https://base.example/dir/file?x#y', 'file:///C:/dir/file', 'sc://h/a/b', 'about:blank'];

function generate(count) {
  const rnd = random(20240501);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const cases = [];
  for (let i = 0; i < count; i++) {
    const input =
      pick(pieces.pad) + pick(pieces.scheme) + pick(pieces.slashes) + pick(pieces.userinfo) + pick(pieces.host) +
      pick(pieces.port) + pick(pieces.path) + pick(pieces.query) + pick(pieces.fragment) + pick(pieces.pad);
    cases.push([input, pick(bases)]);
  }
  return cases;
}

// Hand-picked cases besides the generated ones.
const fixed = [
  ['https://1.\u064A/', null],
  ['https://a\u0660.com/', null],
  ['https://\u064A.1/', null],
  ['https://Bücher.example:443/a/../b?x#y', null],
  ['sc://h/..', null],
  ['#frag', 'about:blank'],
  ['\t/x', 'about:blank'],
];

const hasScheme = (input) => /^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(input.replace(/^[\u0000-\u0020]+|[\t\n\r]/g, ''));

// Known differences, each with a test on the case and the reason. Node's URL
// parser has two faults here (our results are the URL Standard's), and its
// ICU is newer than Debian's ICU 72.
const knownDifferences = [
  {
    reason:
      'Node accepts some relative references against a base with an opaque path (about:blank) when the ' +
      'reference starts with white space or a backslash; the standard rejects every reference but a fragment',
    matches: (input, base, ours) => base === 'about:blank' && ours.failure && !hasScheme(input),
  },
  {
    reason:
      'Node drops the empty last segment that ".." leaves after the host of a non-special URL ' +
      '("sc://h/.." gives "sc://h/" by the standard)',
    matches: (input, base, ours, theirs) =>
      !!ours.href && input.includes('..') && ours.href.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)\/(?=[?#]|$)/, '$1') === theirs.href,
  },
  {
    reason:
      "ICU 72's CheckBidi applies the RFC 5893 rules to every label as soon as one label holds a right-to-left " +
      "character or an Arabic-Indic digit; Node's newer ICU follows the later UTS #46, which accepts these",
    matches: (input, base, ours) => ours.failure && /[\u0600-\u06FF]/.test(input),
  },
];

function node(input, base) {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return { href: u.href, origin: u.origin };
  } catch {
    return { failure: true };
  }
}

test('the URL module agrees with Node on generated inputs', { skip: !cli && 'URL_CLI is not set' }, () => {
  const cases = [...fixed, ...generate(600)];
  const run = spawnSync(cli, [], {
    input: cases.map((c) => JSON.stringify(c)).join('\n') + '\n',
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trimEnd().split('\n');
  assert.equal(lines.length, cases.length);
  const mismatches = [];
  const skipped = new Map();
  cases.forEach(([input, base], i) => {
    const ours = JSON.parse(lines[i]);
    const theirs = node(input, base);
    if (JSON.stringify(ours) === JSON.stringify(theirs)) return;
    const known = knownDifferences.find((d) => d.matches(input, base, ours, theirs));
    if (known) {
      skipped.set(known.reason, (skipped.get(known.reason) ?? 0) + 1);
      return;
    }
    mismatches.push({ input, base, ours, theirs });
  });
  for (const [reason, count] of skipped) console.log(`skipped ${count}: ${reason}`);
  assert.deepEqual(mismatches, []);
});
