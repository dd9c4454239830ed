// The desktop shell injects `window.__ORVELL__.invoke` before the pages' scripts. In a plain
// browser (browser tests, the page server) it is absent and every command fails as a rejection.
export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __ORVELL__?: ShellBridge;
  }
}

export const NO_SHELL = 'The desktop shell is not available';

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  try {
    return new Error(JSON.stringify(reason));
  } catch {
    return new Error(String(reason));
  }
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    const bridge = typeof window === 'undefined' ? undefined : window.__ORVELL__;
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject(new Error(NO_SHELL));
    return Promise.resolve(bridge.invoke(cmd, args ?? {})).then(
      (value) => value as T,
      (reason: unknown) => Promise.reject(asError(reason)),
    );
  } catch (reason) {
    return Promise.reject(asError(reason));
  }
}
