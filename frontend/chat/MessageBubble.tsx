import { memo } from 'react';
import { IconBot, IconUser } from '../frame/icons';
import styles from './MessageBubble.module.css';

export function formatTime(timestamp: number | string): string {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

const SEGMENT = 2048;

// Splits the text into pieces that end at the first blank after every SEGMENT characters. The
// cuts depend only on the text before them, so while a reply grows only its last piece changes,
// and the browser re-lays out that piece instead of the whole reply on every frame.
export function segments(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  while (text.length - start > SEGMENT) {
    const from = start + SEGMENT;
    let cut = -1;
    for (let i = from; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 32 || c === 10 || c === 9) {
        cut = i + 1;
        break;
      }
    }
    if (cut === -1) break;
    out.push(text.slice(start, cut));
    start = cut;
  }
  out.push(text.slice(start));
  return out;
}

const Segment = memo(function Segment({ text }: { text: string }) {
  return <span>{text}</span>;
});

interface Props {
  role: string;
  content: string;
  timestamp: number | string;
}

// Content is plain text: React writes it as a text node, and pre-wrap turns its line breaks into
// new lines, so nothing in a message is ever read as markup.
export const MessageBubble = memo(function MessageBubble({ role, content, timestamp }: Props) {
  const kind = role === 'user' ? styles.user : role === 'system' ? styles.system : styles.assistant;
  return (
    <div className={`${styles.row} ${kind}`} data-role={role}>
      <div className={styles.avatar} aria-hidden="true">
        {role === 'user' ? <IconUser size={16} /> : <IconBot size={16} />}
      </div>
      <div className={styles.bubble}>
        <div className={styles.content} data-testid="message-content">
          {content.length > SEGMENT ? segments(content).map((part, i) => <Segment key={i} text={part} />) : content}
        </div>
        <div className={styles.time}>{formatTime(timestamp)}</div>
      </div>
    </div>
  );
});
