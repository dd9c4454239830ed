// Shared set-up of the real-window tests: the shell binary, a fresh profile per test, the
// reference backend on its fixed port, and WebKitWebDriver sessions that start the shell.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDriver, stopProcess, Session } from './webdriver.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
export const SHELL_BIN = process.env.ORVELL_SHELL_BIN ?? join(ROOT, 'build/debug/bin/orvell');
export const SERVER_BIN = process.env.ORVELL_SERVER_BIN ?? join(ROOT, 'build/debug/bin/orvell-server');
export const API_ORIGIN = 'http://127.0.0.1:7001';

let nextPort = 4444 + (process.pid % 200) * 10;

// A fresh XDG profile and opener log; `env` is what the shell runs with.
export function makeProfile() {
  const dir = mkdtempSync(join(tmpdir(), 'orvell-shell-'));
  const openerLog = join(dir, 'opener.log');
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    ORVELL_TEST_OPENER_LOG: openerLog,
    // GTK and its libraries keep some allocations for the life of the process by design.
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  return {
    dir,
    env,
    openedUrls: () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []),
    // WebKit's helper processes may still be writing their caches for a moment after the shell ends.
    remove: () => {
      try { rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch { /* left in tmp */ }
    },
  };
}

// Starts WebKitWebDriver with the profile's environment and opens a session on the shell.
export async function openShell(profile) {
  const driver = await startDriver({ env: profile.env, port: nextPort++ });
  try {
    const session = await Session.create(driver.base, SHELL_BIN);
    return {
      session,
      driver,
      async close() {
        await session.delete();
        await driver.stop();
      },
    };
  } catch (error) {
    await driver.stop();
    throw new Error(`${error.message}\n${driver.stderr()}`);
  }
}

// Runs the shell directly (no driver); resolves with its exit status and error output.
export function spawnShell(env) {
  const child = spawn(SHELL_BIN, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
  return { child, exited, stop: () => stopProcess(child) };
}

export function run(command, args, options = {}) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.once('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

// The reference backend on 127.0.0.1:7001 with a fresh database; `args` and `env` add flags
// (say "--seed-demo") and variables (the demo credentials).
export async function startBackend({ args = [], env = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'orvell-backend-'));
  const child = spawn(SERVER_BIN, ['--listen', '127.0.0.1:7001', '--db', join(dir, 'test.db'), ...args], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  for (let i = 0; i < 300; i++) {
    try {
      const response = await fetch(`${API_ORIGIN}/api/health`);
      if (response.ok) {
        return {
          async stop() {
            await stopProcess(child);
            rmSync(dir, { recursive: true, force: true });
          },
        };
      }
    } catch { /* not listening yet */ }
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  await stopProcess(child);
  rmSync(dir, { recursive: true, force: true });
  throw new Error(`the backend did not start: ${stderr}`);
}

export async function until(predicate, { timeout = 10000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
