// The session in the real shell: signed in once, the member is still signed in after the window
// was closed and the shell started again with the same profile.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { API_ORIGIN, makeProfile, openShell, startBackend } from './harness.mjs';

const ADMIN = { email: 'admin@demo.orvell.test', password: 'shell-admin-pass' };
const SESSION_KEYS = ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'];

const onLoginForm = `return location.href === "orvell://app/login"
  && !!document.querySelector('button[type="submit"]')`;

describe('the session in the shell', () => {
  let backend;
  let profile;

  before(async () => {
    backend = await startBackend({
      args: ['--seed-demo', '--demo-pace-ms', '0'],
      env: { ORVELL_DEMO_ADMIN_EMAIL: ADMIN.email, ORVELL_DEMO_ADMIN_PASSWORD: ADMIN.password },
    });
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
      await session.type('#login-email', ADMIN.email);
      await session.type('#login-password', ADMIN.password);
      await session.click('button[type="submit"]');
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
