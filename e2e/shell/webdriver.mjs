// A small W3C WebDriver client for WebKitWebDriver, enough for the shell's real-window tests.
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ''}`);
    this.status = status;
    this.value = value;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const payload = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(response.status, payload.value);
  return payload.value;
}

// Starts WebKitWebDriver on a free port with the given environment (which the shell inherits).
export async function startDriver({ env, port }) {
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await request(base, 'GET', '/status');
      return { base, child, stderr: () => stderr, stop: () => stopProcess(child) };
    } catch {
      if (child.exitCode !== null) break;
      await sleep(100);
    }
  }
  stopProcess(child);
  throw new Error(`WebKitWebDriver did not start: ${stderr}`);
}

export async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, binary, args = []) {
    const value = await request(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    return new Session(base, value.sessionId);
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  navigate(url) { return this.call('POST', '/url', { url }); }
  url() { return this.call('GET', '/url'); }
  title() { return this.call('GET', '/title'); }
  windowRect() { return this.call('GET', '/window/rect'); }
  setWindowRect(rect) { return this.call('POST', '/window/rect', rect); }
  execute(script, args = []) { return this.call('POST', '/execute/sync', { script, args }); }
  executeAsync(script, args = []) { return this.call('POST', '/execute/async', { script, args }); }
  find(css) { return this.call('POST', '/element', { using: 'css selector', value: css }); }
  async type(css, text) {
    const element = await this.find(css);
    await this.call('POST', `/element/${element[ELEMENT_KEY]}/value`, { text });
  }
  async click(css) {
    const element = await this.find(css);
    await this.call('POST', `/element/${element[ELEMENT_KEY]}/click`, {});
  }
  actions(actions) { return this.call('POST', '/actions', { actions }); }
  releaseActions() { return this.call('DELETE', '/actions'); }
  closeWindow() { return this.call('DELETE', '/window'); }
  async delete() {
    try { await request(this.base, 'DELETE', `/session/${this.id}`); } catch { /* already gone */ }
  }

  // Polls a script until it returns a truthy value.
  async waitFor(script, { timeout = 10000, args = [] } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      last = await this.execute(script, args);
      if (last) return last;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
      await sleep(50);
    }
  }
}
