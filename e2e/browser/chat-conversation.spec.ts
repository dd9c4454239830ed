import { expect, test } from '@playwright/test';
import {
  activeConversationId,
  backendConversation,
  bubbles,
  freshMember,
  messageBox,
  messages,
  replyEnded,
  send,
  sidebar,
} from './chat-helpers';

test.describe('chat', () => {
  test('a reply streams into its bubble with the input locked; the conversation survives a reload', async ({ page, request }) => {
    const member = await freshMember(page, request);
    await expect(page.getByRole('heading', { name: 'Start a New Conversation' })).toBeVisible();
    await sidebar(page).getByRole('button', { name: 'New Chat' }).click();
    await expect(page.getByText('Send a message to start this conversation')).toBeVisible();

    const first = 'Explain streaming replies briefly?';
    // Records, for every change of the page, the reply bubble's length and whether the input is
    // locked: a streamed reply shows several lengths while the input stays locked.
    await page.evaluate(() => {
      const seen: Array<[number, boolean]> = [];
      (window as unknown as { __seen: typeof seen }).__seen = seen;
      new MutationObserver(() => {
        const reply = document.querySelectorAll('[data-testid="message-content"]')[1];
        const box = document.querySelector('textarea');
        if (reply && box) seen.push([reply.textContent!.length, (box as HTMLTextAreaElement).disabled]);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await send(page, first);
    await expect(messageBox(page)).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Send message' })).toBeDisabled();
    const reply = bubbles(page).nth(1);
    await replyEnded(page);
    const seen = await page.evaluate(() => (window as unknown as { __seen: Array<[number, boolean]> }).__seen);
    const whileLocked = new Set(seen.filter(([n, locked]) => locked && n > 0).map(([n]) => n));
    expect(whileLocked.size).toBeGreaterThan(1);
    const finalLength = (await reply.textContent())!.length;
    expect(Math.max(...whileLocked)).toBeLessThanOrEqual(finalLength);
    expect(seen.some(([n, locked]) => locked && n < finalLength)).toBe(true);
    await expect(reply).toContainText(first);
    const replyText = await reply.textContent();
    await expect(sidebar(page).getByRole('button', { name: first })).toBeVisible();
    await expect(page.getByRole('contentinfo')).toContainText('2 messages');

    const id = await activeConversationId(page);
    const stored = await backendConversation(request, member, id);
    expect(stored.title).toBe(first);
    expect(stored.messages.map((m: { role: string; content: string }) => [m.role, m.content])).toEqual([
      ['user', first],
      ['assistant', replyText],
    ]);

    await page.reload();
    await sidebar(page).getByRole('button', { name: first }).click();
    await expect(bubbles(page)).toHaveCount(2);
    await expect(bubbles(page).nth(0)).toHaveText(first);
    await expect(bubbles(page).nth(1)).toHaveText(replyText!);

    await send(page, 'A second question for the model');
    await replyEnded(page);
    await expect(bubbles(page)).toHaveCount(4);
    await expect(sidebar(page).getByRole('button', { name: first })).toBeVisible();
    const again = await backendConversation(request, member, id);
    expect(again.title).toBe(first);
    expect(again.messages).toHaveLength(4);
  });

  test('the model picker changes the model of the next request and of the stored conversation', async ({ page, request }) => {
    const member = await freshMember(page, request);
    await sidebar(page).getByRole('button', { name: 'New Chat' }).click();
    const picker = page.getByTitle('Change model');
    await expect(picker).toHaveText(/Model: Claude Sonnet 4\.6/);
    await picker.click();
    const list = page.getByRole('listbox', { name: 'Models' });
    await expect(list.getByRole('option')).toContainText(['Claude Opus 4.6', 'Claude Sonnet 4.6']);
    await expect(list).not.toContainText('Gemini 2.5 Flash-Lite');
    await expect(list).not.toContainText('Text Embedding');
    await list.getByRole('button', { name: /GPT-5 mini/ }).click();
    await expect(list).toBeHidden();
    await expect(picker).toHaveText(/Model: GPT-5 mini/);

    const sent = page.waitForRequest((r) => r.url().endsWith('/api/chat/completions') && r.method() === 'POST');
    await send(page, 'Which model answers this?');
    expect(JSON.parse((await sent).postData()!).model).toBe('gpt-5-mini');
    await replyEnded(page);
    await expect(bubbles(page).nth(1)).toContainText('GPT-5 mini');
    const stored = await backendConversation(request, member, await activeConversationId(page));
    expect(stored.model).toBe('gpt-5-mini');
  });

  test('a reply holding markup shows it as text', async ({ page, request }) => {
    await freshMember(page, request);
    await page.evaluate(() => {
      (window as unknown as { __pwned: number }).__pwned = 0;
    });
    const markup = '<img src=x onerror="window.__pwned=1"> and <script>window.__pwned=2</script> <b>bold</b>';
    await send(page, markup);
    await replyEnded(page);
    await expect(bubbles(page).nth(0)).toHaveText(markup);
    await expect(bubbles(page).nth(1)).toContainText('<img src=x onerror="window.__pwned=1">');
    await expect(bubbles(page).nth(1)).toContainText('<script>window.__pwned=2</script>');
    await expect(messages(page).locator('img, script, b')).toHaveCount(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned: number }).__pwned)).toBe(0);
  });

  test('a template dragged from Prompts fills the input; a double-click starts a new chat with it', async ({ page, request }) => {
    await freshMember(page, request);
    const prompts = page.getByRole('region', { name: 'Prompts' });
    await messageBox(page).fill('to be replaced');
    await prompts.getByText('Meeting Summary').dragTo(messageBox(page));
    await expect(messageBox(page)).toHaveValue(/^You are a professional meeting summarizer\./);
    await expect(page.getByText('Template loaded - edit below and press Enter to send')).toBeVisible();
    await expect(sidebar(page).getByRole('button', { name: 'New Conversation' })).toHaveCount(0);

    await page.getByRole('link', { name: 'Knowledge' }).click();
    await expect(page).toHaveURL(/\/knowledge$/);
    await prompts.getByText('Email Composer').dblclick();
    await expect(page).toHaveURL(/\/chat$/);
    await expect(messageBox(page)).toHaveValue(/^You are a professional email writer\./);
    await expect(sidebar(page).getByRole('button', { name: 'New Conversation' })).toHaveAttribute('aria-current', 'true');
    await expect(messageBox(page)).toBeFocused();
  });

  test('deleting a conversation asks first and Escape cancels', async ({ page, request }) => {
    await freshMember(page, request);
    await send(page, 'Keep or delete me');
    await replyEnded(page);
    const item = sidebar(page).getByRole('listitem').filter({ hasText: 'Keep or delete me' });
    await item.hover();
    await item.getByRole('button', { name: 'Delete conversation' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Delete conversation' });
    await expect(dialog).toContainText('Are you sure you want to delete "Keep or delete me"? This action cannot be undone.');
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await expect(item).toBeVisible();

    await item.hover();
    await item.getByRole('button', { name: 'Delete conversation' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(item).toHaveCount(0);
    await expect(page.getByRole('heading', { name: 'Start a New Conversation' })).toBeVisible();
    await page.reload();
    await expect(sidebar(page).getByText('No conversations yet')).toBeVisible();
  });
});
