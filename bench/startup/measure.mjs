// Start-up and memory of the shell against a bare WebKitGTK window, run side by side under the
// same display. Prints the figures; asserts nothing.
//   node measure.mjs <shell> <bare-window> [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [shellBin, bareBin, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 10);
const SETTLE_MS = 2000; // PSS is sampled this long after the first render

function children() {
  const byParent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  return byParent;
}

function tree(pid) {
  const byParent = children();
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    all.push(next);
    queue.push(...(byParent.get(next) ?? []));
  }
  return all;
}

function pssKb(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const match = /^Pss:\s+(\d+) kB/m.exec(text);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

async function once(bin) {
  const dir = mkdtempSync(join(tmpdir(), 'orvell-bench-'));
  const env = {
    ...process.env,
    ORVELL_BENCH_STARTUP: '1',
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
  };
  const started = Date.now();
  const child = spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const rendered = new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const match = /orvell-bench first-render (\S+) (\S+) (\S+)/.exec(stderr);
      const committed = /orvell-bench load-committed (\S+)/.exec(stderr);
      if (match) resolve({ committed: Number(committed?.[1]), paint: Number(match[1]), settled: Number(match[2]), page: match[3] });
    });
    child.once('exit', (code) => reject(new Error(`${bin} exited with ${code}: ${stderr}`)));
  });
  const timeout = sleep(30000).then(() => { throw new Error(`${bin}: no first render in 30 s`); });
  try {
    const { committed, paint, settled, page } = await Promise.race([rendered, timeout]);
    let peak = 0;
    const until = Date.now() + SETTLE_MS;
    while (Date.now() < until) {
      const total = tree(child.pid).reduce((sum, pid) => sum + pssKb(pid), 0);
      peak = Math.max(peak, total);
      await sleep(100);
    }
    return { committedMs: committed - started, paintMs: paint - started, frameMs: settled - started, pssMb: peak / 1024, page };
  } finally {
    child.kill('SIGTERM');
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
    await sleep(300);
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const results = { shell: [], bare: [] };
for (let i = 0; i < RUNS; i++) {
  // Alternate who goes first so neither always meets a warmer cache.
  const order = i % 2 ? ['bare', 'shell'] : ['shell', 'bare'];
  for (const which of order) {
    const r = await once(which === 'shell' ? shellBin : bareBin);
    if (!Number.isFinite(r.paintMs)) throw new Error(`${which}: no first contentful paint reported`);
    results[which].push(r);
    console.log(`run ${i + 1} ${which.padEnd(5)} page committed ${r.committedMs.toFixed(0).padStart(5)} ms, first contentful paint ${r.paintMs.toFixed(0).padStart(5)} ms, ` +
      `next frame presented ${r.frameMs.toFixed(0).padStart(5)} ms, peak PSS ${r.pssMb.toFixed(1)} MB (${r.page})`);
  }
}

const line = (label, key, unit, digits) => {
  const shell = results.shell.map((r) => r[key]);
  const bare = results.bare.map((r) => r[key]);
  const ms = median(shell);
  const mb = median(bare);
  console.log(`${label}: shell median ${ms.toFixed(digits)} ${unit} (min ${Math.min(...shell).toFixed(digits)}, max ${Math.max(...shell).toFixed(digits)}); ` +
    `bare window median ${mb.toFixed(digits)} ${unit} (min ${Math.min(...bare).toFixed(digits)}, max ${Math.max(...bare).toFixed(digits)}); ratio ${(ms / mb).toFixed(2)}`);
};
console.log('');
console.log(`from process start to the first render of the sign-in page (shell) or the static page (bare window), ${RUNS} runs each under Xvfb:`);
line('page load committed (the shell\'s own start-up)', 'committedMs', 'ms', 0);
line('first contentful paint', 'paintMs', 'ms', 0);
line('first frame presented after it (double requestAnimationFrame)', 'frameMs', 'ms', 0);
line('peak PSS (shell + WebKit processes)', 'pssMb', 'MB', 1);
