export interface ChunkHandlers {
  onChunk: (content: string) => void;
  onDone: (usage?: unknown) => void;
  onError: (message: string) => void;
}

export const STREAM_BROKEN = 'Connection lost — the reply was interrupted';

const DATA_PREFIX = 'data: ';

type LineOutcome = 'continue' | 'end';

function handleLine(line: string, h: ChunkHandlers): LineOutcome {
  if (line.endsWith('\r')) line = line.slice(0, -1);
  if (!line.startsWith(DATA_PREFIX)) return 'continue';
  let chunk: unknown;
  try {
    chunk = JSON.parse(line.slice(DATA_PREFIX.length));
  } catch {
    return 'continue';
  }
  if (chunk === null || typeof chunk !== 'object') return 'continue';
  const { content, done, usage, error } = chunk as Record<string, unknown>;
  if (error) {
    h.onError(String(error));
    return 'end';
  }
  if (content) h.onChunk(String(content));
  if (done === true) {
    h.onDone(usage);
    return 'end';
  }
  return 'continue';
}

// Reads a completion reply of "data: <json>" lines. A line is handled once its "\n" arrived;
// a last line without one is dropped. Exactly one of onDone and onError is called.
export async function readChunkStream(
  body: ReadableStream<Uint8Array> | null,
  handlers: ChunkHandlers,
): Promise<void> {
  if (!body) {
    handlers.onDone();
    return;
  }
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  for (;;) {
    let block: ReadableStreamReadResult<Uint8Array>;
    try {
      block = await reader.read();
    } catch {
      handlers.onError(STREAM_BROKEN);
      return;
    }
    if (block.done) break;
    buffer += decoder.decode(block.value, { stream: true });
    const lines = buffer.split('\n');
    buffer = lines.pop() ?? '';
    for (const line of lines) {
      if (handleLine(line, handlers) === 'end') {
        reader.cancel().catch(() => undefined);
        return;
      }
    }
  }
  handlers.onDone();
}
