import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';

const run = promisify(execFile);
const script = path.resolve(__dirname, 'postbuild.mjs');

const shell = (head: string) => `<!doctype html>
<html lang="en" data-theme="dark">
  <head>
    <meta name="description" content="Enterprise AI Platform" />
    <title>Orvell</title>
    ${head}
  </head>
  <body><div id="root"></div></body>
</html>
`;

let dir = '';
afterEach(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = '';
});

function outDir(index: string) {
  dir = mkdtempSync(path.join(os.tmpdir(), 'orvell-postbuild-'));
  writeFileSync(path.join(dir, 'index.html'), index);
  writeFileSync(path.join(dir, 'login.webp'), 'RIFF');
  return dir;
}

async function postbuild(out: string) {
  return run('node', [script], { env: { ...process.env, ORVELL_OUT_DIR: out } }).then(
    (r) => ({ ok: true, ...r }),
    (e: { stdout: string; stderr: string }) => ({ ok: false, stdout: e.stdout, stderr: e.stderr }),
  );
}

describe('postbuild', () => {
  it('writes every route page as a copy of the app shell and the two not-found pages', async () => {
    const index = shell('<script type="module" crossorigin src="/assets/index-abc.js"></script>');
    const out = outDir(index);
    expect((await postbuild(out)).ok).toBe(true);
    for (const page of ['login', 'activate', 'chat', 'templates', 'templates/new', 'knowledge', 'settings', 'admin',
      'admin/members', 'admin/billing', 'admin/tokens', 'admin/models']) {
      expect(readFileSync(path.join(out, `${page}.html`), 'utf8'), page).toBe(index);
    }
    for (const page of ['404.html', '_not-found.html']) {
      const html = readFileSync(path.join(out, page), 'utf8');
      expect(html).toContain('<h1>404</h1>');
      expect(html).toContain('This page could not be found.');
      expect(html.indexOf('<title>404: This page could not be found.</title>')).toBeLessThan(html.indexOf('<title>Orvell</title>'));
      expect(html.match(/__ORVELL_STYLE_NONCE__/g)).toHaveLength(1);
      expect(html).toContain('<style nonce="__ORVELL_STYLE_NONCE__">');
      expect(html).toContain('lang="en" data-theme="dark"');
      expect(html).not.toMatch(/<script/i);
    }
  });

  it.each([
    ['an inline script', shell('<SCRIPT type="module">import "/x.js"</SCRIPT>')],
    ['an inline script after a script file', shell('<script src="/a.js"></script><script>window.x = 1</script>')],
    ['a missing description', shell('').replace('Enterprise AI Platform', 'Something else')],
  ])('refuses a shell page with %s', async (_name, index) => {
    const out = outDir(index);
    const result = await postbuild(out);
    expect(result.ok).toBe(false);
    expect(existsSync(path.join(out, 'login.html'))).toBe(false);
  });
});
