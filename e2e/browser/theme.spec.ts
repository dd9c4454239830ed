import { expect, test, type Page } from '@playwright/test';
import { DEMO_ADMIN, signIn } from './helpers';

const themeOf = (page: Page) => page.locator('html').getAttribute('data-theme');
const stored = (page: Page) => page.evaluate(() => localStorage.getItem('quorbit-theme'));
const background = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test.describe('theme', () => {
  for (const scheme of ['light', 'dark'] as const) {
    test(`a first start follows a ${scheme} system preference`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto('/login');
      await expect(page.locator('html')).toHaveAttribute('data-theme', scheme);
      expect(await stored(page)).toBe(scheme);
      expect(await background(page)).toBe(scheme === 'light' ? 'rgb(255, 255, 255)' : 'rgb(26, 26, 26)');
    });
  }

  for (const [saved, scheme] of [
    ['light', 'dark'],
    ['dark', 'light'],
  ] as const) {
    test(`a stored "${saved}" wins over a ${scheme} system preference`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto('/login');
      await page.evaluate((t) => localStorage.setItem('quorbit-theme', t), saved);
      await page.reload();
      await expect(page.locator('html')).toHaveAttribute('data-theme', saved);
      expect(await stored(page)).toBe(saved);
    });
  }

  test('every page ships dark before the theme step runs', async ({ request }) => {
    for (const path of ['/login', '/chat', '/admin/members', '/404']) {
      const html = await (await request.get(path)).text();
      expect(html, path).toContain('data-theme="dark"');
      expect(html, path).toContain('lang="en"');
    }
  });

  test('the toggle pressed twice returns to the first theme and stores it', async ({ page }) => {
    await page.emulateMedia({ colorScheme: 'dark' });
    await signIn(page, DEMO_ADMIN);
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    expect([await themeOf(page), await stored(page)]).toEqual(['light', 'light']);
    expect(await background(page)).toBe('rgb(255, 255, 255)');
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    expect([await themeOf(page), await stored(page)]).toEqual(['dark', 'dark']);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.reload();
    await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  });
});
