import { create } from 'zustand';
import { API_BASE } from './client';
import {
  isPast,
  ONE_DAY_MS,
  SESSION_KEYS,
  THIRTY_DAYS_MS,
  TOKEN_EXPIRY_KEY,
  TOKEN_KEY,
  USER_EXPIRY_KEY,
  USER_KEY,
} from './sessionStorage';

// The signed-in member as the backend returns it; kept whole, further fields pass through.
export interface User {
  id: string | number;
  name: string;
  email: string;
  role: string;
  companyName: string;
  [field: string]: unknown;
}

export interface AuthState {
  user: User | null;
  token: string | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  restore: () => void;
  login: (email: string, password: string, rememberMe: boolean) => Promise<boolean>;
  acceptInvite: (token: string, name: string, password: string) => Promise<boolean>;
  logout: () => void;
  setUser: (user: User, token: string) => void;
  clearError: () => void;
}

export const CANNOT_CONNECT = 'Cannot connect to server';

interface StoredSession {
  user: User | null;
  token: string | null;
}

export function readStoredSession(now: number = Date.now()): StoredSession {
  let user: User | null = null;
  const userText = localStorage.getItem(USER_KEY);
  if (isPast(localStorage.getItem(USER_EXPIRY_KEY), now)) {
    localStorage.removeItem(USER_KEY);
    localStorage.removeItem(USER_EXPIRY_KEY);
  } else if (userText !== null) {
    try {
      const parsed: unknown = JSON.parse(userText);
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) user = parsed as User;
    } catch {
      // unreadable record: no user, the keys stay until the next session write or sign-out
    }
  }

  let token: string | null;
  if (isPast(localStorage.getItem(TOKEN_EXPIRY_KEY), now)) {
    for (const key of SESSION_KEYS) localStorage.removeItem(key);
    token = null;
  } else {
    token = localStorage.getItem(TOKEN_KEY);
  }
  return { user, token };
}

function writeSession(user: User, token: string, lifetimeMs: number): void {
  const expiry = String(Date.now() + lifetimeMs);
  localStorage.setItem(USER_KEY, JSON.stringify(user));
  localStorage.setItem(USER_EXPIRY_KEY, expiry);
  localStorage.setItem(TOKEN_KEY, token);
  localStorage.setItem(TOKEN_EXPIRY_KEY, expiry);
}

function signedIn(user: User | null, token: string | null) {
  return { user, token, isAuthenticated: Boolean(user && token) };
}

// The error text of a failed sign-in or activation: the body's "message", else
// "<fallback> (<status>)"; a body that is not JSON gives the fallback alone.
async function failureText(res: Response, fallback: string): Promise<string> {
  let body: unknown;
  try {
    body = JSON.parse(await res.text());
  } catch {
    return fallback;
  }
  const message = body !== null && typeof body === 'object' ? (body as { message?: unknown }).message : undefined;
  if (typeof message === 'string' && message !== '') return message;
  return `${fallback} (${res.status})`;
}

type SessionReply = { user: User; token: string } | null;

// A success reply that is not JSON or lacks the user or the token cannot start a session.
async function sessionReply(res: Response): Promise<SessionReply> {
  try {
    const body: unknown = JSON.parse(await res.text());
    if (body === null || typeof body !== 'object') return null;
    const { user, accessToken } = body as { user?: unknown; accessToken?: unknown };
    if (user === null || typeof user !== 'object' || typeof accessToken !== 'string' || accessToken === '') {
      return null;
    }
    return { user: user as User, token: accessToken };
  } catch {
    return null;
  }
}

async function postJson(path: string, body: unknown): Promise<Response | null> {
  try {
    return await fetch(API_BASE + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'omit',
    });
  } catch {
    return null;
  }
}

export const useAuthStore = create<AuthState>()((set) => {
  async function startSession(
    path: string,
    body: unknown,
    fallback: string,
    lifetimeMs: number,
  ): Promise<boolean> {
    set({ isLoading: true, error: null });
    const res = await postJson(path, body);
    if (res === null) {
      set({ error: CANNOT_CONNECT, isLoading: false });
      return false;
    }
    if (!res.ok) {
      const error = await failureText(res, fallback);
      set({ error, isLoading: false });
      return false;
    }
    const reply = await sessionReply(res);
    if (reply === null) {
      set({ error: CANNOT_CONNECT, isLoading: false });
      return false;
    }
    writeSession(reply.user, reply.token, lifetimeMs);
    set({ ...signedIn(reply.user, reply.token), isLoading: false, error: null });
    return true;
  }

  const restored = readStoredSession();
  return {
    ...signedIn(restored.user, restored.token),
    isLoading: false,
    error: null,

    restore() {
      const { user, token } = readStoredSession();
      set({ ...signedIn(user, token), isLoading: false, error: null });
    },

    login(email, password, rememberMe) {
      return startSession(
        '/auth/login',
        { email, password, rememberMe },
        'Login failed',
        rememberMe ? THIRTY_DAYS_MS : ONE_DAY_MS,
      );
    },

    acceptInvite(token, name, password) {
      return startSession('/auth/accept-invite', { token, name, password }, 'Activation failed', THIRTY_DAYS_MS);
    },

    logout() {
      localStorage.removeItem(USER_KEY);
      localStorage.removeItem(USER_EXPIRY_KEY);
      localStorage.removeItem(TOKEN_KEY);
      localStorage.removeItem(TOKEN_EXPIRY_KEY);
      set({ ...signedIn(null, null), error: null });
    },

    setUser(user, token) {
      writeSession(user, token, ONE_DAY_MS);
      set(signedIn(user, token));
    },

    clearError() {
      set({ error: null });
    },
  };
});
