import { expect, test } from '@playwright/test';
import { activeConversationId, backendConversation, bubbles, freshMember, messageBox, replyEnded, send } from './chat-helpers';

test.describe('chat failures', () => {
  test('a stream that fails shows the error text in the bubble, unlocks the input and saves', async ({ page, request }) => {
    const member = await freshMember(page, request);
    await send(page, '/fail');
    await replyEnded(page);
    const reply = bubbles(page).nth(1);
    await expect(reply).toContainText('\n\n**Error:** The demo model failed in the middle of the reply');
    const text = await reply.textContent();
    expect(text!.startsWith('You wrote')).toBe(true);
    const stored = await backendConversation(request, member, await activeConversationId(page));
    expect(stored.messages[1].content).toBe(text);
  });

  // The reference backend sends the first three pieces of its reply ("You wrote: ...") and then
  // breaks the connection: the pieces stay, the error line follows them, and the whole is saved.
  test('a connection cut in mid-reply ends the reply with an error line, unlocks the input and saves', async ({ page, request }) => {
    const member = await freshMember(page, request);
    await send(page, '/cut');
    await replyEnded(page);
    const reply = bubbles(page).nth(1);
    await expect(reply).toContainText('\n\n**Error:** ');
    const text = await reply.textContent();
    expect(text).toMatch(/^You wrote: \S[\s\S]*\n\n\*\*Error:\*\* \S/);
    const stored = await backendConversation(request, member, await activeConversationId(page));
    expect(stored.messages.map((m: { content: string }) => m.content)).toEqual(['/cut', text]);
    await send(page, 'After the cut');
    await replyEnded(page);
    await expect(bubbles(page)).toHaveCount(4);
    await expect(bubbles(page).nth(3)).toContainText('After the cut');
  });

  test('a 401 from the backend ends on the sign-in page', async ({ page, request }) => {
    await freshMember(page, request);
    await page.evaluate(() => localStorage.setItem('quorbit-token', 'revoked-or-forged-token'));
    await send(page, 'Anyone there?');
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole('button', { name: 'Sign In' })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('quorbit-token'))).toBeNull();
    await page.goto('/chat');
    await expect(page).toHaveURL(/\/login$/);
    await expect(messageBox(page)).toHaveCount(0);
  });
});
