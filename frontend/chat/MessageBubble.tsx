import { memo } from 'react';
import { IconBot, IconUser } from '../frame/icons';
import styles from './MessageBubble.module.css';

export function formatTime(timestamp: number | string): string {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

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
          {content}
        </div>
        <div className={styles.time}>{formatTime(timestamp)}</div>
      </div>
    </div>
  );
});
