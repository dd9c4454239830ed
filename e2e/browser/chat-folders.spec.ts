import { expect, test, type Page } from '@playwright/test';
import { backendList, freshMember, replyEnded, send, sidebar } from './chat-helpers';

const folder = (page: Page, name: string) => page.getByRole('region', { name: `Folder ${name}` });
const topLevel = (page: Page) => sidebar(page).getByRole('list', { name: 'Conversations' });

async function openFolderMenu(page: Page, name: string) {
  await folder(page, name).getByRole('button', { name: new RegExp(name) }).first().hover();
  await page.getByRole('button', { name: `Folder options for ${name}` }).click();
}

test('folders: create, drag a conversation in, move it out, rename, delete', async ({ page, request }) => {
  const member = await freshMember(page, request);
  await send(page, 'Filing this conversation');
  await replyEnded(page);

  await sidebar(page).getByRole('button', { name: 'New Folder' }).click();
  const box = page.getByPlaceholder('Folder name...');
  await expect(box).toBeFocused();
  await box.fill('Projects');
  await box.press('Enter');
  await expect(folder(page, 'Projects')).toBeVisible();
  await expect(folder(page, 'Projects')).toContainText('Drop chats here');

  // Closed folders open when something is dropped on them.
  await folder(page, 'Projects').getByRole('button', { name: /Projects/, expanded: true }).click();
  await expect(folder(page, 'Projects')).not.toContainText('Drop chats here');
  await topLevel(page).getByRole('listitem').filter({ hasText: 'Filing this conversation' }).dragTo(folder(page, 'Projects'));
  await expect(folder(page, 'Projects').getByRole('button', { name: 'Filing this conversation' })).toBeVisible();
  await expect(topLevel(page).getByRole('listitem')).toHaveCount(0);
  const folderId = (await backendList(request, member))[0]!.folderId;
  expect(folderId).toBeTruthy();

  const item = folder(page, 'Projects').getByRole('listitem').filter({ hasText: 'Filing this conversation' });
  await item.hover();
  await item.getByRole('button', { name: 'Move out of folder' }).click();
  await expect(topLevel(page).getByRole('button', { name: 'Filing this conversation' })).toBeVisible();
  await expect.poll(async () => (await backendList(request, member))[0]!.folderId ?? null).toBeNull();

  await topLevel(page).getByRole('listitem').filter({ hasText: 'Filing this conversation' }).dragTo(folder(page, 'Projects'));
  await expect(folder(page, 'Projects').getByRole('button', { name: 'Filing this conversation' })).toBeVisible();
  await expect.poll(async () => (await backendList(request, member))[0]!.folderId).toBe(folderId);

  await openFolderMenu(page, 'Projects');
  await page.getByRole('menuitem', { name: 'Rename' }).click();
  const rename = folder(page, 'Projects').getByRole('textbox', { name: 'Folder name' });
  await expect(rename).toBeFocused();
  await rename.fill('Archive');
  await rename.press('Enter');
  await expect(folder(page, 'Archive')).toBeVisible();
  await page.reload();
  await expect(folder(page, 'Archive')).toBeVisible();
  await expect(folder(page, 'Archive').getByRole('button', { name: 'Filing this conversation' })).toBeVisible();

  await openFolderMenu(page, 'Archive');
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  await expect(page.getByRole('alertdialog')).toHaveCount(0);
  await expect(folder(page, 'Archive')).toHaveCount(0);
  await expect(topLevel(page).getByRole('button', { name: 'Filing this conversation' })).toBeVisible();
  await page.reload();
  await expect(topLevel(page).getByRole('button', { name: 'Filing this conversation' })).toBeVisible();
  await expect(sidebar(page).getByRole('region', { name: /^Folder / })).toHaveCount(0);
});
