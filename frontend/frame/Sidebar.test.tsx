import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend } from '../chat/fakeBackend';
import { resetChatStore, useChatStore } from '../chat/useChatStore';
import { resetModelStore } from '../chat/useModelStore';
import { resetTemplateStore, useTemplateStore } from '../templates/useTemplateStore';
import { useUIStore } from './useUIStore';
import { renderWorkspace, signIn } from './renderWorkspace';

function transfer(data: Record<string, string>) {
  const store = { ...data };
  return {
    get types() {
      return Object.keys(store);
    },
    getData: (t: string) => store[t] ?? '',
    setData: (t: string, v: string) => {
      store[t] = v;
    },
    dropEffect: 'none',
    effectAllowed: 'all',
  };
}

const iso = (ms: number) => new Date(ms).toISOString();

function backendWith(conversations: object[], folders: object[]) {
  return fakeBackend({
    'GET /conversations': { status: 200, body: conversations },
    'GET /conversations/folders/list': { status: 200, body: folders },
    'GET /models': { status: 200, body: { models: [] } },
    'GET /tokens/balance': { status: 403, body: { message: 'no' } },
    'GET /members': { status: 403, body: { message: 'no' } },
  });
}

const entry = (id: string, title: string, updated: number, folderId = '') => ({
  id,
  title,
  model: 'm',
  folderId,
  createdAt: iso(0),
  updatedAt: iso(updated),
});

const sidebar = () => screen.getByRole('complementary', { name: 'Sidebar' });
const list = () => screen.getByTestId('conversation-list');

beforeEach(() => {
  resetChatStore();
  resetModelStore();
  resetTemplateStore();
  vi.unstubAllGlobals();
  signIn();
});

describe('conversation list', () => {
  it('shows "No conversations yet" only with neither conversations nor folders', async () => {
    backendWith([], []);
    renderWorkspace('/chat');
    expect(await within(sidebar()).findByText('No conversations yet')).toBeInTheDocument();
    act(() => useChatStore.setState({ folders: [{ id: 'f', name: 'Work' }] }));
    expect(within(sidebar()).queryByText('No conversations yet')).toBeNull();
    expect(within(sidebar()).getByText('Drop chats here')).toBeInTheDocument();
  });

  it('lists top-level and folder conversations newest first; an unknown folder id is listed nowhere', async () => {
    backendWith(
      [entry('a', 'Older', 1000), entry('b', 'Newer', 5000), entry('c', 'In folder', 3000, 'f1'), entry('d', 'Orphan', 4000, 'nope')],
      [{ id: 'f1', name: 'Work' }],
    );
    renderWorkspace('/chat');
    await within(sidebar()).findByText('Newer');
    const top = within(list()).getByRole('list', { name: 'Conversations' });
    expect(within(top).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Newer', 'Older']);
    const folder = screen.getByRole('region', { name: 'Folder Work' });
    expect(within(folder).getByText('In folder')).toBeInTheDocument();
    expect(within(folder).getByText('1')).toBeInTheDocument();
    expect(screen.queryByText('Orphan')).toBeNull();
  });

  it('New Chat puts a highlighted conversation first and goes to the chat page', async () => {
    backendWith([entry('a', 'Existing', 1000)], []);
    const { router } = renderWorkspace('/knowledge');
    await within(sidebar()).findByText('Existing');
    await userEvent.click(within(sidebar()).getByRole('button', { name: 'New Chat' }));
    expect(router.state.location.pathname).toBe('/chat');
    const items = within(within(list()).getByRole('list', { name: 'Conversations' })).getAllByRole('button', { name: /./, current: true });
    expect(items.map((b) => b.textContent)).toEqual(['New Conversation']);
  });

  it('selecting with Enter makes the conversation active and loads its messages', async () => {
    const backend = backendWith([entry('a', 'Existing', 1000)], []);
    backend.on('GET /conversations/a', { status: 200, body: { messages: [{ id: 'm1', role: 'user', content: 'Loaded text', timestamp: iso(1000) }] } });
    const { router } = renderWorkspace('/settings');
    const item = await within(sidebar()).findByRole('button', { name: 'Existing' });
    item.focus();
    await userEvent.keyboard('{Enter}');
    expect(router.state.location.pathname).toBe('/chat');
    expect(useChatStore.getState().activeSessionId).toBe('a');
    expect(await screen.findByText('Loaded text')).toBeInTheDocument();
  });

  it('the collapsed form starts the first load too', async () => {
    const backend = backendWith([], []);
    useUIStore.setState({ sidebarCollapsed: true });
    renderWorkspace('/chat');
    await waitFor(() => expect(useChatStore.getState().loaded).toBe(true));
    expect(backend.sent('GET', '/conversations')).toHaveLength(1);
    expect(backend.sent('GET', '/conversations/folders/list')).toHaveLength(1);
  });
});

describe('deleting a conversation', () => {
  it('asks first; Escape cancels; confirming deletes without making it active', async () => {
    const backend = backendWith([entry('a', 'Keep me', 2000), entry('b', 'Drop me', 1000)], []);
    backend.on('DELETE /conversations/b', { status: 204 });
    renderWorkspace('/chat');
    act(() => useChatStore.setState({ activeSessionId: 'a' }));
    const item = (await within(sidebar()).findByRole('button', { name: 'Drop me' })).closest('li')!;
    await userEvent.click(within(item).getByRole('button', { name: 'Delete conversation' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Delete conversation' });
    expect(dialog).toHaveTextContent('Are you sure you want to delete "Drop me"? This action cannot be undone.');
    expect(within(dialog).getByRole('button', { name: 'Delete' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(backend.sent('DELETE', '/conversations/b')).toHaveLength(0);
    expect(useChatStore.getState().activeSessionId).toBe('a');

    await userEvent.click(within(item).getByRole('button', { name: 'Delete conversation' }));
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(within(sidebar()).queryByText('Drop me')).toBeNull();
    expect(useChatStore.getState().activeSessionId).toBe('a');
    expect(backend.sent('DELETE', '/conversations/b')).toHaveLength(1);
  });

  it('a click on the overlay cancels', async () => {
    backendWith([entry('a', 'Item', 2000)], []);
    renderWorkspace('/chat');
    const item = (await within(sidebar()).findByRole('button', { name: 'Item' })).closest('li')!;
    await userEvent.click(within(item).getByRole('button', { name: 'Delete conversation' }));
    await userEvent.click(screen.getByRole('alertdialog').parentElement!);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(useChatStore.getState().sessions).toHaveLength(1);
  });
});

describe('folders', () => {
  it('a blank name creates nothing and keeps the row open; Enter creates and closes', async () => {
    const backend = backendWith([], []);
    backend.on('POST /conversations/folders', { status: 201, body: { id: 'f9', name: 'Research' } });
    renderWorkspace('/chat');
    await userEvent.click(await within(sidebar()).findByRole('button', { name: 'New Folder' }));
    const box = screen.getByPlaceholderText('Folder name...');
    expect(box).toHaveFocus();
    await userEvent.type(box, '   {Enter}');
    expect(backend.sent('POST', '/conversations/folders')).toHaveLength(0);
    expect(screen.getByPlaceholderText('Folder name...')).toBeInTheDocument();
    await userEvent.clear(box);
    await userEvent.type(box, '  Research {Enter}');
    expect(backend.sent('POST', '/conversations/folders')[0]!.body).toEqual({ name: 'Research' });
    expect(screen.queryByPlaceholderText('Folder name...')).toBeNull();
    expect(await screen.findByRole('region', { name: 'Folder Research' })).toBeInTheDocument();
  });

  it('renaming to the same or a blank name sends nothing; a new name is sent trimmed', async () => {
    const backend = backendWith([], [{ id: 'f1', name: 'Work' }]);
    backend.on('PATCH /conversations/folders/f1', { status: 200, body: {} });
    renderWorkspace('/chat');
    const rename = async (text: string, key: string, current = 'Work') => {
      await userEvent.click(await screen.findByRole('button', { name: `Folder options for ${current}` }));
      await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
      const box = screen.getByRole('textbox', { name: 'Folder name' });
      expect(box).toHaveFocus();
      await userEvent.clear(box);
      if (text) await userEvent.type(box, text);
      await userEvent.keyboard(key);
    };
    await rename('Work', '{Enter}');
    await rename('   ', '{Enter}');
    await rename('Other', '{Escape}');
    expect(backend.sent('PATCH', '/conversations/folders/f1')).toHaveLength(0);
    expect(screen.getByRole('region', { name: 'Folder Work' })).toBeInTheDocument();
    await rename('  Projects ', '{Enter}');
    expect(backend.sent('PATCH', '/conversations/folders/f1')[0]!.body).toEqual({ name: 'Projects' });
    expect(screen.getByRole('region', { name: 'Folder Projects' })).toBeInTheDocument();
  });

  it('delete needs no confirmation and files its conversations at the top level', async () => {
    const backend = backendWith([entry('c', 'Filed', 1000, 'f1')], [{ id: 'f1', name: 'Work' }]);
    backend.on('DELETE /conversations/folders/f1', { status: 204 });
    renderWorkspace('/chat');
    await userEvent.click(await screen.findByRole('button', { name: 'Folder options for Work' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.queryByRole('region', { name: 'Folder Work' })).toBeNull();
    const top = within(list()).getByRole('list', { name: 'Conversations' });
    expect(within(top).getByText('Filed')).toBeInTheDocument();
  });

  it('the folder toggle closes and opens; the menu button does not toggle it', async () => {
    backendWith([entry('c', 'Filed', 1000, 'f1')], [{ id: 'f1', name: 'Work' }]);
    renderWorkspace('/chat');
    const folder = await screen.findByRole('region', { name: 'Folder Work' });
    await within(folder).findByText('Filed');
    await userEvent.click(within(folder).getByRole('button', { name: /Work/, expanded: true }));
    expect(within(folder).queryByText('Filed')).toBeNull();
    await userEvent.click(within(folder).getByRole('button', { name: 'Folder options for Work' }));
    expect(within(folder).queryByText('Filed')).toBeNull();
  });
});

describe('drag and drop', () => {
  it('a conversation dropped on a closed folder moves there and opens it; dropped on the list it moves out', async () => {
    const backend = backendWith([entry('c', 'Loose', 1000)], [{ id: 'f1', name: 'Work' }]);
    backend.on('PATCH /conversations/c', { status: 200, body: {} });
    renderWorkspace('/chat');
    const folder = await screen.findByRole('region', { name: 'Folder Work' });
    await userEvent.click(within(folder).getByRole('button', { name: /Work/, expanded: true }));
    const item = within(sidebar()).getByRole('button', { name: 'Loose' }).closest('li')!;
    const dt = transfer({});
    fireEvent.dragStart(item, { dataTransfer: dt });
    expect(dt.getData('text/x-orvell-chat')).toBe('c');
    expect(dt.effectAllowed).toBe('move');

    fireEvent.dragEnter(folder, { dataTransfer: dt });
    const inner = within(folder).getByText('Work');
    fireEvent.dragEnter(inner, { dataTransfer: dt });
    fireEvent.dragLeave(folder, { dataTransfer: dt });
    expect(folder.className).toContain('folderHighlighted');
    fireEvent.dragLeave(inner, { dataTransfer: dt });
    expect(folder.className).not.toContain('folderHighlighted');
    fireEvent.dragEnter(folder, { dataTransfer: dt });
    expect(list().className).not.toContain('listHighlighted');
    fireEvent.drop(folder, { dataTransfer: dt });
    expect(folder.className).not.toContain('folderHighlighted');
    expect(backend.sent('PATCH', '/conversations/c')[0]!.body).toEqual({ folderId: 'f1' });
    expect(within(folder).getByText('Loose')).toBeInTheDocument();

    fireEvent.dragEnter(list(), { dataTransfer: dt });
    expect(list().className).toContain('listHighlighted');
    fireEvent.drop(list(), { dataTransfer: dt });
    expect(list().className).not.toContain('listHighlighted');
    expect(backend.sent('PATCH', '/conversations/c')[1]!.body).toEqual({ folderId: null });
    await waitFor(() => expect(useChatStore.getState().sessions[0]!.folderId).toBeNull());
  });

  it('a template drag is neither accepted nor highlighted by folders and the list', async () => {
    const backend = backendWith([], [{ id: 'f1', name: 'Work' }]);
    renderWorkspace('/chat');
    const folder = await screen.findByRole('region', { name: 'Folder Work' });
    const dt = transfer({ 'application/x-quorbit-template': '1' });
    for (const area of [folder, list()]) {
      fireEvent.dragEnter(area, { dataTransfer: dt });
      const over = fireEvent.dragOver(area, { dataTransfer: dt });
      expect(over).toBe(true);
      fireEvent.drop(area, { dataTransfer: dt });
      expect(area.className).not.toMatch(/Highlighted/);
    }
    expect(backend.calls.filter((c) => c.method === 'PATCH')).toHaveLength(0);
  });
});

describe('prompts', () => {
  it('lists templates with their tooltip and drags the template payload', async () => {
    backendWith([], []);
    renderWorkspace('/chat');
    const prompts = await screen.findByRole('region', { name: 'Prompts' });
    const first = within(prompts).getByText('Code Review Assistant').closest('li')!;
    expect(first).toHaveAttribute(
      'title',
      'Code Review Assistant\nAnalyzes code for bugs, performance issues, and best practices\n\nDouble-click to load in chat',
    );
    const dt = transfer({});
    fireEvent.dragStart(first, { dataTransfer: dt });
    expect(dt.types).toEqual(['application/x-quorbit-template']);
    expect(dt.getData('application/x-quorbit-template')).toBe('1');
    expect(dt.effectAllowed).toBe('copy');
    await userEvent.click(within(prompts).getByRole('button', { name: /Prompts/ }));
    expect(within(prompts).queryByText('Code Review Assistant')).toBeNull();
  });

  it('double-click starts a new chat with the prompt in the input', async () => {
    backendWith([], []);
    const { router } = renderWorkspace('/templates');
    const prompts = await screen.findByRole('region', { name: 'Prompts' });
    await userEvent.dblClick(within(prompts).getByText('Email Composer'));
    expect(router.state.location.pathname).toBe('/chat');
    expect(useChatStore.getState().sessions).toHaveLength(1);
    const box = await screen.findByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(box).toHaveValue(useTemplateStore.getState().getTemplate('3')!.systemPrompt));
    expect(useChatStore.getState().pendingPrefill).toBeNull();
  });

  it('with no templates shows "No templates yet"', async () => {
    backendWith([], []);
    useTemplateStore.setState({ templates: [] });
    renderWorkspace('/chat');
    expect(await screen.findByText('No templates yet')).toBeInTheDocument();
  });
});

describe('navigation', () => {
  it('marks the entry whose path begins the current path', async () => {
    backendWith([], []);
    renderWorkspace('/admin/members');
    const nav = await screen.findByRole('navigation', { name: 'Main' });
    expect(within(nav).getByRole('link', { name: 'Admin' })).toHaveAttribute('aria-current', 'page');
    expect(within(nav).getByRole('link', { name: 'Templates' })).not.toHaveAttribute('aria-current');
  });
});
