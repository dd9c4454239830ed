import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend } from '../chat/fakeBackend';
import { resetChatStore, useChatStore } from '../chat/useChatStore';
import { resetModelStore, useModelStore } from '../chat/useModelStore';
import type { Model } from '../chat/types';
import { useAuthStore } from '../api/useAuthStore';
import { demoUser, renderWorkspace, signIn } from './renderWorkspace';

const model = (key: string, name: string, enabled = true, category = 'Chat'): Model => ({
  key,
  name,
  provider: 'anthropic',
  inputCost: 1,
  outputCost: 1,
  context: '200K',
  category,
  enabled,
});

function quietBackend(extra: Record<string, { status: number; body?: unknown }> = {}) {
  return fakeBackend({
    'GET /conversations': { status: 200, body: [] },
    'GET /conversations/folders/list': { status: 200, body: [] },
    'GET /models': { status: 200, body: { models: [] } },
    'GET /tokens/balance': { status: 403, body: { message: 'Admins only' } },
    'GET /members': { status: 403, body: { message: 'Admins only' } },
    ...extra,
  });
}

beforeEach(() => {
  resetChatStore();
  resetModelStore();
  vi.unstubAllGlobals();
  delete window.__ORVELL__;
});
afterEach(() => {
  delete window.__ORVELL__;
});

describe('sign-in guard', () => {
  it('without a session shows nothing and replaces the page by the sign-in page', async () => {
    quietBackend();
    signIn(null, null);
    const { router } = renderWorkspace('/chat');
    await screen.findByText('Sign-in page');
    expect(router.state.location.pathname).toBe('/login');
    expect(router.state.historyAction).toBe('REPLACE');
    expect(screen.queryByRole('banner')).toBeNull();
  });

  it('a sign-out elsewhere ends on the sign-in page and drops the workspace copies', async () => {
    quietBackend();
    signIn();
    const { router } = renderWorkspace('/chat');
    await screen.findByRole('heading', { name: 'Chat' });
    act(() => {
      useChatStore.getState().createSession();
    });
    act(() => useAuthStore.getState().logout());
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
    expect(useChatStore.getState().sessions).toEqual([]);
    expect(useChatStore.getState().loaded).toBe(false);
  });
});

describe('top bar', () => {
  it.each([
    ['/chat', 'Chat'],
    ['/templates/new', 'Prompt Templates'],
    ['/templates/xyz/edit', 'Prompt Templates'],
    ['/knowledge', 'Knowledge Base'],
    ['/settings', 'Settings'],
    ['/admin', 'Admin Dashboard'],
    ['/admin/members', 'Team Members'],
    ['/admin/billing', 'Billing & Payments'],
    ['/admin/tokens', 'Token Management'],
    ['/admin/models', 'AI Models'],
  ])('%s is titled %s', async (path, title) => {
    quietBackend();
    signIn();
    renderWorkspace(path);
    const banner = await screen.findByRole('banner');
    expect(within(banner).getByRole('heading', { level: 1 })).toHaveTextContent(title);
  });

  it('a user without a name gets "U" and the tooltip "User"; any role but company_admin reads Member', async () => {
    quietBackend();
    signIn({ ...demoUser, name: '', role: 'member' });
    renderWorkspace('/chat');
    const banner = await screen.findByRole('banner');
    expect(within(banner).getByTitle('User')).toHaveTextContent('U');
    await userEvent.click(screen.getByRole('button', { name: 'User menu' }));
    expect(screen.getByRole('menu')).toHaveTextContent('Member');
  });

  it('the options button opens and closes the menu; a press inside keeps it, outside closes it', async () => {
    quietBackend();
    signIn();
    renderWorkspace('/chat');
    const button = await screen.findByRole('button', { name: 'User menu' });
    await userEvent.click(button);
    const menu = screen.getByRole('menu');
    expect(menu).toHaveTextContent('Ada Lovelace');
    expect(menu).toHaveTextContent('ada@example.test');
    expect(menu).toHaveTextContent('Admin');
    expect(menu).toHaveTextContent('Analytical Engines');
    await userEvent.click(within(menu).getByText('ada@example.test'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await userEvent.click(button);
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(button);
    await userEvent.click(screen.getByRole('heading', { level: 1 }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('Log out clears the session and shows the sign-in page', async () => {
    quietBackend();
    signIn();
    localStorage.setItem('quorbit-token', 'tok');
    const { router } = renderWorkspace('/settings');
    await userEvent.click(await screen.findByRole('button', { name: 'User menu' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Log out' }));
    await screen.findByText('Sign-in page');
    expect(router.state.location.pathname).toBe('/login');
    expect(useAuthStore.getState().token).toBeNull();
    expect(localStorage.getItem('quorbit-token')).toBeNull();
  });

  it('the sidebar button toggles the collapsed form and its tooltip', async () => {
    quietBackend();
    signIn();
    renderWorkspace('/chat');
    const toggle = await screen.findByRole('button', { name: 'Toggle sidebar' });
    expect(toggle).toHaveAttribute('title', 'Collapse sidebar');
    expect(within(screen.getByRole('complementary', { name: 'Sidebar' })).getByRole('button', { name: 'New Chat' })).toBeInTheDocument();
    await userEvent.click(toggle);
    expect(toggle).toHaveAttribute('title', 'Expand sidebar');
    const narrow = screen.getByRole('complementary', { name: 'Sidebar' });
    expect(within(narrow).queryByRole('button', { name: 'New Chat' })).toBeNull();
    expect(within(narrow).getByRole('link', { name: 'Templates' })).toHaveAttribute('title', 'Templates');
  });
});

describe('status bar', () => {
  it('without an active conversation shows Connected and no model picker; without a shell no version', async () => {
    quietBackend();
    signIn();
    renderWorkspace('/chat');
    const bar = await screen.findByRole('contentinfo');
    expect(bar).toHaveTextContent('Connected');
    expect(within(bar).queryByTitle('Change model')).toBeNull();
    expect(bar).not.toHaveTextContent('messages');
    expect(bar).not.toHaveTextContent('Orvell v');
    expect(bar).not.toHaveTextContent('QB');
    expect(bar).not.toHaveTextContent('used this month');
  });

  it('shows the version the shell answers', async () => {
    quietBackend();
    window.__ORVELL__ = { invoke: vi.fn(async (cmd: string) => (cmd === 'plugin:app|version' ? '0.1.3' : null)) };
    signIn();
    renderWorkspace('/chat');
    const bar = await screen.findByRole('contentinfo');
    await waitFor(() => expect(bar).toHaveTextContent('Orvell v0.1.3'));
  });

  it('shows the real balance and the member\'s real use when the backend answers them', async () => {
    quietBackend({
      'GET /tokens/balance': { status: 200, body: { balance: '9876543' } },
      'GET /members': {
        status: 200,
        body: [
          { id: 'other', tokenUsedThisMonth: 5, tokenLimitMonthly: 10 },
          { id: 'u1', tokenUsedThisMonth: '123', tokenLimitMonthly: 1000 },
        ],
      },
    });
    signIn();
    renderWorkspace('/chat');
    const bar = await screen.findByRole('contentinfo');
    await waitFor(() => expect(bar).toHaveTextContent(`${(9876543).toLocaleString()} QB`));
    expect(bar).toHaveTextContent('(12.3% used this month)');
    await userEvent.click(screen.getByRole('button', { name: 'User menu' }));
    expect(screen.getByRole('menu')).toHaveTextContent(`Token balance${(9876543).toLocaleString()} QB`);
  });

  it('the model picker lists enabled chat models and changes only the active conversation\'s model', async () => {
    const backend = quietBackend({
      'GET /models': {
        status: 200,
        body: {
          defaultModel: 'a',
          models: [
            { modelKey: 'a', displayName: 'Alpha', provider: 'anthropic', enabled: true, isAvailable: true, category: 'Chat' },
            { modelKey: 'b', displayName: 'Beta', provider: 'openai', enabled: true, isAvailable: true },
            { modelKey: 'c', displayName: 'Gamma', provider: 'google', enabled: false, isAvailable: true },
            { modelKey: 'e', displayName: 'Embed', provider: 'openai', enabled: true, isAvailable: true, category: 'Embedding' },
          ],
        },
      },
    });
    signIn();
    renderWorkspace('/chat');
    await waitFor(() => expect(useModelStore.getState().loaded).toBe(true));
    act(() => {
      useChatStore.getState().createSession();
    });
    const picker = await screen.findByTitle('Change model');
    expect(picker).toHaveTextContent('Model: Alpha');
    await userEvent.click(picker);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['AlphaAnthropic', 'BetaOpenai']);
    expect(options[0]).toHaveAttribute('aria-selected', 'true');
    const before = backend.calls.length;
    await userEvent.click(within(options[1]!).getByRole('button'));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByTitle('Change model')).toHaveTextContent('Model: Beta');
    expect(useChatStore.getState().sessions[0]!.model).toBe('b');
    expect(backend.calls.length).toBe(before);
  });

  it.each([
    ['a key outside the catalogue shows bare', 'gone-model', 'Model: gone-model'],
    ['a disabled model shows its name', 'c', 'Model: Gamma'],
  ])('%s', async (_n, key, text) => {
    quietBackend();
    useModelStore.setState({ models: [model('a', 'Alpha'), model('c', 'Gamma', false)], loaded: true });
    useChatStore.setState({
      sessions: [{ id: 's', title: 't', model: key, folderId: null, messages: [{ id: 'm', role: 'user', content: 'x', timestamp: 1 }], createdAt: 1, updatedAt: 1 }],
      activeSessionId: 's',
      loaded: true,
    });
    signIn();
    renderWorkspace('/chat');
    const picker = await screen.findByTitle('Change model');
    expect(picker).toHaveTextContent(text);
    expect(screen.getByRole('contentinfo')).toHaveTextContent('1 messages');
    await userEvent.click(picker);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['AlphaAnthropic']);
    expect(options[0]).toHaveAttribute('aria-selected', 'false');
  });
});
