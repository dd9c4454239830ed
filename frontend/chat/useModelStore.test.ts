import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBackend } from './fakeBackend';
import { BUILTIN_DEFAULT_MODEL, formatContextLabel, resetModelStore, useModelStore } from './useModelStore';

const entry = (key: string, extra: Record<string, unknown> = {}) => ({
  modelKey: key,
  displayName: key.toUpperCase(),
  provider: 'anthropic',
  inputCostPer1k: '12.5',
  outputCostPer1k: 40,
  contextWindow: 200000,
  category: 'Chat',
  enabled: true,
  isAvailable: true,
  ...extra,
});

beforeEach(() => {
  resetModelStore();
  vi.unstubAllGlobals();
});

describe('context label', () => {
  it.each([
    [1000000, '1M'],
    [1500000, '1.5M'],
    [1048576, '1.048576M'],
    [200000, '200K'],
    [8192, '8K'],
    [999999, '1000K'],
    [400, '0K'],
    [1500, '2K'],
    ['128000', '128K'],
    [0, '—'],
    [-5, '—'],
    [undefined, '—'],
    [null, '—'],
  ])('%s tokens -> %s', (n, label) => {
    expect(formatContextLabel(n)).toBe(label);
  });
});

describe('loadModels', () => {
  it('keeps available entries in order, converts fields and takes the default', async () => {
    fakeBackend({
      'GET /models': {
        status: 200,
        body: {
          models: [
            entry('a', { category: '' }),
            entry('hidden', { isAvailable: false }),
            entry('nofield', { isAvailable: undefined }),
            entry('b', { enabled: false, inputCostPer1k: 'abc', outputCostPer1k: '' }),
          ],
          defaultModel: 'b',
        },
      },
    });
    await useModelStore.getState().loadModels();
    const s = useModelStore.getState();
    expect(s.loaded).toBe(true);
    expect(s.defaultModel).toBe('b');
    expect(s.models.map((m) => m.key)).toEqual(['a', 'b']);
    expect(s.models[0]).toEqual({
      key: 'a',
      name: 'A',
      provider: 'anthropic',
      inputCost: 12.5,
      outputCost: 40,
      context: '200K',
      category: 'Chat',
      enabled: true,
    });
    expect(Number.isNaN(s.models[1]!.inputCost)).toBe(true);
    expect(s.models[1]!.outputCost).toBe(0);
  });

  it.each([[undefined], ['']])('default %j falls back to the built-in key', async (def) => {
    fakeBackend({ 'GET /models': { status: 200, body: { models: [entry('a')], defaultModel: def } } });
    await useModelStore.getState().loadModels();
    expect(useModelStore.getState().defaultModel).toBe(BUILTIN_DEFAULT_MODEL);
  });

  it.each([
    ['error reply', { status: 500, body: { message: 'boom' } }],
    ['malformed reply', { status: 200, body: { nothing: true } }],
  ])('a %s changes nothing and logs', async (_name, answer) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({ 'GET /models': answer });
    await useModelStore.getState().loadModels();
    expect(useModelStore.getState().loaded).toBe(false);
    expect(useModelStore.getState().models).toEqual([]);
    expect(log.mock.calls[0]?.[0]).toBe('Failed to load models:');
    log.mockRestore();
  });
});

async function loadCatalogue(models: object[], defaultModel: string) {
  fakeBackend({ 'GET /models': { status: 200, body: { models, defaultModel } } });
  await useModelStore.getState().loadModels();
}

describe('toggleModel', () => {
  it('disabling the default moves it to the first enabled model; a refusal restores the flags only', async () => {
    await loadCatalogue([entry('a', { enabled: false }), entry('b'), entry('c')], 'c');
    const backend = fakeBackend({ 'PATCH /models/c/toggle': { status: 403, body: { message: 'Admins only' } } });
    const done = useModelStore.getState().toggleModel('c');
    expect(useModelStore.getState().models.map((m) => m.enabled)).toEqual([false, true, false]);
    expect(useModelStore.getState().defaultModel).toBe('b');
    await done;
    expect(backend.sent('PATCH', '/models/c/toggle')[0]?.body).toEqual({ enabled: false });
    expect(useModelStore.getState().models.map((m) => m.enabled)).toEqual([false, true, true]);
    expect(useModelStore.getState().defaultModel).toBe('b');
  });

  it('disabling the last enabled model leaves the default on it', async () => {
    await loadCatalogue([entry('a', { enabled: false }), entry('b')], 'b');
    fakeBackend({ 'PATCH /models/b/toggle': { status: 204 } });
    await useModelStore.getState().toggleModel('b');
    expect(useModelStore.getState().models.every((m) => !m.enabled)).toBe(true);
    expect(useModelStore.getState().defaultModel).toBe('b');
  });

  it('a key outside the catalogue sends nothing', async () => {
    await loadCatalogue([entry('a')], 'a');
    const backend = fakeBackend();
    await useModelStore.getState().toggleModel('zzz');
    expect(backend.calls).toEqual([]);
  });

  it('a key is sent as one path segment', async () => {
    await loadCatalogue([entry('x/../../members')], 'x/../../members');
    const backend = fakeBackend();
    await useModelStore.getState().toggleModel('x/../../members');
    expect(backend.calls[0]?.path).toBe('/models/x%2F..%2F..%2Fmembers/toggle');
  });

  it('a failing toggle rolls back to its own snapshot, also undoing a toggle made meanwhile', async () => {
    await loadCatalogue([entry('a'), entry('b')], 'a');
    const slow = deferred<{ status: number; body?: unknown }>();
    fakeBackend({ 'PATCH /models/a/toggle': () => slow.promise, 'PATCH /models/b/toggle': { status: 204 } });
    const first = useModelStore.getState().toggleModel('a');
    await useModelStore.getState().toggleModel('b');
    slow.resolve({ status: 500, body: { message: 'nope' } });
    await first;
    expect(useModelStore.getState().models.map((m) => m.enabled)).toEqual([true, true]);
  });
});

describe('setDefaultModel', () => {
  it.each([
    [204, 'b'],
    [403, 'a'],
  ])('answer %i leaves the default at %s', async (status, expected) => {
    await loadCatalogue([entry('a'), entry('b')], 'a');
    const backend = fakeBackend({ 'PATCH /models/default': { status, body: status === 204 ? undefined : { message: 'x' } } });
    const done = useModelStore.getState().setDefaultModel('b');
    expect(useModelStore.getState().defaultModel).toBe('b');
    await done;
    expect(backend.sent('PATCH', '/models/default')[0]?.body).toEqual({ defaultModel: 'b' });
    expect(useModelStore.getState().defaultModel).toBe(expected);
  });
});

describe('syncModels', () => {
  it('stays syncing until the reload after the sync has finished, then returns the reply', async () => {
    const reload = deferred<{ status: number; body?: unknown }>();
    fakeBackend({
      'POST /models/sync': { status: 200, body: { added: [{ modelKey: 'n' }] } },
      'GET /models': () => reload.promise,
    });
    const run = useModelStore.getState().syncModels();
    expect(useModelStore.getState().syncing).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(useModelStore.getState().syncing).toBe(true);
    reload.resolve({ status: 200, body: { models: [entry('n')] } });
    await expect(run).resolves.toEqual({ added: [{ modelKey: 'n' }] });
    expect(useModelStore.getState().syncing).toBe(false);
    expect(useModelStore.getState().models.map((m) => m.key)).toEqual(['n']);
  });

  it('a failed sync returns nothing and logs', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({ 'POST /models/sync': { status: 403, body: { message: 'Admins only' } } });
    await expect(useModelStore.getState().syncModels()).resolves.toBeUndefined();
    expect(useModelStore.getState().syncing).toBe(false);
    expect(log.mock.calls[0]?.[0]).toBe('Failed to sync models:');
    log.mockRestore();
  });
});
