// Turns the Vite output into the page set: one copy of the app shell per route, the two
// not-found pages, and a check that no page carries an inline script (the shell's policy allows
// only the page set's own script files).
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = process.env.ORVELL_OUT_DIR
  ? path.resolve(process.env.ORVELL_OUT_DIR)
  : path.resolve(here, '..', 'out');

export const ROUTE_PAGES = [
  'login.html',
  'activate.html',
  'chat.html',
  'templates.html',
  'templates/new.html',
  'knowledge.html',
  'settings.html',
  'admin.html',
  'admin/members.html',
  'admin/billing.html',
  'admin/tokens.html',
  'admin/models.html',
];

export const STYLE_NONCE = '__ORVELL_STYLE_NONCE__';

function fail(message) {
  console.error(`postbuild: ${message}`);
  process.exit(1);
}

function inlineScripts(html) {
  const found = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const m of html.matchAll(re)) {
    if (!/\bsrc\s*=/i.test(m[1])) found.push(m[0]);
  }
  return found;
}

const notFoundPage = `<!doctype html>
<html lang="en" data-theme="dark">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>404: This page could not be found.</title>
    <title>Orvell</title>
    <meta name="description" content="Enterprise AI Platform" />
    <style nonce="${STYLE_NONCE}">
      html, body { height: 100%; margin: 0; }
      body {
        display: flex; align-items: center; justify-content: center;
        background: #1a1a1a; color: #f0f0f0;
        font-family: 'Inter', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif;
      }
      .box { display: flex; align-items: center; gap: 20px; }
      h1 { margin: 0; padding-right: 20px; border-right: 1px solid #ffffff4d; font-size: 24px; font-weight: 500; }
      h2 { margin: 0; font-size: 14px; font-weight: 400; }
    </style>
  </head>
  <body>
    <div class="box">
      <h1>404</h1>
      <h2>This page could not be found.</h2>
    </div>
  </body>
</html>
`;

const indexPath = path.join(outDir, 'index.html');
if (!existsSync(indexPath)) fail(`missing ${indexPath}; run vite build first`);
const shell = readFileSync(indexPath, 'utf8');

const inline = inlineScripts(shell);
if (inline.length > 0) fail(`index.html carries ${inline.length} inline script(s)`);
for (const [needle, what] of [
  ['<title>Orvell</title>', 'title'],
  ['content="Enterprise AI Platform"', 'description'],
  ['lang="en"', 'language'],
  ['data-theme="dark"', 'theme attribute'],
]) {
  if (!shell.includes(needle)) fail(`index.html lacks its ${what}`);
}
if (!existsSync(path.join(outDir, 'login.webp'))) fail('login.webp was not copied');

for (const page of ROUTE_PAGES) {
  const target = path.join(outDir, page);
  mkdirSync(path.dirname(target), { recursive: true });
  writeFileSync(target, shell);
}
for (const page of ['404.html', '_not-found.html']) writeFileSync(path.join(outDir, page), notFoundPage);

console.log(`postbuild: ${ROUTE_PAGES.length + 1} app pages and 2 not-found pages in ${outDir}`);
