import { expect, test } from '@playwright/test';
import { API, createInvitation, DEMO_ADMIN, storage, uniqueEmail } from './helpers';

const DAY = 86_400_000;

test.describe('invitation', () => {
  test('an invitation made through the backend leads to a new account and the chat', async ({ page, request }) => {
    const email = uniqueEmail('invitee');
    const invitation = await createInvitation(request, DEMO_ADMIN, email);
    await page.goto(`/activate?invite=${encodeURIComponent(invitation.token)}`);

    await expect(page.getByText("You've been invited! Set up your account to get started.")).toBeVisible();
    const emailField = page.getByLabel('Email');
    await expect(emailField).toHaveValue(email);
    await expect(emailField).toBeDisabled();
    await expect(page.getByLabel('Full Name')).toBeFocused();

    await page.getByLabel('Full Name').fill('Grace Hopper');
    await page.getByLabel('Password').fill('      a');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await expect(page.getByRole('alert')).toHaveText('Password must be at least 6 characters');

    const before = await page.evaluate(() => Date.now());
    await page.getByLabel('Password').fill(' cobol-1959 ');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await expect(page.getByText('Verifying credentials...')).toBeVisible();
    await expect(page).toHaveURL(/\/chat$/, { timeout: 15_000 });

    const keys = await storage(page);
    expect(JSON.parse(keys['quorbit-user']!)).toMatchObject({ name: 'Grace Hopper', email, role: 'member' });
    expect(Number(keys['quorbit-token-expiry'])).toBeGreaterThanOrEqual(before + 30 * DAY);

    // the account exists with the trimmed password, and the invitation is spent
    const login = await request.post(`${API}/auth/login`, { data: { email, password: 'cobol-1959', rememberMe: false } });
    expect(login.status()).toBe(200);
    await page.goto(`/activate?invite=${encodeURIComponent(invitation.token)}`);
    await expect(page.getByText('This invitation is invalid or has expired.')).toBeVisible();
  });

  test('an unknown token shows the invalid screen, whose link leads to the sign-in form', async ({ page }) => {
    await page.goto('/activate?invite=no-such-invitation');
    await expect(page.getByText('This invitation is invalid or has expired.')).toBeVisible();
    await expect(page.getByText('Please ask your admin to send a new invitation.')).toBeVisible();
    await expect(page.getByLabel('Full Name')).toHaveCount(0);
    await page.getByRole('link', { name: 'Back to login' }).click();
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toBeVisible();
  });

  test('a token that tries to leave its path segment is only ever validated as a token', async ({ page }) => {
    const asked: string[] = [];
    page.on('request', (req) => {
      if (req.url().startsWith(API)) asked.push(req.url().slice(API.length));
    });
    await page.goto(`/activate?invite=${encodeURIComponent('../../members')}`);
    await expect(page.getByText('This invitation is invalid or has expired.')).toBeVisible();
    expect(asked).toEqual(['/invitations/validate/..%2F..%2Fmembers']);
  });
});
