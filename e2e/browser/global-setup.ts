import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { API, API_ORIGIN, DEMO_ADMIN, DEMO_MEMBER, PAGES_ORIGIN } from './demo';

const repoRoot = path.resolve(__dirname, '..', '..');
const binDir = path.resolve(repoRoot, process.env.ORVELL_BIN_DIR ?? 'build/debug/bin');

interface Started {
  name: string;
  child: ChildProcess;
  output: string[];
}

function portInUse(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

function start(name: string, args: string[], env: NodeJS.ProcessEnv): Started {
  const exe = path.join(binDir, name);
  if (!existsSync(exe)) throw new Error(`${exe} does not exist; build it first (cmake --build <dir> --target ${name})`);
  const child = spawn(exe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output: string[] = [];
  const keep = (data: Buffer) => {
    output.push(data.toString());
    if (output.length > 200) output.shift();
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  return { name, child, output };
}

async function waitFor(url: string, proc: Started, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (proc.child.exitCode !== null || proc.child.signalCode !== null) {
      throw new Error(`${proc.name} exited early (${proc.child.exitCode ?? proc.child.signalCode}):\n${proc.output.join('')}`);
    }
    try {
      const res = await fetch(url);
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${proc.name} did not answer ${url} within ${timeoutMs} ms:\n${proc.output.join('')}`);
}

function stop(proc: Started): Promise<void> {
  return new Promise((resolve) => {
    if (proc.child.exitCode !== null || proc.child.signalCode !== null) return resolve();
    const kill = setTimeout(() => proc.child.kill('SIGKILL'), 5000);
    proc.child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    proc.child.kill('SIGTERM');
  });
}

export default async function globalSetup() {
  for (const port of [7001, 7080]) {
    if (await portInUse(port)) {
      throw new Error(`port ${port} is already taken; run the browser tests under flock /tmp/orvell-e2e.lock`);
    }
  }
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'orvell-e2e-'));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ORVELL_DEMO_ADMIN_EMAIL: DEMO_ADMIN.email,
    ORVELL_DEMO_ADMIN_PASSWORD: DEMO_ADMIN.password,
    ORVELL_DEMO_MEMBER_EMAIL: DEMO_MEMBER.email,
    ORVELL_DEMO_MEMBER_PASSWORD: DEMO_MEMBER.password,
  };
  const started: Started[] = [];
  const teardown = async () => {
    await Promise.all(started.map(stop));
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    const backend = start(
      'orvell-server',
      ['--listen', '127.0.0.1:7001', '--db', path.join(dataDir, 'orvell.db'), '--seed-demo', '--demo-pace-ms', '2'],
      env,
    );
    started.push(backend);
    const pages = start('orvell-pageserver', ['--listen', '127.0.0.1:7080'], env);
    started.push(pages);
    await waitFor(`${API}/health`, backend, 60_000);
    await waitFor(`${PAGES_ORIGIN}/login`, pages, 60_000);
  } catch (e) {
    await teardown();
    throw e;
  }
  process.env.ORVELL_E2E_API_ORIGIN = API_ORIGIN;
  return teardown;
}
