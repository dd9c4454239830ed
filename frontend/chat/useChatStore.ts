import { create } from 'zustand';
import { ApiError, api, apiPath, streamChat } from '../api/client';
import { generateId } from './generateId';
import { titleFromMessage } from './title';
import type { Conversation, Folder, Message } from './types';
import { BUILTIN_DEFAULT_MODEL, useModelStore } from './useModelStore';

export interface ChatRequest {
  model: string;
  messages: { role: string; content: string }[];
}

interface ChatState {
  sessions: Conversation[];
  folders: Folder[];
  activeSessionId: string | null;
  isStreaming: boolean;
  loaded: boolean;
  pendingPrefill: string | null;

  loadSessions: () => Promise<void>;
  loadSessionMessages: (id: string) => Promise<void>;
  createSession: () => string;
  setActiveSession: (id: string | null) => void;
  addMessage: (sessionId: string, role: string, content: string) => string | null;
  appendToMessage: (sessionId: string, messageId: string, text: string) => void;
  setStreaming: (flag: boolean) => void;
  saveSession: (id: string) => Promise<void>;
  updateSessionTitle: (id: string, title: string) => void;
  setSessionModel: (id: string, model: string) => void;
  deleteSession: (id: string) => void;
  setPendingPrefill: (text: string | null) => void;
  loadFolders: () => Promise<void>;
  createFolder: (name: string) => Promise<void>;
  renameFolder: (id: string, name: string) => Promise<void>;
  deleteFolder: (id: string) => Promise<void>;
  moveToFolder: (sessionId: string, folderId: string | null) => Promise<void>;
  sendMessage: (text: string) => Promise<void>;
}

function toMillis(v: unknown): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isNaN(t) ? 0 : t;
  }
  return 0;
}

function toConversation(entry: Record<string, unknown>): Conversation {
  const folderId = entry.folderId;
  return {
    id: String(entry.id),
    title: String(entry.title ?? ''),
    model: String(entry.model ?? ''),
    folderId: typeof folderId === 'string' && folderId !== '' ? folderId : null,
    messages: [],
    createdAt: toMillis(entry.createdAt),
    updatedAt: toMillis(entry.updatedAt),
  };
}

export function chooseModel(): string {
  const { models, defaultModel } = useModelStore.getState();
  if (models.some((m) => m.enabled && m.key === defaultModel)) return defaultModel;
  const first = models.find((m) => m.enabled);
  return first ? first.key : BUILTIN_DEFAULT_MODEL;
}

export function buildRequest(conversation: Conversation): ChatRequest {
  return {
    model: conversation.model,
    messages: conversation.messages
      .filter((m) => typeof m.content === 'string' && m.content !== '')
      .map((m) => ({ role: m.role, content: m.content })),
  };
}

// The list reply lacks messages and anything made here since the request left, so a conversation
// the store already holds is kept as it is, and one unknown to the backend yet stays listed.
function mergeList(current: Conversation[], loaded: Conversation[]): Conversation[] {
  const byId = new Map(current.map((c) => [c.id, c]));
  const loadedIds = new Set(loaded.map((c) => c.id));
  const localOnly = current.filter((c) => !loadedIds.has(c.id));
  const fresh = loaded.filter((c) => !deletedIds.has(c.id)).map((c) => byId.get(c.id) ?? c);
  return [...localOnly, ...fresh];
}

// Folders made while the list request ran are not in its reply; they stay, last as before.
function mergeFolders(current: Folder[], loaded: Folder[]): Folder[] {
  const loadedIds = new Set(loaded.map((f) => f.id));
  return [...loaded, ...current.filter((f) => createdFolderIds.has(f.id) && !loadedIds.has(f.id))];
}

// Conversations deleted here and folders created here, so that a list reply already under way
// when they changed neither brings a deleted one back nor drops a new one.
const deletedIds = new Set<string>();
const createdFolderIds = new Set<string>();

function mergeMessages(loaded: Message[], current: Message[]): Message[] {
  if (current.length === 0) return loaded;
  const ids = new Set(loaded.map((m) => m.id));
  return [...loaded, ...current.filter((m) => !ids.has(m.id))];
}

// Requests for a conversation's messages still under way; a save waits for them so that it never
// sends a conversation whose earlier messages have not arrived yet.
const messageLoads = new Map<string, Promise<void>>();

// Pieces of a reply are gathered and handed to the store at most once per frame; a burst of
// thousands of pieces then costs one render per frame, and every piece still lands in order.
function pieceBatcher(deliver: (text: string) => void) {
  let pending = '';
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (frame !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    if (pending === '') return;
    const text = pending;
    pending = '';
    deliver(text);
  };
  const push = (piece: string) => {
    pending += piece;
    if (frame !== null || timer !== null) return;
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(flush);
    // A hidden window gets no frames; the timer keeps the reply moving there.
    timer = setTimeout(flush, 100);
  };
  return { push, flush };
}

const initialState = {
  sessions: [] as Conversation[],
  folders: [] as Folder[],
  activeSessionId: null as string | null,
  isStreaming: false,
  loaded: false,
  pendingPrefill: null as string | null,
};

export const useChatStore = create<ChatState>()((set, get) => ({
  ...initialState,

  loadSessions: async () => {
    try {
      const reply = await api.get('/conversations');
      if (!Array.isArray(reply)) throw new Error('malformed conversation list');
      const loaded = (reply as Record<string, unknown>[]).map(toConversation);
      set((s) => ({ sessions: mergeList(s.sessions, loaded), loaded: true }));
    } catch (err) {
      console.error('Failed to load conversations:', err);
      set({ loaded: true });
    }
  },

  loadSessionMessages: (id) => {
    const conversation = get().sessions.find((c) => c.id === id);
    if (!conversation || conversation.messages.length > 0) return Promise.resolve();
    const running = messageLoads.get(id);
    if (running) return running;
    const load = (async () => {
      try {
        const reply = (await api.get(apiPath`/conversations/${id}`)) as { messages?: unknown } | null;
        const loaded = Array.isArray(reply?.messages) ? (reply.messages as Message[]) : [];
        set((s) => ({
          sessions: s.sessions.map((c) =>
            c.id === id ? { ...c, messages: mergeMessages(loaded, c.messages) } : c,
          ),
        }));
      } catch (err) {
        console.error('Failed to load messages:', err);
      } finally {
        messageLoads.delete(id);
      }
    })();
    messageLoads.set(id, load);
    return load;
  },

  createSession: () => {
    const now = Date.now();
    const conversation: Conversation = {
      id: generateId(),
      title: 'New Conversation',
      model: chooseModel(),
      folderId: null,
      messages: [],
      createdAt: now,
      updatedAt: now,
    };
    set((s) => ({ sessions: [conversation, ...s.sessions], activeSessionId: conversation.id }));
    return conversation.id;
  },

  setActiveSession: (id) => {
    set({ activeSessionId: id });
    if (id !== null) void get().loadSessionMessages(id);
  },

  addMessage: (sessionId, role, content) => {
    if (!get().sessions.some((c) => c.id === sessionId)) return null;
    const now = Date.now();
    const message: Message = { id: generateId(), role, content, timestamp: now };
    set((s) => ({
      sessions: s.sessions.map((c) =>
        c.id === sessionId ? { ...c, messages: [...c.messages, message], updatedAt: now } : c,
      ),
    }));
    return message.id;
  },

  appendToMessage: (sessionId, messageId, text) => {
    const now = Date.now();
    set((s) => ({
      sessions: s.sessions.map((c) =>
        c.id === sessionId
          ? {
              ...c,
              updatedAt: now,
              messages: c.messages.map((m) =>
                m.id === messageId ? { ...m, content: m.content + text } : m,
              ),
            }
          : c,
      ),
    }));
  },

  setStreaming: (flag) => set({ isStreaming: flag }),

  saveSession: async (id) => {
    const pendingLoad = messageLoads.get(id);
    if (pendingLoad) await pendingLoad;
    const c = get().sessions.find((s) => s.id === id);
    if (!c || c.messages.length === 0) return;
    try {
      await api.post('/conversations', {
        id: c.id,
        title: c.title,
        model: c.model,
        messages: c.messages,
        folderId: c.folderId ?? null,
      });
    } catch (first) {
      if (first instanceof ApiError && first.status === 401) return;
      try {
        await api.patch(apiPath`/conversations/${id}`, {
          title: c.title,
          model: c.model,
          messages: c.messages,
        });
      } catch (err) {
        console.error('Failed to save conversation:', err);
      }
    }
  },

  updateSessionTitle: (id, title) =>
    set((s) => ({ sessions: s.sessions.map((c) => (c.id === id ? { ...c, title } : c)) })),

  setSessionModel: (id, model) =>
    set((s) => ({ sessions: s.sessions.map((c) => (c.id === id ? { ...c, model } : c)) })),

  deleteSession: (id) => {
    deletedIds.add(id);
    set((s) => ({
      sessions: s.sessions.filter((c) => c.id !== id),
      activeSessionId: s.activeSessionId === id ? null : s.activeSessionId,
    }));
    api.delete(apiPath`/conversations/${id}`).catch(() => {});
  },

  setPendingPrefill: (text) => set({ pendingPrefill: text }),

  loadFolders: async () => {
    try {
      const reply = await api.get('/conversations/folders/list');
      if (!Array.isArray(reply)) throw new Error('malformed folder list');
      set((s) => ({ folders: mergeFolders(s.folders, reply as Folder[]) }));
    } catch (err) {
      console.error('Failed to load folders:', err);
    }
  },

  createFolder: async (name) => {
    try {
      const folder = (await api.post('/conversations/folders', { name })) as Folder;
      if (!folder || typeof folder !== 'object') throw new Error('malformed folder');
      createdFolderIds.add(folder.id);
      set((s) => ({ folders: [...s.folders, folder] }));
    } catch (err) {
      console.error('Failed to create folder:', err);
    }
  },

  renameFolder: async (id, name) => {
    const snapshot = get().folders;
    set({ folders: snapshot.map((f) => (f.id === id ? { ...f, name } : f)) });
    try {
      await api.patch(apiPath`/conversations/folders/${id}`, { name });
    } catch {
      set({ folders: snapshot });
    }
  },

  deleteFolder: async (id) => {
    const snapshot = get().folders;
    set((s) => ({
      folders: s.folders.filter((f) => f.id !== id),
      sessions: s.sessions.map((c) => (c.folderId === id ? { ...c, folderId: null } : c)),
    }));
    try {
      await api.delete(apiPath`/conversations/folders/${id}`);
    } catch {
      set({ folders: snapshot });
    }
  },

  moveToFolder: async (sessionId, folderId) => {
    const before = get().sessions.find((c) => c.id === sessionId);
    if (!before) return;
    const previous = before.folderId;
    const place = (value: string | null) =>
      set((s) => ({
        sessions: s.sessions.map((c) => (c.id === sessionId ? { ...c, folderId: value } : c)),
      }));
    place(folderId);
    try {
      await api.patch(apiPath`/conversations/${sessionId}`, { folderId });
    } catch {
      // Only the moved field springs back: putting back the whole list would also undo pieces of
      // a reply that streamed in meanwhile.
      place(previous);
    }
  },

  sendMessage: (text) => {
    const state = get();
    let target = state.activeSessionId;
    if (target === null || !state.sessions.some((c) => c.id === target)) target = get().createSession();
    const sessionId = target;

    get().addMessage(sessionId, 'user', text);
    const afterUser = get().sessions.find((c) => c.id === sessionId);
    if (afterUser && afterUser.messages.length <= 1) {
      get().updateSessionTitle(sessionId, titleFromMessage(text));
    }
    const placeholderId = get().addMessage(sessionId, 'assistant', '');
    get().setStreaming(true);

    const conversation = get().sessions.find((c) => c.id === sessionId)!;
    const request = buildRequest(conversation);
    const pieces = pieceBatcher((t) => get().appendToMessage(sessionId, placeholderId!, t));

    return new Promise<void>((resolve) => {
      let finished = false;
      const finish = async (errorText: string | null) => {
        if (finished) return;
        finished = true;
        pieces.flush();
        if (errorText !== null) get().appendToMessage(sessionId, placeholderId!, `\n\n**Error:** ${errorText}`);
        get().setStreaming(false);
        await get().saveSession(sessionId);
        resolve();
      };
      try {
        const running = streamChat(
          request,
          (piece: string) => {
            if (!finished) pieces.push(piece);
          },
          () => void finish(null),
          (message: string) => void finish(message),
        ) as unknown;
        if (running && typeof (running as Promise<unknown>).then === 'function') {
          (running as Promise<unknown>).then(
            () => {},
            (err: unknown) => void finish(err instanceof Error && err.message ? err.message : 'Connection lost'),
          );
        }
      } catch (err) {
        void finish(err instanceof Error && err.message ? err.message : 'Connection lost');
      }
    });
  },
}));

export function resetChatStore(): void {
  messageLoads.clear();
  deletedIds.clear();
  createdFolderIds.clear();
  useChatStore.setState({ ...initialState });
}
