import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { API_ORIGIN, makeProfile, openShell, run, spawnShell, startBackend, until } from './harness.mjs';

const INVOKE = `const [cmd, args, done] = arguments;
window.__ORVELL__.invoke(cmd, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, error: String(error) }));`;

const onLogin = 'return location.href === "orvell://app/login" && document.title === "Orvell"';

// A shell with a fresh profile, open on the sign-in page for the tests of the enclosing block.
function shellOnLogin() {
  const opened = {};
  before(async () => {
    opened.profile = makeProfile();
    opened.shell = await openShell(opened.profile);
    opened.session = opened.shell.session;
    await opened.session.waitFor(onLogin);
  });
  after(async () => {
    await opened.shell?.close();
    opened.profile?.remove();
  });
  return opened;
}

describe('the shell window', () => {
  const opened = shellOnLogin();

  it('opens at 1280 × 800 on the sign-in page titled "Orvell"', async () => {
    assert.deepEqual(await opened.session.execute('return [innerWidth, innerHeight]'), [1280, 800]);
    const rect = await opened.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    assert.equal(await opened.session.title(), 'Orvell');
  });

  it('sends "/" on to "/login"', async () => {
    await opened.session.navigate('orvell://app/');
    await opened.session.waitFor(onLogin);
    assert.equal(await opened.session.url(), 'orvell://app/login');
    const historyLength = await opened.session.execute('return history.length');
    await opened.session.navigate('orvell://app/');
    await opened.session.waitFor(onLogin);
    assert.equal(await opened.session.execute('return history.length'), historyLength + 1, 'the root page replaces itself');
  });

  it('answers "plugin:app|version" with "0.1.3"', async () => {
    assert.deepEqual(await opened.session.executeAsync(INVOKE, ['plugin:app|version', {}]), { ok: true, value: '0.1.3' });
  });

  it('refuses "plugin:window|set_size" and keeps the size', async () => {
    const before = await opened.session.execute('return [innerWidth, innerHeight]');
    const answer = await opened.session.executeAsync(INVOKE, [
      'plugin:window|set_size', { value: { Logical: { width: 400, height: 300 } } }]);
    assert.equal(answer.ok, false);
    assert.match(answer.error, /plugin:window\|set_size/);
    await sleep(300);
    assert.deepEqual(await opened.session.execute('return [innerWidth, innerHeight]'), before);
  });

  it('answers the update commands and unknown names with errors', async () => {
    for (const [cmd, pattern] of [
      ['plugin:updater|check', /update service is not available/],
      ['plugin:updater|download_and_install', /update service is not available/],
      ['plugin:menu|new', /not available/],
      ['plugin:fs|read_text_file', /not allowed/],
    ]) {
      const answer = await opened.session.executeAsync(INVOKE, [cmd, {}]);
      assert.equal(answer.ok, false, cmd);
      assert.match(answer.error, pattern, cmd);
    }
  });

  it('keeps the bridge secret away from page scripts', async () => {
    const answer = await opened.session.executeAsync(`const done = arguments[0];
      const api = window.__ORVELL__;
      const replaced = (() => { try { window.__ORVELL__ = {}; } catch { } return window.__ORVELL__ !== api; })();
      const redefined = (() => { try { Object.defineProperty(window, '__ORVELL__', { value: {} }); return true; } catch { return false; } })();
      const visible = Object.keys(api).concat(Object.getOwnPropertyNames(api)).join(',');
      window.webkit.messageHandlers.orvell.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {}, key: '' }))
        .then((value) => done({ replaced, redefined, visible, forged: value }),
              (error) => done({ replaced, redefined, visible, refused: String(error) }));`);
    assert.equal(answer.replaced, false);
    assert.equal(answer.redefined, false);
    assert.doesNotMatch(answer.visible, /[0-9a-f]{64}/);
    assert.equal(answer.forged, undefined);
    assert.match(answer.refused, /did not come from the shell's bridge script/);
  });

  it('passes a Channel as its id and ignores deliveries without the secret', async () => {
    const answer = await opened.session.execute(`const { Channel } = window.__ORVELL__;
      const received = [];
      const a = new Channel((m) => received.push(m));
      const b = new Channel();
      window.__ORVELL__.__deliver('0'.repeat(64), a.id, JSON.stringify({ index: 0, message: 'forged' }));
      return { a: JSON.stringify({ onEvent: a }), distinct: a.id !== b.id, received };`);
    assert.match(answer.a, /^\{"onEvent":"__CHANNEL__:\d+"\}$/);
    assert.equal(answer.distinct, true);
    assert.deepEqual(answer.received, []);
  });

  it('cannot be made smaller than 960 × 600', async () => {
    await opened.session.setWindowRect({ width: 500, height: 300 });
    await until(async () => {
      const [w, h] = await opened.session.execute('return [innerWidth, innerHeight]');
      return w < 1280 && h < 800;
    }, { what: 'the window to shrink' });
    await sleep(200);
    assert.deepEqual(await opened.session.execute('return [innerWidth, innerHeight]'), [960, 600]);
    await opened.session.setWindowRect({ width: 1280, height: 800 });
  });
});

describe('the content security policy', () => {
  let backend;
  before(async () => { backend = await startBackend(); });
  after(async () => { await backend?.stop(); });
  const opened = shellOnLogin();

  const FETCH = `const [url, done] = arguments;
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    fetch(url).then(
      async (r) => done({ ok: r.ok, status: r.status, body: await r.text(), violations }),
      (e) => setTimeout(() => done({ failed: String(e), violations }), 100));`;

  it('lets the pages reach the backend origin', async () => {
    const answer = await opened.session.executeAsync(FETCH, [`${API_ORIGIN}/api/health`]);
    assert.equal(answer.status, 200, JSON.stringify(answer));
    assert.deepEqual(JSON.parse(answer.body), { ok: true });
  });

  it('blocks an origin outside connect-src even when it would answer', async () => {
    // Same server, another origin: only the policy can stop this request.
    const direct = await fetch('http://localhost:7001/api/health').catch(() => null);
    assert.equal(direct?.status, 200, 'the other origin answers outside the shell');
    const answer = await opened.session.executeAsync(FETCH, ['http://localhost:7001/api/health']);
    assert.ok(answer.failed, JSON.stringify(answer));
    assert.ok(answer.violations.includes('connect-src'), JSON.stringify(answer));
  });
});

describe('the link-click rule', () => {
  const opened = shellOnLogin();

  async function link(href, target) {
    return opened.session.execute(`const [href, target] = arguments;
      document.getElementById('test-link')?.remove();
      const a = document.createElement('a');
      a.id = 'test-link';
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'test link';
      a.style.cssText = 'position:fixed;left:20px;top:20px;z-index:99999;font-size:24px;background:#fff;padding:8px';
      document.body.appendChild(a);
      const r = a.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [href, target ?? '']);
  }

  async function click(point, modifiers = []) {
    const pauses = modifiers.map(() => ({ type: 'pause', duration: 0 }));
    await opened.session.actions([
      {
        type: 'key', id: 'keyboard',
        actions: [...modifiers.map((value) => ({ type: 'keyDown', value })),
          ...[0, 1, 2].map(() => ({ type: 'pause', duration: 0 })),
          ...modifiers.map((value) => ({ type: 'keyUp', value }))],
      },
      {
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [...pauses,
          { type: 'pointerMove', origin: 'viewport', x: point.x, y: point.y },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          ...pauses],
      },
    ]);
    await opened.session.releaseActions();
  }

  const ALT = '\uE00A';
  const CONTROL = '\uE009';

  async function handedToOpener(url) {
    await until(() => opened.profile.openedUrls().includes(url), { what: `${url} in the opener log` });
  }

  it('hands a "_blank" https link to the opener and the page stays', async () => {
    await click(await link('https://example.invalid/blank', '_blank'));
    await handedToOpener('https://example.invalid/blank');
    await sleep(200);
    assert.equal(await opened.session.url(), 'orvell://app/login');
  });

  it('leaves an Alt-click to the webview', async () => {
    await click(await link('https://example.invalid/alt', '_blank'), [ALT]);
    await click(await link('https://example.invalid/after-alt', '_blank'));
    await handedToOpener('https://example.invalid/after-alt');
    assert.ok(!opened.profile.openedUrls().includes('https://example.invalid/alt'));
  });

  it('does not hand a "_blank" file: link to the opener', async () => {
    await click(await link('file:///etc/hostname', '_blank'));
    await click(await link('https://example.invalid/after-file', '_blank'));
    await handedToOpener('https://example.invalid/after-file');
    assert.ok(!opened.profile.openedUrls().some((url) => url.startsWith('file:')));
  });

  it('hands an ordinary link clicked with Ctrl to the opener', async () => {
    await click(await link('https://example.invalid/ctrl'), [CONTROL]);
    await handedToOpener('https://example.invalid/ctrl');
    await sleep(200);
    assert.equal(await opened.session.url(), 'orvell://app/login');
  });

  it('keeps a plain click on an ordinary link inside the window, without the bridge on other origins', async () => {
    await click(await link(`${API_ORIGIN}/api/health`));
    await until(async () => (await opened.session.url()).startsWith(API_ORIGIN), { what: 'navigation inside the window' });
    assert.equal(await opened.session.execute('return typeof window.__ORVELL__'), 'undefined');
    assert.deepEqual(opened.profile.openedUrls(), [
      'https://example.invalid/blank', 'https://example.invalid/after-alt',
      'https://example.invalid/after-file', 'https://example.invalid/ctrl']);
  });
});

describe('local storage', () => {
  it('survives a restart with the same profile', async () => {
    const profile = makeProfile();
    try {
      let shell = await openShell(profile);
      await shell.session.waitFor(onLogin);
      const value = `kept-${Date.now()}`;
      await shell.session.execute('localStorage.setItem("orvell-test-key", arguments[0])', [value]);
      await shell.session.closeWindow().catch(() => {});
      await shell.close();

      shell = await openShell(profile);
      try {
        await shell.session.waitFor(onLogin);
        assert.equal(await shell.session.execute('return localStorage.getItem("orvell-test-key")'), value);
      } finally {
        await shell.close();
      }
    } finally {
      profile.remove();
    }
  });
});

describe('the process', () => {
  it('exits with 0 when the window is closed', async () => {
    const profile = makeProfile();
    const shell = spawnShell(profile.env);
    try {
      const found = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Orvell$'], { timeout: 20000 });
      const window = found.stdout.trim().split('\n')[0];
      assert.ok(window, `no window named "Orvell": ${found.stderr}`);
      const geometry = await run('xdotool', ['getwindowgeometry', window]);
      assert.match(geometry.stdout, /Geometry: 1280x800/);
      await sleep(500);
      await run('xdotool', ['windowactivate', '--sync', window, 'key', '--clearmodifiers', 'alt+F4'], { timeout: 10000 });
      const result = await Promise.race([shell.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
      assert.equal(result.code, 0, result.stderr);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });

  it('exits with 101 and says why when it cannot start', async () => {
    const profile = makeProfile();
    const env = { ...profile.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const shell = spawnShell(env);
    try {
      const result = await shell.exited;
      assert.equal(result.code, 101);
      assert.match(result.stderr, /error while running the application: .*display/);
    } finally {
      profile.remove();
    }
  });
});
