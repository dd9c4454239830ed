// The injected bridge script itself, run in a bare JavaScript context with a stand-in for the
// webview's message handler: channel ordering and release, and that the secret stays inside.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import vm from 'node:vm';

const source = readFileSync(resolve(import.meta.dirname, '../../src/bridge/script.cpp'), 'utf8');
const template = /R"JS\(([\s\S]*?)\)JS"/.exec(source)[1];
const KEY = 'ab'.repeat(32);

function load({ beforeInjection } = {}) {
  const posted = [];
  const context = vm.createContext({ setTimeout, console });
  context.window = context;
  context.webkit = {
    messageHandlers: {
      orvell: {
        postMessage(text) {
          posted.push(text);
          const message = JSON.parse(text);
          if (message.key !== KEY) return Promise.reject('the call did not come from the shell\'s bridge script');
          return Promise.resolve({ echoed: message.cmd, args: message.args });
        },
      },
    },
  };
  if (beforeInjection) vm.runInContext(beforeInjection, context);
  vm.runInContext(template.replaceAll('@KEY@', KEY).replaceAll('@HANDLER@', 'orvell'), context);
  return { context, posted, run: (code) => vm.runInContext(code, context) };
}

describe('the injected bridge script', () => {
  it('sends the command, its arguments and the key, and settles with the answer', async () => {
    const { run, posted } = load();
    const answer = await run('window.__ORVELL__.invoke("plugin:app|version")');
    assert.deepEqual(JSON.parse(JSON.stringify(answer)), { echoed: 'plugin:app|version', args: null });
    assert.deepEqual(JSON.parse(posted[0]), { cmd: 'plugin:app|version', args: null, key: KEY });
  });

  it('rejects with the error text', async () => {
    const { run } = load();
    run('window.webkit.messageHandlers.orvell.postMessage = null'); // too late to matter
    await assert.rejects(
      run(`new Promise((resolve, reject) => window.__ORVELL__.invoke('x', { a: 1n }).then(resolve, reject))`),
      (error) => typeof error === 'string' && /BigInt/i.test(error));
  });

  it('keeps the key from page code that hooks serialisation after it ran', async () => {
    const { run, posted } = load();
    run(`globalThis.leaked = [];
      Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value() { leaked.push(JSON.stringify(Object.assign({}, this))); return this; } });
      JSON.stringify = (v) => { leaked.push(String(v && v.key)); return '{}'; };`);
    await run('window.__ORVELL__.invoke("plugin:app|version", { n: 1 })');
    assert.equal(JSON.parse(posted[0]).key, KEY);
    const leaked = run('globalThis.leaked.join("|")');
    assert.ok(!leaked.includes(KEY), leaked);
  });

  it('cannot be replaced or redefined', () => {
    const { run } = load();
    assert.equal(run(`(() => { const api = window.__ORVELL__; window.__ORVELL__ = {}; return window.__ORVELL__ === api; })()`), true);
    assert.throws(() => run(`Object.defineProperty(window, '__ORVELL__', { value: {} })`));
    assert.throws(() => run(`'use strict'; window.__ORVELL__.invoke = () => 1`));
  });

  it('delivers channel messages in index order and releases the channel after the end', () => {
    const { run } = load();
    run(`globalThis.got = [];
      globalThis.ch = new window.__ORVELL__.Channel((m) => got.push(m));`);
    const deliver = (payload, key = KEY) =>
      run(`window.__ORVELL__.__deliver(${JSON.stringify(key)}, ch.id, ${JSON.stringify(JSON.stringify(payload))})`);
    deliver({ index: 1, message: 'second' });
    assert.deepEqual(JSON.parse(run('JSON.stringify(got)')), [], 'waits for index 0');
    deliver({ index: 0, message: 'first' }, 'wrong');
    assert.deepEqual(JSON.parse(run('JSON.stringify(got)')), [], 'a delivery without the key is ignored');
    deliver({ index: 0, message: 'first' });
    assert.deepEqual(JSON.parse(run('JSON.stringify(got)')), ['first', 'second']);
    deliver({ index: 3, message: 'after end' });
    deliver({ index: 2, end: true });
    deliver({ index: 3, message: 'late' });
    assert.deepEqual(JSON.parse(run('JSON.stringify(got)')), ['first', 'second'], 'nothing after the last message');
    assert.equal(run('JSON.stringify({ c: ch })'), `{"c":"__CHANNEL__:${run('ch.id')}"}`);
  });
});
