import { vi } from 'vitest';

// A stand-in for the backend at the network edge, for page tests of the stores: answers by
// method and path, records every request, and can hold an answer back until the test releases it.
export interface Recorded {
  method: string;
  path: string;
  body: unknown;
}

export type Answer =
  | { status: number; body?: unknown }
  | { status: number; stream: string[]; cut?: boolean }
  | Promise<{ status: number; body?: unknown }>;

type Handler = (req: Recorded) => Answer;

const BASE = 'http://127.0.0.1:7001/api';

export function fakeBackend(routes: Record<string, Answer | Handler> = {}) {
  const calls: Recorded[] = [];
  const table = new Map(Object.entries(routes));

  // Hands out one block per read; with `cut` the read after the last block fails, as a
  // connection that breaks in mid-reply does.
  function streamBody(lines: string[], cut: boolean): ReadableStream<Uint8Array> {
    const enc = new TextEncoder();
    let i = 0;
    return new ReadableStream(
      {
        pull(controller) {
          if (i < lines.length) controller.enqueue(enc.encode(lines[i++]));
          else if (cut) controller.error(new TypeError('network error'));
          else controller.close();
        },
      },
      { highWaterMark: 0 },
    );
  }

  const fetchStub = vi.fn(async (url: string, init?: RequestInit) => {
    const method = init?.method ?? 'GET';
    const path = url.startsWith(BASE) ? url.slice(BASE.length) : url;
    const body = typeof init?.body === 'string' ? JSON.parse(init.body) : undefined;
    const rec = { method, path, body };
    calls.push(rec);
    const entry = table.get(`${method} ${path}`);
    if (entry === undefined) return new Response(JSON.stringify({ message: 'Not found' }), { status: 404 });
    const answer = await (typeof entry === 'function' ? entry(rec) : entry);
    if ('stream' in answer) return new Response(streamBody(answer.stream, answer.cut === true), { status: answer.status });
    const text = answer.body === undefined ? '' : JSON.stringify(answer.body);
    return new Response(answer.status === 204 ? null : text, { status: answer.status });
  });

  vi.stubGlobal('fetch', fetchStub);
  return {
    calls,
    on(key: string, answer: Answer | Handler) {
      table.set(key, answer);
    },
    sent(method: string, path: string) {
      return calls.filter((c) => c.method === method && c.path === path);
    },
  };
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export const dataLine = (chunk: object) => `data: ${JSON.stringify(chunk)}\n`;
