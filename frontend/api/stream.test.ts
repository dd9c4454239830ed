import { describe, expect, it } from 'vitest';
import { readChunkStream } from './stream';

type Event = ['chunk', string] | ['done', ...unknown[]] | ['error', string];

function bodyOf(blocks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const block of blocks) controller.enqueue(block);
      controller.close();
    },
  });
}

async function read(blocks: Uint8Array[]): Promise<Event[]> {
  const events: Event[] = [];
  await readChunkStream(bodyOf(blocks), {
    onChunk: (c) => events.push(['chunk', c]),
    onDone: (...args) => events.push(['done', ...args]),
    onError: (m) => events.push(['error', m]),
  });
  return events;
}

const enc = new TextEncoder();

// Each reply is read whole, cut in two at every byte boundary, and one byte at a time; every way
// of splitting must give the same events.
const replies: Array<[string, string, Event[]]> = [
  [
    'multi-byte characters',
    'data: {"content":"Grüße "}\ndata: {"content":"😀 ok"}\ndata: {"done":true,"usage":{"total":7}}\n',
    [['chunk', 'Grüße '], ['chunk', '😀 ok'], ['done', { total: 7 }]],
  ],
  [
    '"\\r\\n" line ends',
    'data: {"content":"a"}\r\n\r\ndata: {"content":"b"}\r\ndata: {"done":true}\r\n',
    [['chunk', 'a'], ['chunk', 'b'], ['done', undefined]],
  ],
  [
    'error and content in one chunk',
    'data: {"content":"x"}\ndata: {"error":"Model overloaded","content":"lost"}\ndata: {"content":"never"}\n',
    [['chunk', 'x'], ['error', 'Model overloaded']],
  ],
  [
    'content and done in one chunk',
    'data: {"content":"last","done":true,"usage":{"in":1,"out":2}}\ndata: {"content":"after"}\n',
    [['chunk', 'last'], ['done', { in: 1, out: 2 }]],
  ],
  [
    'unparsable and foreign lines',
    'data: {broken\n: keep-alive\nevent: message\ndata:{"content":"no space"}\ndata: null\ndata: {"content":"ok"}\n',
    [['chunk', 'ok'], ['done']],
  ],
  [
    'no final "\\n"',
    'data: {"content":"kept"}\ndata: {"content":"dropped","done":true}',
    [['chunk', 'kept'], ['done']],
  ],
  [
    'empty content and empty error deliver nothing',
    'data: {"content":"","error":""}\ndata: {"content":"é","done":false}\n',
    [['chunk', 'é'], ['done']],
  ],
];

describe('stream reader', () => {
  it.each(replies)('%s', async (_name, text, expected) => {
    const bytes = enc.encode(text);
    expect(await read([bytes])).toEqual(expected);
    for (let cut = 1; cut < bytes.length; cut++) {
      expect(await read([bytes.slice(0, cut), bytes.slice(cut)]), `cut at byte ${cut}`).toEqual(expected);
    }
    expect(await read(Array.from(bytes, (b) => Uint8Array.of(b)))).toEqual(expected);
  });

  it('turns invalid bytes into the replacement character', async () => {
    const bytes = new Uint8Array([...enc.encode('data: {"content":"a'), 0xff, ...enc.encode('b"}\n')]);
    expect(await read([bytes])).toEqual([['chunk', 'a\uFFFDb'], ['done']]);
  });

  it('stops reading after the end chunk', async () => {
    let pulls = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        pulls++;
        controller.enqueue(enc.encode(pulls === 1 ? 'data: {"done":true}\n' : 'data: {"content":"more"}\n'));
      },
    });
    const events: Event[] = [];
    await readChunkStream(body, {
      onChunk: (c) => events.push(['chunk', c]),
      onDone: (...a) => events.push(['done', ...a]),
      onError: (m) => events.push(['error', m]),
    });
    expect(events).toEqual([['done', undefined]]);
  });
});
