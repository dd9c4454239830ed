import { afterEach, describe, expect, it, vi } from 'vitest';
import { json, pointAtClosedPort, reply, startRawServer, type RawReply } from '../test/rawServer';
import { readStoredSession, useAuthStore } from './useAuthStore';

type Server = Awaited<ReturnType<typeof startRawServer>>;
let server: Server | null = null;

afterEach(async () => {
  await server?.close();
  server = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const NOW = 1_800_000_000_000;
const ADA = { id: 'u1', name: 'Ada', email: 'ada@example.com', role: 'company_admin', companyName: 'Acme', extra: 1 };

function store(entries: Record<string, string>) {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
}

function keys() {
  return ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'].filter(
    (k) => localStorage.getItem(k) !== null,
  );
}

describe('restore', () => {
  const userText = JSON.stringify(ADA);
  it.each([
    [
      'everything valid',
      { 'quorbit-user': userText, 'quorbit-user-expiry': String(NOW + 1), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW + 1) },
      { user: ADA, token: 't' },
      ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'],
    ],
    [
      'both expiries equal to now',
      { 'quorbit-user': userText, 'quorbit-user-expiry': String(NOW), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW) },
      { user: ADA, token: 't' },
      ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'],
    ],
    [
      'both expiries past',
      { 'quorbit-user': userText, 'quorbit-user-expiry': String(NOW - 1), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW - 1) },
      { user: null, token: null },
      [],
    ],
    [
      'only the token expiry past',
      { 'quorbit-user': userText, 'quorbit-user-expiry': String(NOW + 5), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW - 1) },
      { token: null },
      [],
    ],
    [
      'only the user expiry past',
      { 'quorbit-user': userText, 'quorbit-user-expiry': String(NOW - 1), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW + 5) },
      { user: null, token: 't' },
      ['quorbit-token', 'quorbit-token-expiry'],
    ],
    [
      'expiries that are not numbers',
      { 'quorbit-user': userText, 'quorbit-user-expiry': 'later', 'quorbit-token': 't', 'quorbit-token-expiry': 'NaN' },
      { user: ADA, token: 't' },
      ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'],
    ],
    [
      'a user text that is not JSON',
      { 'quorbit-user': '{oops', 'quorbit-user-expiry': String(NOW + 5), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW + 5) },
      { user: null, token: 't' },
      ['quorbit-user', 'quorbit-user-expiry', 'quorbit-token', 'quorbit-token-expiry'],
    ],
    ['no session at all', {}, { user: null, token: null }, []],
  ])('%s', (_name, entries, expected, kept) => {
    store(entries);
    expect(readStoredSession(NOW)).toMatchObject(expected);
    expect(keys()).toEqual(kept);
  });

  it('publishes a restored session as signed in, and one without a user as signed out', () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    store({ 'quorbit-user': JSON.stringify(ADA), 'quorbit-token': 't', 'quorbit-token-expiry': String(NOW + 1) });
    useAuthStore.getState().restore();
    expect(useAuthStore.getState()).toMatchObject({ user: ADA, token: 't', isAuthenticated: true });
    localStorage.removeItem('quorbit-user');
    useAuthStore.getState().restore();
    expect(useAuthStore.getState()).toMatchObject({ user: null, token: 't', isAuthenticated: false });
  });
});

async function serve(answer: RawReply) {
  server = await startRawServer(() => answer);
  return server;
}

describe('login', () => {
  it.each([
    [true, 2_592_000_000],
    [false, 86_400_000],
  ])('with rememberMe %s writes the session with now + %i and signs in', async (remember, lifetime) => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const s = await serve(json('200 OK', { user: ADA, accessToken: 'jwt-1', expiresIn: 5 }));
    const seen: unknown[] = [];
    const unsubscribe = useAuthStore.subscribe((st) => seen.push([st.user?.name ?? null, st.token]));
    expect(await useAuthStore.getState().login('ada@example.com', 'secret1', remember)).toBe(true);
    unsubscribe();
    expect(JSON.parse(s.seen[0]!.body)).toEqual({ email: 'ada@example.com', password: 'secret1', rememberMe: remember });
    expect(s.seen[0]!.path).toBe('/api/auth/login');
    expect(s.seen[0]!.headers.authorization).toBeUndefined();
    expect(localStorage.getItem('quorbit-user-expiry')).toBe(String(NOW + lifetime));
    expect(localStorage.getItem('quorbit-token-expiry')).toBe(String(NOW + lifetime));
    expect(localStorage.getItem('quorbit-token')).toBe('jwt-1');
    expect(JSON.parse(localStorage.getItem('quorbit-user')!)).toEqual(ADA);
    expect(useAuthStore.getState()).toMatchObject({ user: ADA, token: 'jwt-1', isAuthenticated: true, isLoading: false, error: null });
    // busy first, then user and token together: never a user without its token
    expect(seen).toEqual([[null, null], ['Ada', 'jwt-1']]);
  });

  it.each([
    ['a JSON message', json('401 Unauthorized', { message: 'Invalid email or password' }), 'Invalid email or password'],
    ['a JSON body without message', json('401 Unauthorized', { code: 7 }), 'Login failed (401)'],
    ['an empty JSON message', json('429 Too Many Requests', { message: '' }), 'Login failed (429)'],
    ['a body that is not JSON', reply('502 Bad Gateway', '<html>'), 'Login failed'],
    ['a success body that is not JSON', reply('200 OK', 'welcome'), 'Cannot connect to server'],
    ['a success body without a token', json('200 OK', { user: ADA }), 'Cannot connect to server'],
  ])('fails on %s', async (_name, answer, message) => {
    await serve(answer);
    expect(await useAuthStore.getState().login('ada@example.com', 'secret1', true)).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ error: message, isLoading: false, user: null, token: null });
    expect(localStorage.length).toBe(0);
  });

  it('fails with "Cannot connect to server" when the server is unreachable', async () => {
    await pointAtClosedPort();
    expect(await useAuthStore.getState().login('ada@example.com', 'secret1', false)).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ error: 'Cannot connect to server', isLoading: false });
  });
});

describe('acceptInvite', () => {
  it('creates the account and keeps the session for 30 days', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const s = await serve(json('201 Created', { user: ADA, accessToken: 'jwt-2' }));
    expect(await useAuthStore.getState().acceptInvite('inv-1', 'Ada', 'secret1')).toBe(true);
    expect(JSON.parse(s.seen[0]!.body)).toEqual({ token: 'inv-1', name: 'Ada', password: 'secret1' });
    expect(s.seen[0]!.path).toBe('/api/auth/accept-invite');
    expect(localStorage.getItem('quorbit-token-expiry')).toBe(String(NOW + 2_592_000_000));
    expect(useAuthStore.getState()).toMatchObject({ token: 'jwt-2', isAuthenticated: true });
  });

  it.each([
    [json('400 Bad Request', { message: 'Invitation already used' }), 'Invitation already used'],
    [json('410 Gone', {}), 'Activation failed (410)'],
    [reply('500 Internal Server Error', 'boom'), 'Activation failed'],
  ])('reports a failure (%#)', async (answer, message) => {
    await serve(answer);
    expect(await useAuthStore.getState().acceptInvite('inv-1', 'Ada', 'secret1')).toBe(false);
    expect(useAuthStore.getState().error).toBe(message);
  });
});

describe('logout and setUser', () => {
  it('logout removes the four keys, clears user, token and error, and is harmless twice', async () => {
    store({ 'quorbit-user': JSON.stringify(ADA), 'quorbit-user-expiry': '1', 'quorbit-token': 't', 'quorbit-token-expiry': '1', 'quorbit-theme': 'light' });
    useAuthStore.setState({ user: ADA, token: 't', isAuthenticated: true, error: 'old' });
    useAuthStore.getState().logout();
    useAuthStore.getState().logout();
    expect(keys()).toEqual([]);
    expect(localStorage.getItem('quorbit-theme')).toBe('light');
    expect(useAuthStore.getState()).toMatchObject({ user: null, token: null, isAuthenticated: false, error: null });
  });

  it('setUser writes a one-day session', () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    useAuthStore.getState().setUser(ADA, 'tok');
    expect(localStorage.getItem('quorbit-user-expiry')).toBe(String(NOW + 86_400_000));
    expect(useAuthStore.getState()).toMatchObject({ user: ADA, token: 'tok', isAuthenticated: true });
  });
});
