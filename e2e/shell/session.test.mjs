// The session in the real shell: signed in once, the member is still signed in after the window
// was closed and the shell started again with the same profile.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { API_ORIGIN, SERVER_BIN, makeProfile, openShell } from './harness.mjs';
import { stopProcess } from './webdriver.mjs';

const ADMIN = { email: 'admin@demo.orvell.test', password: 'shell-admin-pass' };
const SESSION_KEYS = ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'];

async function startSeededBackend() {
  const dir = mkdtempSync(join(tmpdir(), 'orvell-session-'));
  const child = spawn(
    SERVER_BIN,
    ['--listen', '127.0.0.1:7001', '--db', join(dir, 'test.db'), '--seed-demo', '--demo-pace-ms', '0'],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ORVELL_DEMO_ADMIN_EMAIL: ADMIN.email, ORVELL_DEMO_ADMIN_PASSWORD: ADMIN.password },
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

// The W3C element reference of a find answer.
const elementId = (found) => found['element-6066-11e4-a52e-4f735466cecf'];

async function type(session, css, text) {
  const element = await session.find(css);
  await session.call('POST', `/element/${elementId(element)}/value`, { text });
}

async function click(session, css) {
  const element = await session.find(css);
  await session.call('POST', `/element/${elementId(element)}/click`, {});
}

const onLoginForm = `return location.href === "orvell://app/login"
  && !!document.querySelector('button[type="submit"]')`;

describe('the session in the shell', () => {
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

  it('sign in, close, start again: still signed in', async () => {
    let stored;
    let shell = await openShell(profile);
    try {
      const { session } = shell;
      await session.waitFor(onLoginForm, { timeout: 20000 });
      await type(session, '#login-email', ADMIN.email);
      await type(session, '#login-password', ADMIN.password);
      await click(session, 'button[type="submit"]');
      await session.waitFor('return location.href === "orvell://app/chat"', { timeout: 20000 });
      stored = await session.execute('return arguments[0].map((k) => localStorage.getItem(k))', [SESSION_KEYS]);
      assert.ok(stored.every((v) => v !== null), `session keys written: ${JSON.stringify(stored)}`);
      assert.equal(JSON.parse(stored[0]).email, ADMIN.email);
      await session.closeWindow().catch(() => {});
    } finally {
      await shell.close();
    }

    shell = await openShell(profile);
    try {
      const { session } = shell;
      // the root always shows the form; the stored session is what carries over
      await session.waitFor(onLoginForm, { timeout: 20000 });
      assert.deepEqual(await session.execute('return arguments[0].map((k) => localStorage.getItem(k))', [SESSION_KEYS]), stored);
      await session.navigate('orvell://app/chat');
      await sleep(1500);
      assert.equal(await session.url(), 'orvell://app/chat', 'the frame keeps a signed-in member on the chat page');
      assert.equal(await session.execute('return !!document.querySelector("#login-email")'), false);
    } finally {
      await shell.close();
    }
  });
});
