import { expect, type APIRequestContext, type Page } from '@playwright/test';
import { API, DEMO_ADMIN, apiToken, createMember, signIn, type Credentials } from './helpers';

// Every chat spec signs in as a fresh member, so its sidebar starts empty whatever ran before.
export async function freshMember(page: Page, request: APIRequestContext): Promise<Credentials & { name: string }> {
  const member = await createMember(request, DEMO_ADMIN);
  await signIn(page, member);
  return member;
}

export const sidebar = (page: Page) => page.getByRole('complementary', { name: 'Sidebar' });
export const messageBox = (page: Page) => page.getByRole('textbox', { name: 'Message' });
export const messages = (page: Page) => page.getByRole('log', { name: 'Messages' });
export const bubbles = (page: Page) => page.getByTestId('message-content');

export async function send(page: Page, text: string) {
  await messageBox(page).fill(text);
  await messageBox(page).press('Enter');
}

// Waits until the reply has ended: the input unlocks only then.
export async function replyEnded(page: Page) {
  await expect(messageBox(page)).toBeEnabled({ timeout: 30_000 });
}

export async function activeConversationId(page: Page): Promise<string> {
  const id = await page.evaluate(() => {
    const current = document.querySelector('[aria-current="true"]');
    return current ? current.getAttribute('data-id') : null;
  });
  expect(id).toBeTruthy();
  return id!;
}

export async function backendConversation(request: APIRequestContext, who: Credentials, id: string) {
  const token = await apiToken(request, who);
  const res = await request.get(`${API}/conversations/${encodeURIComponent(id)}`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  expect(res.status(), await res.text()).toBe(200);
  return res.json();
}

export async function backendList(request: APIRequestContext, who: Credentials) {
  const token = await apiToken(request, who);
  const res = await request.get(`${API}/conversations`, { headers: { Authorization: `Bearer ${token}` } });
  expect(res.status()).toBe(200);
  return (await res.json()) as Array<{ id: string; title: string; model: string; folderId: string | null }>;
}
