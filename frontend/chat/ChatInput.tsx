import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { IconSend } from '../frame/icons';
import styles from './ChatInput.module.css';

export const MAX_INPUT = 32000;
const MIN_HEIGHT = 80;
const MAX_HEIGHT = 200;

interface Props {
  onSend: (text: string) => void;
  locked: boolean;
  prefill: string | null;
  onPrefillTaken: () => void;
}

export function ChatInput({ onSend, locked, prefill, onPrefillTaken }: Props) {
  const [text, setText] = useState('');
  // The text last placed from a template; the banner shows until that text is first edited.
  const [loaded, setLoaded] = useState<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const taken = useRef(onPrefillTaken);
  taken.current = onPrefillTaken;

  const focusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (focusTimer.current !== null) clearTimeout(focusTimer.current);
  }, []);

  useEffect(() => {
    if (!prefill) return;
    setText(prefill);
    setLoaded(prefill);
    taken.current();
    // The page empties the handed-over text right after this, which must not cancel the focus.
    if (focusTimer.current !== null) clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(() => box.current?.focus(), 50);
  }, [prefill]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, el.scrollHeight))}px`;
  }, [text]);

  const trimmed = text.trim();
  const send = () => {
    if (locked || trimmed === '') return;
    onSend(trimmed);
    setText('');
    setLoaded(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    send();
  };

  return (
    <div className={styles.region}>
      {text !== '' && loaded !== null && text === loaded && (
        <div className={styles.banner} role="status">
          Template loaded - edit below and press Enter to send
        </div>
      )}
      <div className={styles.row}>
        <textarea
          ref={box}
          className={styles.box}
          aria-label="Message"
          placeholder="Type a message... (Enter to send, Shift+Enter for new line)"
          value={text}
          maxLength={MAX_INPUT}
          disabled={locked}
          rows={1}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className={styles.send}
          title="Send message"
          aria-label="Send message"
          disabled={locked || trimmed === ''}
          onClick={send}
        >
          <IconSend size={18} />
        </button>
      </div>
    </div>
  );
}
