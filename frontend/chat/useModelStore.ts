import { create } from 'zustand';
import { api, apiPath } from '../api/client';
import type { Model } from './types';

export const BUILTIN_DEFAULT_MODEL = 'claude-sonnet-4-6';

interface ModelState {
  models: Model[];
  defaultModel: string;
  loaded: boolean;
  syncing: boolean;
  loadModels: () => Promise<void>;
  toggleModel: (key: string) => Promise<void>;
  setDefaultModel: (key: string) => Promise<void>;
  syncModels: () => Promise<unknown>;
}

export function formatContextLabel(contextWindow: unknown): string {
  const n = Number(contextWindow ?? NaN);
  if (n >= 1_000_000) return `${n / 1_000_000}M`;
  if (n > 0) return `${Math.floor(n / 1000 + 0.5)}K`;
  return '—';
}

function toNumber(v: unknown): number {
  if (v === undefined || v === null) return NaN;
  return Number(v);
}

export function toModel(entry: Record<string, unknown>): Model {
  const category = entry.category;
  return {
    key: String(entry.modelKey ?? ''),
    name: String(entry.displayName ?? ''),
    provider: String(entry.provider ?? ''),
    inputCost: toNumber(entry.inputCostPer1k),
    outputCost: toNumber(entry.outputCostPer1k),
    context: formatContextLabel(entry.contextWindow),
    category: typeof category === 'string' && category !== '' ? category : 'Chat',
    enabled: entry.enabled === true,
  };
}

const initialState = {
  models: [] as Model[],
  defaultModel: BUILTIN_DEFAULT_MODEL,
  loaded: false,
  syncing: false,
};

export const useModelStore = create<ModelState>()((set, get) => ({
  ...initialState,

  loadModels: async () => {
    try {
      const reply = (await api.get('/models')) as { models?: unknown; defaultModel?: unknown } | null;
      if (!reply || !Array.isArray(reply.models)) throw new Error('malformed model catalogue');
      const models = (reply.models as Record<string, unknown>[])
        .filter((e) => e !== null && typeof e === 'object' && e.isAvailable === true)
        .map(toModel);
      const def = reply.defaultModel;
      set({
        models,
        defaultModel: typeof def === 'string' && def !== '' ? def : BUILTIN_DEFAULT_MODEL,
        loaded: true,
      });
    } catch (err) {
      console.error('Failed to load models:', err);
    }
  },

  toggleModel: async (key) => {
    const { models, defaultModel } = get();
    const model = models.find((m) => m.key === key);
    if (!model) return;
    const snapshot = models;
    const enabled = !model.enabled;
    const changed = models.map((m) => (m.key === key ? { ...m, enabled } : m));
    let nextDefault = defaultModel;
    if (!enabled && key === defaultModel) {
      const first = changed.find((m) => m.enabled);
      if (first) nextDefault = first.key;
    }
    set({ models: changed, defaultModel: nextDefault });
    try {
      await api.patch(apiPath`/models/${key}/toggle`, { enabled });
    } catch {
      set({ models: snapshot });
    }
  },

  setDefaultModel: async (key) => {
    const previous = get().defaultModel;
    set({ defaultModel: key });
    try {
      await api.patch('/models/default', { defaultModel: key });
    } catch {
      set({ defaultModel: previous });
    }
  },

  syncModels: async () => {
    set({ syncing: true });
    try {
      const reply = await api.post('/models/sync');
      await get().loadModels();
      set({ syncing: false });
      return reply;
    } catch (err) {
      console.error('Failed to sync models:', err);
      set({ syncing: false });
      return undefined;
    }
  },
}));

export function resetModelStore(): void {
  useModelStore.setState({ ...initialState });
}
