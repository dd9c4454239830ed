import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react';
import { carries } from '../frame/dragTypes';
import { IconChat } from '../frame/icons';
import { TEMPLATE_DRAG_TYPE, useTemplateStore } from '../templates/useTemplateStore';
import { ChatInput } from './ChatInput';
import styles from './ChatWindow.module.css';
import { MessageBubble } from './MessageBubble';
import { useChatStore } from './useChatStore';

export function ChatWindow() {
  const active = useChatStore((s) => s.sessions.find((c) => c.id === s.activeSessionId));
  const isStreaming = useChatStore((s) => s.isStreaming);
  const pendingPrefill = useChatStore((s) => s.pendingPrefill);
  const [handover, setHandover] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const region = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!pendingPrefill) return;
    setHandover(pendingPrefill);
    useChatStore.getState().setPendingPrefill(null);
  }, [pendingPrefill]);

  const onPrefillTaken = useCallback(() => {
    setTimeout(() => setHandover(null), 0);
  }, []);

  const send = useCallback((text: string) => {
    void useChatStore.getState().sendMessage(text);
  }, []);

  const messages = active?.messages;
  const count = messages?.length ?? 0;
  const lastLength = count > 0 ? (messages![count - 1]!.content?.length ?? 0) : 0;
  useEffect(() => {
    const el = region.current;
    if (!el || typeof el.scrollTo !== 'function') return;
    el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [active?.id, count, lastLength]);

  const dropHandlers = {
    onDragOver(e: DragEvent) {
      if (!carries(e, TEMPLATE_DRAG_TYPE)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
      setDropping(true);
    },
    onDragLeave() {
      setDropping(false);
    },
    onDrop(e: DragEvent) {
      setDropping(false);
      if (!carries(e, TEMPLATE_DRAG_TYPE)) return;
      e.preventDefault();
      const id = e.dataTransfer.getData(TEMPLATE_DRAG_TYPE);
      if (!id) return;
      const template = useTemplateStore.getState().getTemplate(id);
      if (template) setHandover(template.systemPrompt);
    },
  };

  const input = (
    <ChatInput
      key={active ? 'conversation' : 'none'}
      onSend={send}
      locked={isStreaming}
      prefill={handover}
      onPrefillTaken={onPrefillTaken}
    />
  );

  return (
    <div
      className={`${styles.column} ${dropping ? styles.dropping : ''}`}
      data-testid="chat-column"
      {...dropHandlers}
    >
      {active ? (
        <div className={styles.messages} ref={region} role="log" aria-label="Messages">
          {active.messages.map((m) => (
            <MessageBubble key={m.id} role={m.role} content={m.content} timestamp={m.timestamp} />
          ))}
          {active.messages.length === 0 && !dropping && (
            <p className={styles.hint}>Send a message to start this conversation</p>
          )}
          {dropping && <p className={styles.dropLine}>Drop here to load prompt into input</p>}
        </div>
      ) : (
        <div className={styles.empty}>
          <IconChat size={48} className={styles.emptyIcon} />
          {dropping ? (
            <>
              <h2 className={styles.emptyTitle}>Drop to Load Prompt</h2>
              <p className={styles.emptyText}>Release to load the template into the input for editing</p>
            </>
          ) : (
            <>
              <h2 className={styles.emptyTitle}>Start a New Conversation</h2>
              <p className={styles.emptyText}>
                Choose an AI model and begin chatting. Drag a prompt from the sidebar to pre-fill.
              </p>
              <button
                type="button"
                className={styles.newChat}
                onClick={() => useChatStore.getState().createSession()}
              >
                New Chat
              </button>
            </>
          )}
        </div>
      )}
      {input}
    </div>
  );
}
