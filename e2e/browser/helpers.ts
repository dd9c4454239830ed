import { expect, type APIRequestContext, type Page } from '@playwright/test';
import { API } from './demo';

export { API, API_ORIGIN, DEMO_ADMIN, DEMO_MEMBER, PAGES_ORIGIN } from './demo';

export interface Credentials {
  email: string;
  password: string;
}

export const SESSION_KEYS = ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'];

// Signs in through the sign-in page and waits until the chat page is open.
export async function signIn(page: Page, who: Credentials, options: { remember?: boolean } = {}) {
  await page.goto('/login');
  await page.getByLabel('Email').fill(who.email);
  await page.getByLabel('Password').fill(who.password);
  if (options.remember) await page.getByText('Stay logged in for 30 days').click();
  await page.getByRole('button', { name: 'Sign In' }).click();
  await expect(page).toHaveURL(/\/chat$/, { timeout: 15_000 });
}

export async function storage(page: Page): Promise<Record<string, string | null>> {
  return page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), [
    ...SESSION_KEYS,
    'quorbit-theme',
  ]);
}

// Signs in against the backend directly and answers the session token.
export async function apiToken(request: APIRequestContext, who: Credentials): Promise<string> {
  const res = await request.post(`${API}/auth/login`, { data: { email: who.email, password: who.password, rememberMe: false } });
  expect(res.status(), await res.text()).toBe(200);
  return (await res.json()).accessToken as string;
}

export interface Invitation {
  id: string;
  email: string;
  token: string;
  inviteUrl: string;
}

// An invitation made by the demo administrator through the backend.
export async function createInvitation(request: APIRequestContext, admin: Credentials, email: string): Promise<Invitation> {
  const token = await apiToken(request, admin);
  const res = await request.post(`${API}/invitations`, { data: { email }, headers: { Authorization: `Bearer ${token}` } });
  expect(res.status(), await res.text()).toBe(201);
  const body = await res.json();
  const url = new URL(body.inviteUrl as string);
  return { id: body.id, email: body.email, token: url.searchParams.get('invite') ?? '', inviteUrl: body.inviteUrl };
}

let memberCounter = 0;

// A fresh member of the demo organisation, made through the backend: invited by the
// administrator and activated with the given or a generated name and password.
export async function createMember(
  request: APIRequestContext,
  admin: Credentials,
  fields: Partial<{ name: string; email: string; password: string }> = {},
): Promise<Credentials & { name: string }> {
  memberCounter += 1;
  const email = fields.email ?? `member-${Date.now()}-${memberCounter}@demo.orvell.test`;
  const name = fields.name ?? `Test Member ${memberCounter}`;
  const password = fields.password ?? 'member-secret-1';
  const invitation = await createInvitation(request, admin, email);
  const res = await request.post(`${API}/auth/accept-invite`, { data: { token: invitation.token, name, password } });
  expect(res.status(), await res.text()).toBeLessThan(300);
  return { email, name, password };
}

// Unique e-mail addresses for tests that invite someone.
export function uniqueEmail(prefix: string): string {
  memberCounter += 1;
  return `${prefix}-${Date.now()}-${memberCounter}@example.org`;
}
