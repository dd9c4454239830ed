// One chat turn in the real shell: sign in, see the shell's version in the status bar, send a
// message, see the demo model's reply stream into its bubble while the input stays locked, and
// find the conversation stored on the backend.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { API_ORIGIN, makeProfile, openShell, startBackend } from './harness.mjs';

const MEMBER = { email: 'member@demo.orvell.test', password: 'shell-member-pass' };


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
    backend = await startBackend({
      args: ['--seed-demo', '--demo-pace-ms', '15'],
      env: { ORVELL_DEMO_MEMBER_EMAIL: MEMBER.email, ORVELL_DEMO_MEMBER_PASSWORD: MEMBER.password },
    });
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
      await session.type('#login-email', MEMBER.email);
      await session.type('#login-password', MEMBER.password);
      await session.click('button[type="submit"]');
      await session.waitFor('return location.href === "orvell://app/chat" && !!document.querySelector("textarea")', { timeout: 20000 });

      const footer = await session.waitFor(
        'const f = document.querySelector("footer"); return f && /Orvell v/.test(f.textContent) ? f.textContent : null;',
        { timeout: 10000 },
      );
      assert.match(footer, /Orvell v\d+\.\d+\.\d+/, 'the status bar shows the version the shell answers');

      await session.execute(watchReply);
      const question = 'How does the shell stream a reply?';
      await session.type('textarea', question);
      await session.type('textarea', '\uE007');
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
