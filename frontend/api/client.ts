import { readChunkStream } from './stream';
import { readToken, SESSION_KEYS, TOKEN_KEY } from './sessionStorage';

export const API_BASE = 'http://127.0.0.1:7001/api';

export class ApiError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

// Replaces the running pages by a fresh load of the sign-in page, so every store starts again
// from local storage. Kept on an object so page tests can observe it (jsdom cannot navigate).
export const pageLoader = {
  loadSignIn(): void {
    window.location.replace('/login');
  },
};

// One encoded path segment per interpolated value: `apiPath\`/members/${id}/role\``. An id can
// then never add segments, a query or a fragment to the request.
export function apiPath(strings: TemplateStringsArray, ...values: Array<string | number>): string {
  let out = strings[0] ?? '';
  values.forEach((value, i) => {
    out += encodeURIComponent(String(value)) + (strings[i + 1] ?? '');
  });
  return out;
}

function headers(token: string | null): Record<string, string> {
  const h: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) h.Authorization = `Bearer ${token}`;
  return h;
}

// The message of a failure answer: the JSON body's "message", else the reason phrase, else
// "API error: <status>".
export async function failureMessage(res: Response): Promise<string> {
  let message: unknown;
  let text = '';
  try {
    text = await res.text();
  } catch {
    text = '';
  }
  try {
    const body: unknown = JSON.parse(text);
    message = body !== null && typeof body === 'object' ? (body as { message?: unknown }).message : undefined;
  } catch {
    message = res.statusText;
  }
  if (typeof message === 'string' && message !== '') return message;
  return `API error: ${res.status}`;
}

function endSession(): void {
  for (const key of SESSION_KEYS) localStorage.removeItem(key);
  pageLoader.loadSignIn();
}

async function checkResponse<T>(res: Response): Promise<T> {
  if (res.status === 401) {
    endSession();
    throw new ApiError('Unauthorized', 401);
  }
  if (res.status < 200 || res.status > 299) {
    throw new ApiError(await failureMessage(res), res.status);
  }
  const text = await res.text();
  if (text === '') return undefined as T;
  return JSON.parse(text) as T;
}

async function request<T>(method: string, path: string, body?: unknown): Promise<T> {
  const token = readToken();
  const init: RequestInit = { method, headers: headers(token), credentials: 'omit' };
  if (body !== undefined) init.body = JSON.stringify(body);
  const res = await fetch(API_BASE + path, init);
  return checkResponse<T>(res);
}

export const api = {
  get<T = unknown>(path: string): Promise<T> {
    return request<T>('GET', path);
  },
  post<T = unknown>(path: string, body?: unknown): Promise<T> {
    return request<T>('POST', path, body);
  },
  patch<T = unknown>(path: string, body?: unknown): Promise<T> {
    return request<T>('PATCH', path, body);
  },
  delete<T = unknown>(path: string): Promise<T> {
    return request<T>('DELETE', path);
  },
};

export const NETWORK_ERROR = 'Network error — could not reach the server';

// Streams one chat completion. Every call that got an answer or failed to connect ends with
// exactly one of onDone and onError, also when the connection breaks in mid-reply.
export async function streamChat(
  request: unknown,
  onChunk: (content: string) => void,
  onDone: (usage?: unknown) => void,
  onError: (message: string) => void,
): Promise<void> {
  const token = readToken();
  let res: Response;
  try {
    res = await fetch(`${API_BASE}/chat/completions`, {
      method: 'POST',
      headers: headers(token),
      body: JSON.stringify(request),
      credentials: 'omit',
    });
  } catch {
    onError(NETWORK_ERROR);
    return;
  }
  if (res.status === 401) {
    localStorage.removeItem(TOKEN_KEY);
    pageLoader.loadSignIn();
    onError('Unauthorized');
    return;
  }
  if (res.status < 200 || res.status > 299) {
    onError(await failureMessage(res));
    return;
  }
  await readChunkStream(res.body, { onChunk, onDone, onError });
}
