import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWorkspace, signIn } from '../frame/renderWorkspace';
import { resetTemplateStore, useTemplateStore } from '../templates/useTemplateStore';
import { dataLine, deferred, fakeBackend } from './fakeBackend';
import { formatTime } from './MessageBubble';
import { resetChatStore, useChatStore } from './useChatStore';
import { resetModelStore } from './useModelStore';

function transfer(data: Record<string, string>) {
  return {
    types: Object.keys(data),
    getData: (t: string) => data[t] ?? '',
    setData: () => {},
    dropEffect: 'none',
    effectAllowed: 'all',
  };
}

function backend(extra: Record<string, unknown> = {}) {
  return fakeBackend({
    'GET /conversations': { status: 200, body: [] },
    'GET /conversations/folders/list': { status: 200, body: [] },
    'GET /models': { status: 200, body: { models: [] } },
    'GET /tokens/balance': { status: 403, body: { message: 'no' } },
    'GET /members': { status: 403, body: { message: 'no' } },
    'POST /conversations': { status: 201, body: {} },
    ...(extra as Record<string, never>),
  });
}

const column = () => screen.getByTestId('chat-column');
const input = () => screen.getByRole('textbox', { name: 'Message' });

beforeEach(() => {
  resetChatStore();
  resetModelStore();
  resetTemplateStore();
  vi.unstubAllGlobals();
  signIn();
});

describe('views', () => {
  it('no conversation: the invitation; New Chat switches to the conversation view', async () => {
    backend();
    renderWorkspace('/chat');
    expect(await screen.findByRole('heading', { name: 'Start a New Conversation' })).toBeInTheDocument();
    expect(screen.getByText('Choose an AI model and begin chatting. Drag a prompt from the sidebar to pre-fill.')).toBeInTheDocument();
    await userEvent.click(within(column()).getByRole('button', { name: 'New Chat' }));
    expect(screen.getByText('Send a message to start this conversation')).toBeInTheDocument();
  });

  it('a streamed reply grows in its bubble while the input is locked, then unlocks', async () => {
    const gate = deferred<{ status: number; stream: string[] }>();
    backend({ 'POST /chat/completions': () => gate.promise });
    renderWorkspace('/chat');
    await userEvent.type(await screen.findByRole('textbox', { name: 'Message' }), '  Hello there  {Enter}');
    expect(input()).toBeDisabled();
    const log = screen.getByRole('log', { name: 'Messages' });
    expect(within(log).getByText('Hello there')).toBeInTheDocument();
    expect(within(screen.getByRole('complementary', { name: 'Sidebar' })).getByText('Hello there')).toBeInTheDocument();
    gate.resolve({ status: 200, stream: [dataLine({ content: 'Hi ' }), dataLine({ content: 'back' }), dataLine({ done: true })] });
    await waitFor(() => expect(input()).not.toBeDisabled());
    expect(within(log).getByText('Hi back')).toBeInTheDocument();
  });

  it('message content is plain text: markup shows as typed, line breaks start lines', async () => {
    backend();
    const content = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>\n**Error:** shown';
    act(() =>
      useChatStore.setState({
        sessions: [{ id: 's', title: 't', model: 'm', folderId: null, messages: [{ id: 'm', role: 'assistant', content, timestamp: '2026-03-01T10:05:00Z' }], createdAt: 1, updatedAt: 1 }],
        activeSessionId: 's',
        loaded: true,
      }),
    );
    renderWorkspace('/chat');
    const bubble = await screen.findByTestId('message-content');
    expect(bubble.textContent).toBe(content);
    expect(bubble.querySelector('img, script')).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    expect(bubble.parentElement).toHaveTextContent(formatTime('2026-03-01T10:05:00Z'));
    expect(formatTime('2026-03-01T10:05:00Z')).toMatch(/\d{2}.\d{2}/);
  });
});

describe('template drop', () => {
  it('replaces the input text, works twice in a row, and makes no conversation on the empty view', async () => {
    backend();
    renderWorkspace('/chat');
    await userEvent.type(await screen.findByRole('textbox', { name: 'Message' }), 'typed');
    const prompt = useTemplateStore.getState().getTemplate('2')!.systemPrompt;
    const dt = transfer({ 'application/x-quorbit-template': '2' });

    const over = fireEvent.dragOver(column(), { dataTransfer: dt });
    expect(over).toBe(false);
    expect(screen.getByRole('heading', { name: 'Drop to Load Prompt' })).toBeInTheDocument();
    fireEvent.drop(column(), { dataTransfer: dt });
    await waitFor(() => expect(input()).toHaveValue(prompt));
    expect(screen.getByRole('heading', { name: 'Start a New Conversation' })).toBeInTheDocument();
    expect(useChatStore.getState().sessions).toHaveLength(0);

    await userEvent.clear(input());
    await userEvent.type(input(), 'again');
    fireEvent.dragOver(input(), { dataTransfer: dt });
    fireEvent.drop(input(), { dataTransfer: dt });
    await waitFor(() => expect(input()).toHaveValue(prompt));
  });

  it.each([
    ['an unknown template id', { 'application/x-quorbit-template': 'nope' }],
    ['an empty id', { 'application/x-quorbit-template': '' }],
  ])('%s does nothing', async (_n, data) => {
    backend();
    renderWorkspace('/chat');
    await userEvent.type(await screen.findByRole('textbox', { name: 'Message' }), 'keep');
    const dt = transfer(data);
    fireEvent.dragOver(column(), { dataTransfer: dt });
    fireEvent.drop(column(), { dataTransfer: dt });
    await new Promise((r) => setTimeout(r, 10));
    expect(input()).toHaveValue('keep');
  });

  it('a conversation drag is refused', async () => {
    backend();
    renderWorkspace('/chat');
    await screen.findByRole('textbox', { name: 'Message' });
    const dt = transfer({ 'text/x-orvell-chat': 'c1' });
    expect(fireEvent.dragOver(column(), { dataTransfer: dt })).toBe(true);
    expect(column().className).not.toContain('dropping');
  });

  it('in the conversation view shows the drop line while a template is over it', async () => {
    backend();
    act(() => {
      useChatStore.getState().createSession();
    });
    renderWorkspace('/chat');
    await screen.findByText('Send a message to start this conversation');
    fireEvent.dragOver(column(), { dataTransfer: transfer({ 'application/x-quorbit-template': '1' }) });
    expect(screen.getByText('Drop here to load prompt into input')).toBeInTheDocument();
    expect(screen.queryByText('Send a message to start this conversation')).toBeNull();
    fireEvent.dragLeave(column());
    expect(screen.queryByText('Drop here to load prompt into input')).toBeNull();
  });
});

describe('input lock across conversations', () => {
  it('selecting another conversation while a reply streams shows the input locked until it ends', async () => {
    const gate = deferred<{ status: number; stream: string[] }>();
    backend({ 'POST /chat/completions': () => gate.promise });
    act(() =>
      useChatStore.setState({
        sessions: [{ id: 'other', title: 'Other', model: 'm', folderId: null, messages: [{ id: 'x', role: 'user', content: 'x', timestamp: 1 }], createdAt: 1, updatedAt: 1 }],
        loaded: true,
      }),
    );
    renderWorkspace('/chat');
    await userEvent.type(await screen.findByRole('textbox', { name: 'Message' }), 'q{Enter}');
    await userEvent.click(within(screen.getByRole('complementary', { name: 'Sidebar' })).getByRole('button', { name: 'Other' }));
    expect(input()).toBeDisabled();
    gate.resolve({ status: 200, stream: [dataLine({ content: 'a', done: true })] });
    await waitFor(() => expect(input()).not.toBeDisabled());
    expect(useChatStore.getState().sessions.find((c) => c.title === 'q')!.messages[1]!.content).toBe('a');
  });
});
