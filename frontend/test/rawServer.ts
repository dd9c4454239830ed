import net from 'node:net';
import { vi } from 'vitest';
import { API_BASE } from '../api/client';

export interface SeenRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
}

// What the server does with one request: the raw bytes of the answer, written block by block,
// and whether to cut the connection afterwards instead of ending it cleanly.
export interface RawReply {
  blocks: Array<string | Uint8Array>;
  destroy?: boolean;
}

export function reply(status: string, body = '', headers: Record<string, string> = {}): RawReply {
  const lines = [`HTTP/1.1 ${status}`, 'Connection: close', `Content-Length: ${Buffer.byteLength(body)}`];
  for (const [k, v] of Object.entries(headers)) lines.push(`${k}: ${v}`);
  return { blocks: [lines.join('\r\n') + '\r\n\r\n' + body] };
}

export function json(status: string, value: unknown): RawReply {
  return reply(status, JSON.stringify(value), { 'Content-Type': 'application/json' });
}

function parseRequest(raw: string): SeenRequest | null {
  const end = raw.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const [start, ...headerLines] = raw.slice(0, end).split('\r\n');
  const [method = '', path = ''] = (start ?? '').split(' ');
  const headers: Record<string, string> = {};
  for (const line of headerLines) {
    const i = line.indexOf(':');
    headers[line.slice(0, i).trim().toLowerCase()] = line.slice(i + 1).trim();
  }
  const length = Number(headers['content-length'] ?? 0);
  const body = raw.slice(end + 4);
  if (Buffer.byteLength(body) < length) return null;
  return { method, path, headers, body };
}

// A loopback HTTP server that answers with exactly the bytes a test gives, so statuses, reason
// phrases and broken connections are real to the client. The client's fixed API_BASE is pointed
// at it by rewriting the URL of each fetch; nothing else about fetch changes.
export async function startRawServer(handler: (req: SeenRequest) => RawReply) {
  const seen: SeenRequest[] = [];
  const server = net.createServer((socket) => {
    let raw = '';
    socket.on('data', (data) => {
      raw += data.toString('utf8');
      const req = parseRequest(raw);
      if (!req) return;
      seen.push(req);
      const answer = handler(req);
      for (const block of answer.blocks) socket.write(block);
      if (answer.destroy) setTimeout(() => socket.destroy(), 20);
      else socket.end();
    });
    socket.on('error', () => undefined);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as net.AddressInfo;
  const base = `http://127.0.0.1:${port}/api`;
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
    realFetch(String(input).replace(API_BASE, base), init),
  );
  return {
    seen,
    async close() {
      vi.unstubAllGlobals();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

// A loopback port with nothing listening: a real connection refusal.
export async function pointAtClosedPort() {
  const server = net.createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as net.AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
    realFetch(String(input).replace(API_BASE, `http://127.0.0.1:${port}/api`), init),
  );
}
