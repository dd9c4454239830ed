// The session keys in the webview's local storage. Their names and formats are read by stored
// sessions of earlier runs, so they never change.
export const USER_KEY = 'quorbit-user';
export const USER_EXPIRY_KEY = 'quorbit-user-expiry';
export const TOKEN_KEY = 'quorbit-token';
export const TOKEN_EXPIRY_KEY = 'quorbit-token-expiry';

// Removal order on sign-out and on a 401.
export const SESSION_KEYS = [TOKEN_KEY, USER_KEY, TOKEN_EXPIRY_KEY, USER_EXPIRY_KEY] as const;

export const ONE_DAY_MS = 86_400_000;
export const THIRTY_DAYS_MS = 2_592_000_000;

// An expiry instant is past only when now is strictly greater; text that is not a number
// never expires anything.
export function isPast(expiry: string | null, now: number): boolean {
  if (expiry === null || expiry.trim() === '') return false;
  const at = Number(expiry);
  return !Number.isNaN(at) && now > at;
}

// The token for the next request; an expired token is removed together with its expiry.
export function readToken(now: number = Date.now()): string | null {
  if (isPast(localStorage.getItem(TOKEN_EXPIRY_KEY), now)) {
    localStorage.removeItem(TOKEN_KEY);
    localStorage.removeItem(TOKEN_EXPIRY_KEY);
    return null;
  }
  return localStorage.getItem(TOKEN_KEY);
}
