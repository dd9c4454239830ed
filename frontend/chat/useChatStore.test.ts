import { beforeEach, describe, expect, it, vi } from 'vitest';
import { dataLine, deferred, fakeBackend } from './fakeBackend';
import { titleFromMessage } from './title';
import { buildRequest, resetChatStore, useChatStore } from './useChatStore';
import { resetModelStore, useModelStore } from './useModelStore';
import type { Conversation, Model } from './types';

const model = (key: string, enabled: boolean, category = 'Chat'): Model => ({
  key,
  name: key,
  provider: 'openai',
  inputCost: 1,
  outputCost: 1,
  context: '8K',
  category,
  enabled,
});

const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `T ${id}`,
  model: 'm',
  folderId: null,
  messages: [],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});

const chat = () => useChatStore.getState();

beforeEach(() => {
  resetChatStore();
  resetModelStore();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('createSession model choice', () => {
  it.each([
    ['catalogue not loaded', [], 'x', 'claude-sonnet-4-6'],
    ['enabled default', [model('a', true), model('x', true)], 'x', 'x'],
    ['disabled default: first enabled, whatever its category', [model('e', true, 'Embedding'), model('x', false)], 'x', 'e'],
    ['default not in catalogue', [model('a', false), model('b', true)], 'gone', 'b'],
    ['nothing enabled', [model('a', false)], 'a', 'claude-sonnet-4-6'],
  ])('%s', (_name, models, defaultModel, expected) => {
    useModelStore.setState({ models: models as Model[], defaultModel });
    const id = chat().createSession();
    const s = chat();
    expect(s.activeSessionId).toBe(id);
    expect(s.sessions[0]).toMatchObject({ id, title: 'New Conversation', model: expected, folderId: null, messages: [] });
  });

  it('puts the new conversation first and sends nothing', () => {
    const backend = fakeBackend();
    useChatStore.setState({ sessions: [conv('old')] });
    const id = chat().createSession();
    expect(chat().sessions.map((c) => c.id)).toEqual([id, 'old']);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(backend.calls).toEqual([]);
  });
});

describe('title rule', () => {
  const a40 = 'a'.repeat(40);
  it.each([
    ['40 chars', a40, a40],
    ['41 chars', a40 + 'b', a40 + '...'],
    ['non-BMP char as the 40th', 'a'.repeat(39) + '😀', 'a'.repeat(39) + '😀'],
    ['non-BMP char as the 41st', a40 + '😀', a40 + '...'],
    ['non-BMP char across the 40th position', 'a'.repeat(39) + '😀😀', 'a'.repeat(39) + '😀...'],
    ['short', 'hi', 'hi'],
  ])('%s', (_name, text, title) => {
    expect(titleFromMessage(text)).toBe(title);
  });
});

describe('request', () => {
  it('leaves out empty messages and keeps only role and content', () => {
    const c = conv('c', {
      model: 'gpt',
      messages: [
        { id: '1', role: 'user', content: 'one', timestamp: 1, extra: 'x' },
        { id: '2', role: 'assistant', content: '', timestamp: 2 },
        { id: '3', role: 'user', content: 'two', timestamp: 3 },
        { id: '4', role: 'assistant', content: '', timestamp: 4 },
      ],
    });
    expect(buildRequest(c)).toEqual({
      model: 'gpt',
      messages: [
        { role: 'user', content: 'one' },
        { role: 'user', content: 'two' },
      ],
    });
  });
});

describe('send procedure', () => {
  it('streams into the placeholder, locks while streaming, sets the title once and saves', async () => {
    const backend = fakeBackend({
      'POST /chat/completions': { status: 200, stream: [dataLine({ content: 'Hel' }), dataLine({ content: 'lo' }), dataLine({ done: true, usage: {} })] },
      'POST /conversations': { status: 201, body: {} },
    });
    const run = chat().sendMessage('First question');
    const id = chat().activeSessionId!;
    expect(chat().isStreaming).toBe(true);
    expect(chat().sessions[0]!.title).toBe('First question');
    expect(chat().sessions[0]!.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'First question'],
      ['assistant', ''],
    ]);
    await run;
    expect(chat().isStreaming).toBe(false);
    const c = chat().sessions.find((s) => s.id === id)!;
    expect(c.messages[1]!.content).toBe('Hello');
    expect(backend.sent('POST', '/chat/completions')[0]!.body).toEqual({
      model: 'claude-sonnet-4-6',
      messages: [{ role: 'user', content: 'First question' }],
    });
    expect(backend.sent('POST', '/conversations')[0]!.body).toEqual({
      id,
      title: 'First question',
      model: 'claude-sonnet-4-6',
      messages: c.messages,
      folderId: null,
    });

    backend.on('POST /conversations', { status: 409, body: { message: 'exists' } });
    backend.on(`PATCH /conversations/${id}`, { status: 200, body: {} });
    await chat().sendMessage('Second');
    const after = chat().sessions.find((s) => s.id === id)!;
    expect(after.title).toBe('First question');
    expect(backend.sent('PATCH', `/conversations/${id}`)[0]!.body).toEqual({
      title: 'First question',
      model: 'claude-sonnet-4-6',
      messages: after.messages,
    });
    expect(backend.sent('POST', '/chat/completions')[1]!.body).toEqual({
      model: 'claude-sonnet-4-6',
      messages: [
        { role: 'user', content: 'First question' },
        { role: 'assistant', content: 'Hello' },
        { role: 'user', content: 'Second' },
      ],
    });
  });

  it.each([
    ['an error chunk after pieces', { status: 200, stream: [dataLine({ content: 'part' }), dataLine({ error: 'Model overloaded' })] }, 'part\n\n**Error:** Model overloaded'],
    ['a refused request', { status: 400, body: { message: 'Unknown model' } }, '\n\n**Error:** Unknown model'],
    ['a body that ends without done', { status: 200, stream: [dataLine({ content: 'cut ' })] }, 'cut '],
    [
      'a connection that breaks after pieces',
      { status: 200, stream: [dataLine({ content: 'kept ' }), dataLine({ content: 'too' })], cut: true },
      'kept too\n\n**Error:** Connection lost — the reply was interrupted',
    ],
  ])('%s keeps the pieces, unlocks and saves', async (_name, answer, content) => {
    const backend = fakeBackend({ 'POST /chat/completions': answer, 'POST /conversations': { status: 201 } });
    await chat().sendMessage('q');
    expect(chat().isStreaming).toBe(false);
    expect(chat().sessions[0]!.messages[1]!.content).toBe(content);
    expect(backend.sent('POST', '/conversations')).toHaveLength(1);
  });

  it('a reply without pieces leaves an empty message that the next request leaves out', async () => {
    const backend = fakeBackend({
      'POST /chat/completions': { status: 200, stream: [dataLine({ done: true })] },
      'POST /conversations': { status: 201 },
    });
    await chat().sendMessage('one');
    await chat().sendMessage('two');
    expect(chat().sessions[0]!.messages.map((m) => m.content)).toEqual(['one', '', 'two', '']);
    expect(backend.sent('POST', '/chat/completions')[1]!.body).toMatchObject({
      messages: [
        { role: 'user', content: 'one' },
        { role: 'user', content: 'two' },
      ],
    });
  });

  it('a second save failure logs and leaves the local copy', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({
      'POST /chat/completions': { status: 200, stream: [dataLine({ content: 'x', done: true })] },
      'POST /conversations': { status: 500, body: { message: 'db down' } },
    });
    await chat().sendMessage('q');
    expect(chat().sessions[0]!.messages[1]!.content).toBe('x');
    expect(log.mock.calls.some((c) => c[0] === 'Failed to save conversation:')).toBe(true);
  });

  it('every piece of a long burst lands, in order', async () => {
    const pieces = Array.from({ length: 2000 }, (_, i) => `${i} `);
    fakeBackend({
      'POST /chat/completions': { status: 200, stream: [...pieces.map((p) => dataLine({ content: p })), dataLine({ done: true })] },
      'POST /conversations': { status: 201 },
    });
    await chat().sendMessage('q');
    expect(chat().sessions[0]!.messages[1]!.content).toBe(pieces.join(''));
  });

  it('pieces for a conversation deleted meanwhile are dropped and nothing is saved', async () => {
    const gate = deferred<{ status: number; body?: unknown }>();
    const backend = fakeBackend({
      'POST /chat/completions': () => gate.promise,
      'POST /conversations': { status: 201 },
    });
    const run = chat().sendMessage('q');
    const id = chat().activeSessionId!;
    chat().deleteSession(id);
    gate.resolve({ status: 200, body: undefined });
    await run;
    expect(chat().sessions).toEqual([]);
    expect(chat().isStreaming).toBe(false);
    expect(backend.sent('POST', '/conversations')).toHaveLength(0);
    expect(backend.sent('DELETE', `/conversations/${id}`)).toHaveLength(1);
  });
});

describe('loading', () => {
  it('turns list entries into conversations and keeps conversations made before the list arrived', async () => {
    const list = deferred<{ status: number; body?: unknown }>();
    fakeBackend({ 'GET /conversations': () => list.promise });
    const load = chat().loadSessions();
    const localId = chat().createSession();
    list.resolve({
      status: 200,
      body: [
        { id: 's1', title: 'One', model: 'gpt', folderId: '', createdAt: '2026-03-01T10:00:00Z', updatedAt: '2026-03-02T10:00:00.000Z' },
        { id: 's2', title: 'Two', model: 'gpt', folderId: 'f1', createdAt: '2026-03-01T10:00:00Z', updatedAt: '2026-03-01T10:00:00Z' },
      ],
    });
    await load;
    const s = chat();
    expect(s.loaded).toBe(true);
    expect(s.activeSessionId).toBe(localId);
    expect(s.sessions.map((c) => c.id)).toEqual([localId, 's1', 's2']);
    expect(s.sessions[1]).toEqual({
      id: 's1',
      title: 'One',
      model: 'gpt',
      folderId: null,
      messages: [],
      createdAt: Date.UTC(2026, 2, 1, 10),
      updatedAt: Date.UTC(2026, 2, 2, 10),
    });
    expect(s.sessions[2]!.folderId).toBe('f1');
  });

  it('a conversation deleted or a folder created while the lists load keeps that change', async () => {
    const list = deferred<{ status: number; body?: unknown }>();
    const folders = deferred<{ status: number; body?: unknown }>();
    fakeBackend({
      'GET /conversations': () => list.promise,
      'GET /conversations/folders/list': () => folders.promise,
      'POST /conversations/folders': { status: 201, body: { id: 'f2', name: 'New' } },
      'DELETE /conversations/s1': { status: 204 },
    });
    useChatStore.setState({ sessions: [conv('s1')] });
    const loads = Promise.all([chat().loadSessions(), chat().loadFolders()]);
    chat().deleteSession('s1');
    await chat().createFolder('New');
    list.resolve({ status: 200, body: [{ id: 's1', title: 'gone', model: 'm' }, { id: 's2', title: 'kept', model: 'm' }] });
    folders.resolve({ status: 200, body: [{ id: 'f1', name: 'Old' }] });
    await loads;
    expect(chat().sessions.map((c) => c.id)).toEqual(['s2']);
    expect(chat().folders.map((f) => f.id)).toEqual(['f1', 'f2']);
  });

  it('a failed list load marks loaded and leaves the list', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({ 'GET /conversations': { status: 500, body: { message: 'x' } } });
    useChatStore.setState({ sessions: [conv('a')] });
    await chat().loadSessions();
    expect(chat().loaded).toBe(true);
    expect(chat().sessions.map((c) => c.id)).toEqual(['a']);
    expect(log.mock.calls[0]?.[0]).toBe('Failed to load conversations:');
  });

  it('messages load once, and a message sent while they load is kept and saved with them', async () => {
    const reply = deferred<{ status: number; body?: unknown }>();
    const older = [
      { id: 'o1', role: 'user', content: 'old q', timestamp: '2026-03-01T10:00:00Z' },
      { id: 'o2', role: 'assistant', content: 'old a', timestamp: '2026-03-01T10:00:05Z' },
    ];
    const backend = fakeBackend({
      'GET /conversations/s1': () => reply.promise,
      'POST /chat/completions': { status: 200, stream: [dataLine({ content: 'new a', done: true })] },
      'POST /conversations': { status: 409, body: { message: 'exists' } },
      'PATCH /conversations/s1': { status: 200 },
    });
    useChatStore.setState({ sessions: [conv('s1')] });
    chat().setActiveSession('s1');
    const send = chat().sendMessage('new q');
    await new Promise((r) => setTimeout(r, 20));
    reply.resolve({ status: 200, body: { id: 's1', messages: older } });
    await send;
    const contents = chat().sessions[0]!.messages.map((m) => m.content);
    expect(contents).toEqual(['old q', 'old a', 'new q', 'new a']);
    expect((backend.sent('PATCH', '/conversations/s1')[0]!.body as { messages: unknown[] }).messages).toHaveLength(4);
    chat().setActiveSession('s1');
    expect(backend.sent('GET', '/conversations/s1')).toHaveLength(1);
  });

  it('a failed message load leaves the conversation empty', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({ 'GET /conversations/s1': { status: 404, body: { message: 'gone' } } });
    useChatStore.setState({ sessions: [conv('s1')] });
    await chat().loadSessionMessages('s1');
    expect(chat().sessions[0]!.messages).toEqual([]);
    expect(log.mock.calls[0]?.[0]).toBe('Failed to load messages:');
  });
});

describe('optimistic changes and their roll-backs', () => {
  const folders = [
    { id: 'f1', name: 'Work' },
    { id: 'f2', name: 'Home' },
  ];
  it.each([
    [204, 'Renamed'],
    [500, 'Work'],
  ])('rename answered %i ends as %s', async (status, name) => {
    const backend = fakeBackend({ 'PATCH /conversations/folders/f1': { status, body: status === 500 ? { message: 'x' } : undefined } });
    useChatStore.setState({ folders });
    const run = chat().renameFolder('f1', 'Renamed');
    expect(chat().folders[0]!.name).toBe('Renamed');
    await run;
    expect(backend.sent('PATCH', '/conversations/folders/f1')[0]!.body).toEqual({ name: 'Renamed' });
    expect(chat().folders[0]!.name).toBe(name);
  });

  it.each([
    [204, ['f2']],
    [500, ['f1', 'f2']],
  ])('folder delete answered %i: its conversations stay at the top level either way', async (status, left) => {
    fakeBackend({ 'DELETE /conversations/folders/f1': { status, body: status === 500 ? { message: 'x' } : undefined } });
    useChatStore.setState({ folders, sessions: [conv('a', { folderId: 'f1' }), conv('b', { folderId: 'f2' })] });
    await chat().deleteFolder('f1');
    expect(chat().folders.map((f) => f.id)).toEqual(left);
    expect(chat().sessions.map((c) => c.folderId)).toEqual([null, 'f2']);
  });

  it.each([
    [200, 'f2'],
    [404, 'f1'],
  ])('move answered %i ends in %s', async (status, folderId) => {
    const backend = fakeBackend({ 'PATCH /conversations/a': { status, body: status === 404 ? { message: 'x' } : {} } });
    useChatStore.setState({ folders, sessions: [conv('a', { folderId: 'f1' })] });
    const run = chat().moveToFolder('a', 'f2');
    expect(chat().sessions[0]!.folderId).toBe('f2');
    await run;
    expect(backend.sent('PATCH', '/conversations/a')[0]!.body).toEqual({ folderId: 'f2' });
    expect(chat().sessions[0]!.folderId).toBe(folderId);
  });

  it('a refused move springs back without undoing reply pieces that arrived meanwhile', async () => {
    const gate = deferred<{ status: number; body?: unknown }>();
    fakeBackend({ 'PATCH /conversations/b': () => gate.promise });
    useChatStore.setState({
      sessions: [
        conv('a', { messages: [{ id: 'm', role: 'assistant', content: 'x', timestamp: 1 }] }),
        conv('b'),
      ],
    });
    const run = chat().moveToFolder('b', 'f1');
    chat().appendToMessage('a', 'm', 'yz');
    gate.resolve({ status: 404, body: { message: 'x' } });
    await run;
    expect(chat().sessions[0]!.messages[0]!.content).toBe('xyz');
    expect(chat().sessions[1]!.folderId).toBeNull();
  });

  it('moving to the top level sends null', async () => {
    const backend = fakeBackend({ 'PATCH /conversations/a': { status: 200, body: {} } });
    useChatStore.setState({ sessions: [conv('a', { folderId: 'f1' })] });
    await chat().moveToFolder('a', null);
    expect(backend.calls[0]!.body).toEqual({ folderId: null });
  });

  it('an id goes into the path as one segment', async () => {
    const backend = fakeBackend();
    useChatStore.setState({ sessions: [conv('../members/7')] });
    chat().deleteSession('../members/7');
    await Promise.resolve();
    expect(backend.calls[0]!.path).toBe('/conversations/..%2Fmembers%2F7');
  });
});

describe('folders', () => {
  it('a created folder shows only after the backend answered, appended last', async () => {
    const gate = deferred<{ status: number; body?: unknown }>();
    const backend = fakeBackend({ 'POST /conversations/folders': () => gate.promise });
    useChatStore.setState({ folders: [{ id: 'f1', name: 'A' }] });
    const run = chat().createFolder('B');
    expect(chat().folders).toHaveLength(1);
    gate.resolve({ status: 201, body: { id: 'f2', name: 'B' } });
    await run;
    expect(backend.calls[0]!.body).toEqual({ name: 'B' });
    expect(chat().folders.map((f) => f.name)).toEqual(['A', 'B']);
  });
});

describe('delete', () => {
  it.each([
    ['the active one', 'a', null],
    ['another one', 'b', 'a'],
  ])('deleting %s', (_n, id, active) => {
    fakeBackend({});
    useChatStore.setState({ sessions: [conv('a'), conv('b')], activeSessionId: 'a' });
    chat().deleteSession(id);
    expect(chat().activeSessionId).toBe(active);
    expect(chat().sessions.map((c) => c.id)).toEqual([id === 'a' ? 'b' : 'a']);
  });
});
