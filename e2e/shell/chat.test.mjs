// One chat turn in the real shell: sign in, see the shell's version in the status bar, send a
// message, see the demo model's reply stream into its bubble while the input stays locked, and
// find the conversation stored on the backend.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { API_ORIGIN, SERVER_BIN, makeProfile, openShell } from './harness.mjs';
import { stopProcess } from './webdriver.mjs';

const MEMBER = { email: 'member@demo.orvell.test', password: 'shell-member-pass' };

async function startSeededBackend() {
  const dir = mkdtempSync(join(tmpdir(), 'orvell-chat-'));
  const child = spawn(
    SERVER_BIN,
    ['--listen', '127.0.0.1:7001', '--db', join(dir, 'test.db'), '--seed-demo', '--demo-pace-ms', '15'],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ORVELL_DEMO_MEMBER_EMAIL: MEMBER.email, ORVELL_DEMO_MEMBER_PASSWORD: MEMBER.password },
    },
  );
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const stop = async () => {
    await stopProcess(child);
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 300; i++) {
    try {
      if ((await fetch(`${API_ORIGIN}/api/health`)).ok) return { stop };
    } catch { /* not listening yet */ }
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  await stop();
  throw new Error(`the backend did not start: ${stderr}`);
}

const elementId = (found) => found['element-6066-11e4-a52e-4f735466cecf'];

async function type(session, css, text) {
  const element = await session.find(css);
  await session.call('POST', `/element/${elementId(element)}/value`, { text });
}

async function click(session, css) {
  const element = await session.find(css);
  await session.call('POST', `/element/${elementId(element)}/click`, {});
}

// Records, at every change of the page, the reply bubble's length and whether the input is locked.
const watchReply = `
  window.__reply = [];
  new MutationObserver(() => {
    const reply = document.querySelectorAll('[data-testid="message-content"]')[1];
    const box = document.querySelector('textarea');
    if (reply && box) window.__reply.push([reply.textContent.length, box.disabled]);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  return true;`;

describe('chat in the shell', () => {
  let backend;
  let profile;

  before(async () => {
    backend = await startSeededBackend();
    profile = makeProfile();
  });
  after(async () => {
    await backend?.stop();
    profile?.remove();
  });

  it('sign in, chat one turn, see the streamed reply', async () => {
    const shell = await openShell(profile);
    try {
      const { session } = shell;
      await session.waitFor('return !!document.querySelector("#login-email")', { timeout: 20000 });
      await type(session, '#login-email', MEMBER.email);
      await type(session, '#login-password', MEMBER.password);
      await click(session, 'button[type="submit"]');
      await session.waitFor('return location.href === "orvell://app/chat" && !!document.querySelector("textarea")', { timeout: 20000 });

      const footer = await session.waitFor(
        'const f = document.querySelector("footer"); return f && /Orvell v/.test(f.textContent) ? f.textContent : null;',
        { timeout: 10000 },
      );
      assert.match(footer, /Orvell v\d+\.\d+\.\d+/, 'the status bar shows the version the shell answers');

      await session.execute(watchReply);
      const question = 'How does the shell stream a reply?';
      await type(session, 'textarea', question);
      await type(session, 'textarea', '\uE007');
      const replyText = await session.waitFor(
        `const r = document.querySelectorAll('[data-testid="message-content"]')[1];
         const box = document.querySelector('textarea');
         return r && box && !box.disabled && r.textContent.length > 0 ? r.textContent : null;`,
        { timeout: 30000 },
      );
      assert.match(replyText, /^You wrote: "How does the shell stream a reply\?"/);
      const seen = await session.execute('return window.__reply');
      const whileLocked = new Set(seen.filter(([n, locked]) => locked && n > 0).map(([n]) => n));
      assert.ok(whileLocked.size > 1, `the reply grew while the input was locked: ${JSON.stringify(seen.slice(0, 20))}`);
      assert.ok(seen.some(([, locked]) => locked), 'the input was locked during the reply');

      const title = await session.execute('return document.querySelector("[aria-current=\\"true\\"]")?.textContent');
      assert.equal(title, question);

      const login = await fetch(`${API_ORIGIN}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(MEMBER),
      });
      const { accessToken } = await login.json();
      const list = await (await fetch(`${API_ORIGIN}/api/conversations`, { headers: { Authorization: `Bearer ${accessToken}` } })).json();
      assert.deepEqual(list.map((c) => c.title), [question]);
    } finally {
      await shell.close();
    }
  });
});
