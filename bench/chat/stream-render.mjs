// Chat rendering benchmark: a conversation of 500 earlier messages receives a reply of 10,000
// pieces from the reference backend at full speed, in headless Chromium. Prints the time from the
// first to the last piece shown against the time the backend took to send them, the longest
// main-thread task and the number of tasks over 50 ms during the reply.
//
// Needs orvell-server and orvell-pageserver in $ORVELL_BIN_DIR and the fixed ports 7001 and
// 7080, so bench/chat/run takes the e2e lock around it.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(path.resolve(process.env.ORVELL_FRONTEND ?? 'frontend', 'package.json'));
const { chromium } = require('playwright-core');

const BIN = path.resolve(process.env.ORVELL_BIN_DIR ?? 'build/debug/bin');
const PIECES = Number(process.env.BENCH_PIECES ?? 10000);
const EARLIER = Number(process.env.BENCH_EARLIER ?? 500);
const API = 'http://127.0.0.1:7001/api';
const PAGES = 'http://127.0.0.1:7080';
const ADMIN = { email: 'bench-admin@orvell.test', password: 'bench-admin-pass' };
const MEMBER = { email: 'bench-member@orvell.test', password: 'bench-member-pass' };

const children = [];
function start(name, args, env) {
  const child = spawn(path.join(BIN, name), args, { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(child);
  return child;
}
async function waitFor(url) {
  for (let i = 0; i < 600; i++) {
    try {
      if ((await fetch(url)).status === 200) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${url} did not answer`);
}
async function call(method, p, token, body) {
  const res = await fetch(API + p, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : undefined;
}

const dir = mkdtempSync(path.join(os.tmpdir(), 'orvell-bench-chat-'));
let browser;
try {
  start('orvell-server', ['--listen', '127.0.0.1:7001', '--db', path.join(dir, 'bench.db'), '--seed-demo', '--demo-pace-ms', '0'], {
    ORVELL_DEMO_ADMIN_EMAIL: ADMIN.email,
    ORVELL_DEMO_ADMIN_PASSWORD: ADMIN.password,
    ORVELL_DEMO_MEMBER_EMAIL: MEMBER.email,
    ORVELL_DEMO_MEMBER_PASSWORD: MEMBER.password,
  });
  start('orvell-pageserver', ['--listen', '127.0.0.1:7080'], {});
  await waitFor(`${API}/health`);
  await waitFor(`${PAGES}/login`);

  // The earlier conversation, stored through the backend as the client would have saved it.
  const { accessToken } = await call('POST', '/auth/login', null, MEMBER);
  const base = Date.now() - EARLIER * 60_000;
  const earlier = Array.from({ length: EARLIER }, (_, i) => ({
    id: randomUUID(),
    role: i % 2 === 0 ? 'user' : 'assistant',
    content: `Earlier message ${i + 1}: ` + 'some words of an earlier turn '.repeat(1 + (i % 5)),
    timestamp: base + i * 60_000,
  }));
  const conversationId = randomUUID();
  await call('POST', '/conversations', accessToken, {
    id: conversationId,
    title: 'Benchmark conversation',
    model: 'claude-sonnet-4-6',
    messages: earlier,
    folderId: null,
  });

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${PAGES}/login`);
  await page.getByLabel('Email').fill(MEMBER.email);
  await page.getByLabel('Password').fill(MEMBER.password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL(/\/chat$/, { timeout: 20_000 });
  await page.getByRole('button', { name: 'Benchmark conversation' }).click();
  await page.getByTestId('message-content').nth(EARLIER - 1).waitFor({ timeout: 20_000 });

  // The backend's side of the stream as the network layer sees it: first and last bytes received.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  // BENCH_ENCODING overrides the Accept-Encoding the browser sends (the reply must stream either way).
  if (process.env.BENCH_ENCODING) {
    await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': process.env.BENCH_ENCODING } });
  }
  let streamRequest = null;
  const received = [];
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.request.url.endsWith('/api/chat/completions') && e.request.method === 'POST') streamRequest = e.requestId;
  });
  cdp.on('Network.dataReceived', (e) => {
    if (e.requestId === streamRequest) received.push(e.timestamp);
  });
  let encoding = '';
  cdp.on('Network.responseReceived', (e) => {
    if (e.requestId === streamRequest) encoding = e.response.headers['Content-Encoding'] ?? e.response.headers['content-encoding'] ?? '';
  });

  const last = `w${PIECES} `;
  await page.evaluate(
    ({ index, last }) => {
      const w = window;
      w.__bench = { tasks: [], firstShown: null, lastShown: null, timeOrigin: performance.timeOrigin };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__bench.tasks.push([e.startTime, e.duration]);
      }).observe({ type: 'longtask' });
      const log = document.querySelector('[role="log"]');
      new MutationObserver(() => {
        const reply = log.querySelectorAll('[data-testid="message-content"]')[index];
        if (!reply) return;
        const text = reply.textContent;
        const now = performance.now();
        if (text.length > 0 && w.__bench.firstShown === null) w.__bench.firstShown = now;
        if (text.endsWith(last) && w.__bench.lastShown === null) w.__bench.lastShown = now;
      }).observe(log, { subtree: true, childList: true, characterData: true });
    },
    { index: EARLIER + 1, last },
  );

  const box = page.getByRole('textbox', { name: 'Message' });
  await box.fill(`/bench ${PIECES}`);
  if (process.env.BENCH_PROFILE) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  await box.press('Enter');
  await page.waitForFunction(() => window.__bench.lastShown !== null, null, { timeout: 120_000, polling: 100 });
  await page.waitForFunction(() => document.querySelector('textarea')?.disabled === false, null, { timeout: 60_000, polling: 100 });
  if (process.env.BENCH_PROFILE) {
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = profile.timeDeltas;
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const n = byId.get(id);
      const key = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(1)}ms ${k}`).join('\n'));
  }
  const result = await page.evaluate(({ index }) => {
    const b = window.__bench;
    const reply = document.querySelectorAll('[data-testid="message-content"]')[index].textContent;
    return { ...b, reply };
  }, { index: EARLIER + 1 });

  const expected = Array.from({ length: PIECES }, (_, i) => `w${i + 1} `).join('');
  const shownMs = result.lastShown - result.firstShown;
  // CDP timestamps are seconds on the browser's monotonic clock.
  const sendMs = received.length > 1 ? (received.at(-1) - received[0]) * 1000 : NaN;
  const during = result.tasks.filter(([start, d]) => start + d >= result.firstShown - 50 && start <= result.lastShown + 50);
  const longest = during.reduce((m, [, d]) => Math.max(m, d), 0);
  const over50 = during.filter(([, d]) => d > 50).length;

  console.log(`accept-encoding             ${process.env.BENCH_ENCODING || "the browser's own"}`);
  console.log(`earlier messages            ${EARLIER}`);
  console.log(`reply pieces                ${PIECES}`);
  console.log(`every piece shown           ${result.reply === expected ? 'yes' : 'NO'} (${result.reply.length} of ${expected.length} characters)`);
  console.log(`response encoding           ${encoding || 'identity'} (${received.length} network reads)`);
  console.log(`backend sending time        ${sendMs.toFixed(1)} ms (first to last byte received)`);
  console.log(`first to last piece shown   ${shownMs.toFixed(1)} ms`);
  console.log(`shown / sending             ${(shownMs / sendMs).toFixed(2)} (target <= 1.20)`);
  // The long-task observer reports only tasks of 50 ms or more.
  console.log(`longest main-thread task    ${during.length ? `${longest.toFixed(0)} ms` : 'under 50 ms (no long task reported)'} (during the reply)`);
  console.log(`tasks over 50 ms            ${over50} (target 0)`);
  if (process.env.BENCH_DEBUG) {
    console.log('tasks (start relative to first piece shown, duration):');
    for (const [start, d] of result.tasks) console.log(`  ${(start - result.firstShown).toFixed(0)} ${d.toFixed(0)}`);
  }
  process.exitCode = result.reply === expected ? 0 : 1;
} finally {
  if (browser) await browser.close();
  for (const c of children) c.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
