import { expect, test, type Page } from '@playwright/test';
import { DEMO_ADMIN, signIn, storage } from './helpers';

const DAY = 86_400_000;

// Records every "/auth/login" request the page sends.
function watchSignInCalls(page: Page): string[] {
  const calls: string[] = [];
  page.on('request', (req) => {
    if (req.url().endsWith('/api/auth/login') && req.method() === 'POST') calls.push(req.postData() ?? '');
  });
  return calls;
}

async function expiryAfterSignIn(page: Page, remember: boolean) {
  await page.goto('/login');
  const before = await page.evaluate(() => Date.now());
  await signIn(page, DEMO_ADMIN, { remember });
  const after = await page.evaluate(() => Date.now());
  const keys = await storage(page);
  return { before, after, keys };
}

test.describe('sign-in', () => {
  for (const [remember, days] of [
    [true, 30],
    [false, 1],
  ] as const) {
    test(`"Stay logged in for 30 days" ${remember ? 'ticked' : 'clear'} keeps the session ${days} day(s)`, async ({ page }) => {
      const { before, after, keys } = await expiryAfterSignIn(page, remember);
      const userExpiry = Number(keys['quorbit-user-expiry']);
      expect(keys['quorbit-token-expiry']).toBe(keys['quorbit-user-expiry']);
      expect(userExpiry).toBeGreaterThanOrEqual(before + days * DAY);
      expect(userExpiry).toBeLessThanOrEqual(after + days * DAY);
      expect(keys['quorbit-token']).toBeTruthy();
      expect(JSON.parse(keys['quorbit-user']!)).toMatchObject({ email: DEMO_ADMIN.email, role: 'company_admin' });
    });
  }

  test('a wrong password shows the backend message and stays on the form', async ({ page }) => {
    await page.goto('/login');
    await page.getByLabel('Email').fill(DEMO_ADMIN.email);
    await page.getByLabel('Password').fill('not-the-password');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await expect(page.getByRole('alert')).toHaveText('Invalid email or password');
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByLabel('Password')).toHaveValue('not-the-password');
    expect((await storage(page))['quorbit-token']).toBeNull();
  });

  const refusals: Array<[string, string, string, string | null]> = [
    ['an empty e-mail (the field refuses)', '', 'secret12', null],
    ['an address the field refuses', 'not-an-address', 'secret12', null],
    ['a password of blanks only', DEMO_ADMIN.email, '        ', 'Email and password are required'],
    ['an address with no dot after "@"', 'admin@localhost', 'secret12', 'Invalid email address'],
    ['a password short after trimming', DEMO_ADMIN.email, '  abc  ', 'Password must be at least 6 characters'],
  ];
  for (const [name, email, password, message] of refusals) {
    test(`${name} is refused before any request`, async ({ page }) => {
      const calls = watchSignInCalls(page);
      await page.goto('/login');
      await page.getByLabel('Email').fill(email);
      await page.getByLabel('Password').fill(password);
      await page.getByRole('button', { name: 'Sign In' }).click();
      if (message) {
        await expect(page.getByRole('alert')).toHaveText(message);
      } else {
        expect(await page.locator('input:invalid').count()).toBeGreaterThan(0);
        await expect(page.getByRole('alert')).toHaveCount(0);
      }
      await page.waitForTimeout(300);
      expect(calls).toEqual([]);
      await expect(page).toHaveURL(/\/login$/);
    });
  }

  test('the start-up animation shows its phases in order, then the chat opens', async ({ page }) => {
    await page.goto('/login');
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { phases: string[] }).phases = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid="preloader-phase"]')?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByLabel('Email').fill(`  ${DEMO_ADMIN.email} `);
    await page.getByLabel('Password').fill(DEMO_ADMIN.password);
    await page.getByRole('button', { name: 'Sign In' }).click();
    await expect(page.getByTestId('preloader')).toBeVisible();
    await expect(page).toHaveURL(/\/chat$/, { timeout: 15_000 });
    const phases = await page.evaluate(() => (window as unknown as { phases: string[] }).phases);
    expect(phases).toEqual([
      'Verifying credentials...',
      'Loading workspace...',
      'Setting up your workspace...',
      'Almost ready...',
    ]);
  });

  test('while signing in the button is busy and neither a click nor Enter sends a second request', async ({ page }) => {
    const calls = watchSignInCalls(page);
    await page.route('**/api/auth/login', async (route) => {
      await new Promise((r) => setTimeout(r, 800));
      await route.continue();
    });
    await page.goto('/login');
    await page.getByLabel('Email').fill(DEMO_ADMIN.email);
    await page.getByLabel('Password').fill(DEMO_ADMIN.password);
    await page.getByRole('button', { name: 'Sign In' }).click();
    const busy = page.getByRole('button', { name: 'Signing in...' });
    await expect(busy).toBeDisabled();
    await page.getByLabel('Password').press('Enter');
    await busy.click({ force: true }).catch(() => undefined);
    await expect(page).toHaveURL(/\/chat$/, { timeout: 15_000 });
    expect(calls).toHaveLength(1);
  });

  test('a token the backend refuses ends the session and reloads on the sign-in page', async ({ page }) => {
    await signIn(page, DEMO_ADMIN);
    await page.evaluate(() => localStorage.setItem('quorbit-token', 'forged-or-revoked'));
    await page.goto('/knowledge');
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toBeVisible();
    expect(await storage(page)).toMatchObject({
      'quorbit-user': null,
      'quorbit-user-expiry': null,
      'quorbit-token': null,
      'quorbit-token-expiry': null,
    });
  });

  test('a reload keeps the session', async ({ page }) => {
    await signIn(page, DEMO_ADMIN);
    const keys = await storage(page);
    await page.reload();
    await page.waitForLoadState('networkidle');
    await expect(page).toHaveURL(/\/chat$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toHaveCount(0);
    expect(await storage(page)).toEqual(keys);
  });

  test('"/" ends on the form even with a valid session, and leaves no history entry', async ({ page }) => {
    await signIn(page, DEMO_ADMIN);
    await page.goto('/knowledge');
    await page.goto('/');
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toBeVisible();
    await page.goBack();
    await expect(page).toHaveURL(/\/knowledge$/);
  });

  for (const path of ['/chat.html', '/chat/']) {
    test(`${path} opens the chat route`, async ({ page }) => {
      await signIn(page, DEMO_ADMIN);
      await page.goto(path);
      await expect(page).toHaveURL(/\/chat$/);
      await page.waitForLoadState('networkidle');
      await expect(page).toHaveURL(/\/chat$/);
    });
  }

  test('an unknown path replaces itself with /login', async ({ page }) => {
    await page.goto('/no/such/page');
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toBeVisible();
  });

  test('the sign-in page runs under the page store policy without violations', async ({ page }) => {
    const violations: string[] = [];
    page.on('console', (msg) => {
      if (/Content Security Policy/i.test(msg.text())) violations.push(msg.text());
    });
    const res = await page.goto('/login');
    expect(res?.headers()['content-security-policy']).toContain('script-src');
    await expect(page.getByRole('heading', { name: 'Orvell' })).toBeVisible();
    expect(await page.title()).toBe('Orvell');
    expect(await page.locator('html').getAttribute('lang')).toBe('en');
    expect(violations).toEqual([]);
  });

  test('the not-found page carries its own heading and a fresh style nonce', async ({ request }) => {
    const first = await request.get('/404');
    const second = await request.get('/404');
    const nonceOf = (html: string) => /<style nonce="(\d+)">/.exec(html)?.[1];
    const [a, b] = [nonceOf(await first.text()), nonceOf(await second.text())];
    expect(a).toBeTruthy();
    expect(a).not.toBe(b);
    expect(first.headers()['content-security-policy']).toContain(`'nonce-${a}'`);
    expect(await first.text()).toContain('This page could not be found.');
  });
});
