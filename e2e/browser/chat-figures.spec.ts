import { expect, test } from '@playwright/test';
import { API, DEMO_ADMIN, apiToken, signIn } from './helpers';
import { freshMember, replyEnded, send } from './chat-helpers';

test.describe('account figures in the frame', () => {
  test('an administrator sees the real balance, which follows the usage a reply books', async ({ page, request }) => {
    await signIn(page, DEMO_ADMIN);
    const token = await apiToken(request, DEMO_ADMIN);
    const balance = async () => {
      const res = await request.get(`${API}/tokens/balance`, { headers: { Authorization: `Bearer ${token}` } });
      return Number((await res.json()).balance);
    };
    const bar = page.getByRole('contentinfo');
    const shown = (n: number) => `${n.toLocaleString('en-US')} QB`;
    await expect(bar).toContainText(shown(await balance()));
    await expect(bar).toContainText(/\(\d+\.\d% used this month\)/);

    const before = await balance();
    await send(page, 'Book some usage for this turn');
    await replyEnded(page);
    await expect.poll(balance).toBeLessThan(before);
    await expect(bar).toContainText(shown(await balance()));
    await page.getByRole('button', { name: 'User menu' }).click();
    await expect(page.getByRole('menu')).toContainText(`Token balance${shown(await balance())}`);
    await expect(page.locator('body')).not.toContainText('12,540,000');
    await expect(page.locator('body')).not.toContainText('16.4%');
  });

  test('a member, whom the backend refuses company figures, sees none', async ({ page, request }) => {
    await freshMember(page, request);
    const bar = page.getByRole('contentinfo');
    await expect(bar).toContainText('Connected');
    await send(page, 'Hello');
    await replyEnded(page);
    await expect(bar).toContainText('2 messages');
    await expect(bar).not.toContainText('QB');
    await expect(bar).not.toContainText('used this month');
    await page.getByRole('button', { name: 'User menu' }).click();
    await expect(page.getByRole('menu')).toContainText('Member');
    await expect(page.getByRole('menu')).not.toContainText('Token balance');
  });
});
