import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError, apiPath, NETWORK_ERROR, pageLoader, streamChat } from './client';
import { STREAM_BROKEN } from './stream';
import { json, pointAtClosedPort, reply, startRawServer, type RawReply } from '../test/rawServer';

type Server = Awaited<ReturnType<typeof startRawServer>>;
let server: Server | null = null;
let loadSignIn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  loadSignIn = vi.spyOn(pageLoader, 'loadSignIn').mockImplementation(() => undefined);
});

afterEach(async () => {
  await server?.close();
  server = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function serve(answer: RawReply | ((path: string) => RawReply)) {
  server = await startRawServer((req) => (typeof answer === 'function' ? answer(req.path) : answer));
  return server;
}

function putSession(expiry = String(Date.now() + 60_000)) {
  localStorage.setItem('quorbit-user', '{"id":1}');
  localStorage.setItem('quorbit-user-expiry', expiry);
  localStorage.setItem('quorbit-token', 'tok-1');
  localStorage.setItem('quorbit-token-expiry', expiry);
}

describe('response check', () => {
  it.each([
    ['204 gives an empty result', reply('204 No Content'), { value: undefined }],
    ['empty 200 gives an empty result', reply('200 OK'), { value: undefined }],
    ['200 with JSON gives the value', json('200 OK', { a: [1, 2] }), { value: { a: [1, 2] } }],
    ['404 with a message', json('404 Not Found', { message: 'No such member' }), { error: 'No such member' }],
    ['404 without a message', json('404 Not Found', { detail: 'x' }), { error: 'API error: 404' }],
    ['404 with an empty message', json('404 Not Found', { message: '' }), { error: 'API error: 404' }],
    ['404 with a JSON body that is not an object', reply('404 Not Found', 'null'), { error: 'API error: 404' }],
    ['500 not JSON, reason phrase', reply('500 Database Down', '<h1>oops</h1>'), { error: 'Database Down' }],
    ['404 not JSON, empty reason phrase', reply('404 ', 'gone'), { error: 'API error: 404' }],
    ['403 empty body with reason phrase', reply('403 Forbidden'), { error: 'Forbidden' }],
  ])('%s', async (_name, answer, expected) => {
    await serve(answer);
    const outcome = await api.get('/thing').then(
      (value) => ({ value }),
      (e: unknown) => ({ error: (e as Error).message, status: (e as ApiError).status }),
    );
    if ('error' in expected) {
      expect(outcome).toMatchObject({ error: expected.error });
      expect((outcome as { status: number }).status).toBe(Number(answer.blocks[0]!.toString().slice(9, 12)));
    } else {
      expect(outcome).toEqual(expected);
    }
  });

  it('raises the parse failure of a success body that is not JSON', async () => {
    await serve(reply('200 OK', 'not json'));
    await expect(api.get('/thing')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('on 401 removes the four session keys in order, reloads on /login and raises Unauthorized', async () => {
    putSession();
    await serve(json('401 Unauthorized', { message: 'Token expired' }));
    const removed: string[] = [];
    const remove = Storage.prototype.removeItem;
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(function (this: Storage, key: string) {
      removed.push(key);
      remove.call(this, key);
    });
    await expect(api.delete('/conversations/1')).rejects.toMatchObject({ message: 'Unauthorized', status: 401 });
    expect(removed).toEqual(['quorbit-token', 'quorbit-user', 'quorbit-token-expiry', 'quorbit-user-expiry']);
    expect(localStorage.length).toBe(0);
    expect(loadSignIn).toHaveBeenCalledTimes(1);
  });

  it('raises the transport error unchanged and leaves storage alone when the server is unreachable', async () => {
    putSession();
    await pointAtClosedPort();
    await expect(api.get('/models')).rejects.toBeInstanceOf(TypeError);
    expect(localStorage.getItem('quorbit-token')).toBe('tok-1');
    expect(loadSignIn).not.toHaveBeenCalled();
  });
});

describe('requests', () => {
  it('sends method, path, JSON body and headers as given', async () => {
    putSession();
    const s = await serve(json('200 OK', {}));
    await api.post('/conversations', {});
    await api.post('/models/sync');
    await api.patch('/models/default', { key: 'k' });
    await api.get('/models?all=1');
    await api.delete('/invitations/7');
    expect(s.seen.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/api/conversations', '{}'],
      ['POST', '/api/models/sync', ''],
      ['PATCH', '/api/models/default', '{"key":"k"}'],
      ['GET', '/api/models?all=1', ''],
      ['DELETE', '/api/invitations/7', ''],
    ]);
    for (const r of s.seen) {
      expect(r.headers['content-type']).toBe('application/json');
      expect(r.headers.authorization).toBe('Bearer tok-1');
      expect(r.headers.cookie).toBeUndefined();
    }
    expect(s.seen[1]!.headers['content-length'] ?? '0').toBe('0');
  });

  it.each([
    ['in the past', -1, false],
    ['equal to now', 0, true],
    ['in the future', 1000, true],
  ])('a token whose expiry lies %s is %s', async (_name, offset, kept) => {
    const now = Date.now();
    vi.spyOn(Date, 'now').mockReturnValue(now);
    localStorage.setItem('quorbit-token', 'tok-1');
    localStorage.setItem('quorbit-token-expiry', String(now + offset));
    const s = await serve(json('200 OK', []));
    await api.get('/models');
    expect(s.seen[0]!.headers.authorization).toBe(kept ? 'Bearer tok-1' : undefined);
    expect(localStorage.getItem('quorbit-token')).toBe(kept ? 'tok-1' : null);
    expect(localStorage.getItem('quorbit-token-expiry')).toBe(kept ? String(now + offset) : null);
  });

  it('keeps a token whose expiry is not a number', async () => {
    localStorage.setItem('quorbit-token', 'tok-1');
    localStorage.setItem('quorbit-token-expiry', 'someday');
    const s = await serve(json('200 OK', []));
    await api.get('/models');
    expect(s.seen[0]!.headers.authorization).toBe('Bearer tok-1');
  });

  it('apiPath puts each value into one segment, so an id cannot reach another resource', async () => {
    const s = await serve(json('200 OK', {}));
    await api.delete(apiPath`/members/${'../billing/settings?x=1#y'}`);
    await api.patch(apiPath`/conversations/folders/${42}`, { name: 'n' });
    expect(s.seen.map((r) => r.path)).toEqual([
      '/api/members/..%2Fbilling%2Fsettings%3Fx%3D1%23y',
      '/api/conversations/folders/42',
    ]);
  });
});

interface Events {
  chunks: string[];
  done: unknown[][];
  errors: string[];
}

async function stream(request: unknown = { model: 'm', messages: [] }): Promise<Events> {
  const ev: Events = { chunks: [], done: [], errors: [] };
  await streamChat(
    request,
    (c) => ev.chunks.push(c),
    (...args) => ev.done.push(args),
    (m) => ev.errors.push(m),
  );
  return ev;
}

describe('streamChat', () => {
  it('posts the request unchanged with the bearer header and delivers the pieces', async () => {
    putSession();
    const body = 'data: {"content":"Hel"}\n\ndata: {"content":"lo"}\ndata: {"done":true,"usage":{"tokens":3}}\n';
    const s = await serve(reply('200 OK', body, { 'Content-Type': 'text/event-stream' }));
    const request = { model: 'claude-sonnet-4-6', messages: [{ role: 'user', content: 'Hi' }] };
    const ev = await stream(request);
    expect(s.seen[0]).toMatchObject({ method: 'POST', path: '/api/chat/completions', body: JSON.stringify(request) });
    expect(s.seen[0]!.headers.authorization).toBe('Bearer tok-1');
    expect(ev).toEqual({ chunks: ['Hel', 'lo'], done: [[{ tokens: 3 }]], errors: [] });
  });

  it('on 401 removes only the token, reloads on /login and reports Unauthorized', async () => {
    putSession();
    await serve(json('401 Unauthorized', { message: 'nope' }));
    const ev = await stream();
    expect(ev).toEqual({ chunks: [], done: [], errors: ['Unauthorized'] });
    expect(localStorage.getItem('quorbit-token')).toBeNull();
    expect(localStorage.getItem('quorbit-user')).not.toBeNull();
    expect(localStorage.getItem('quorbit-token-expiry')).not.toBeNull();
    expect(localStorage.getItem('quorbit-user-expiry')).not.toBeNull();
    expect(loadSignIn).toHaveBeenCalledTimes(1);
  });

  it.each([
    [json('429 Too Many Requests', { message: 'Monthly limit reached' }), 'Monthly limit reached'],
    [reply('502 Bad Gateway', 'upstream'), 'Bad Gateway'],
    [json('500 ', {}), 'API error: 500'],
  ])('reports a failure status with its message (%#)', async (answer, message) => {
    await serve(answer);
    expect(await stream()).toEqual({ chunks: [], done: [], errors: [message] });
  });

  it('reports an unreachable server', async () => {
    await pointAtClosedPort();
    expect(await stream()).toEqual({ chunks: [], done: [], errors: [NETWORK_ERROR] });
  });

  it('reports a connection that breaks after the reply began, and nothing else', async () => {
    const head = 'HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 1000\r\n\r\n';
    await serve({ blocks: [head + 'data: {"content":"par"}\n'], destroy: true });
    expect(await stream()).toEqual({ chunks: ['par'], done: [], errors: [STREAM_BROKEN] });
  });

  it('completes without usage when the body ends without a done chunk', async () => {
    await serve(reply('200 OK', 'data: {"content":"a"}\n'));
    expect(await stream()).toEqual({ chunks: ['a'], done: [[]], errors: [] });
  });
});
