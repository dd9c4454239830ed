import { useEffect, useRef, useState } from 'react';
import { invoke } from '../app/shell';
import { useChatStore } from '../chat/useChatStore';
import { useModelStore } from '../chat/useModelStore';
import type { AccountFigures } from './useAccountFigures';
import { nextResetDate } from './frameText';
import { IconChevronDown, IconInfo } from './icons';
import styles from './StatusBar.module.css';
import { formatCredits } from './TopBar';
import { useClickOutside } from './useClickOutside';

function versionText(answer: unknown): string | null {
  if (typeof answer === 'string' && answer !== '') return answer;
  const v = (answer as { version?: unknown } | null)?.version;
  return typeof v === 'string' && v !== '' ? v : null;
}

export function StatusBar({ figures }: { figures: AccountFigures }) {
  const [version, setVersion] = useState<string | null>(null);
  const activeId = useChatStore((s) => s.activeSessionId);
  const active = useChatStore((s) => s.sessions.find((c) => c.id === s.activeSessionId));
  const messageCount = active?.messages.length ?? 0;

  useEffect(() => {
    let current = true;
    invoke('plugin:app|version').then(
      (answer) => {
        if (current) setVersion(versionText(answer));
      },
      () => {},
    );
    if (!useModelStore.getState().loaded) void useModelStore.getState().loadModels();
    return () => {
      current = false;
    };
  }, []);

  return (
    <footer className={styles.bar}>
      <span className={styles.dot} aria-hidden="true" />
      <span>Connected</span>
      {active && (
        <>
          <span className={styles.sep}>|</span>
          <ModelPicker sessionId={activeId!} modelKey={active.model} />
          <span className={styles.sep}>|</span>
          <span>{messageCount} messages</span>
        </>
      )}
      <span className={styles.spacer} />
      <span className={styles.usage}>
        <span className={styles.info} tabIndex={0} aria-describedby="usage-reset-tip">
          <IconInfo size={12} />
          <span role="tooltip" id="usage-reset-tip" className={styles.tooltip}>
            Monthly usage resets on the 1st of each month at 00:00 UTC. Next reset: {nextResetDate()}.
          </span>
        </span>
        {figures.balance !== null && <span className={styles.balance}>{formatCredits(figures.balance)} QB</span>}
        {figures.usedPercent !== null && (
          <span className={styles.used}>({figures.usedPercent.toFixed(1)}% used this month)</span>
        )}
      </span>
      {version !== null && (
        <>
          <span className={styles.sep}>|</span>
          <span>Orvell v{version}</span>
        </>
      )}
    </footer>
  );
}

function capitalise(s: string): string {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function ModelPicker({ sessionId, modelKey }: { sessionId: string; modelKey: string }) {
  const models = useModelStore((s) => s.models);
  const setSessionModel = useChatStore((s) => s.setSessionModel);
  const [open, setOpen] = useState(false);
  const region = useRef<HTMLDivElement>(null);
  useClickOutside(region, () => setOpen(false), open);
  const current = models.find((m) => m.key === modelKey);
  const choices = models.filter((m) => m.enabled && m.category === 'Chat');

  return (
    <div className={styles.picker} ref={region}>
      <button
        type="button"
        className={styles.pickerButton}
        title="Change model"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        Model: {current ? current.name : modelKey} <IconChevronDown size={10} />
      </button>
      {open && (
        <ul className={styles.list} role="listbox" aria-label="Models">
          {choices.map((m) => (
            <li key={m.key} role="option" aria-selected={m.key === modelKey}>
              <button
                type="button"
                className={`${styles.row} ${m.key === modelKey ? styles.current : ''}`}
                onClick={() => {
                  setSessionModel(sessionId, m.key);
                  setOpen(false);
                }}
              >
                <span className={styles.rowName}>{m.name}</span>
                <span className={styles.rowProvider}>{capitalise(m.provider)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
