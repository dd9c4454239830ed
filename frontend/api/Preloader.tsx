import { useEffect, useRef, useState } from 'react';
import styles from './Preloader.module.css';
import { COMPLETE_DELAY_MS, nextProgress, phaseText, TICK_MS } from './preloaderProgress';

interface PreloaderProps {
  message?: string;
  onComplete?: () => void;
}

// Start-up animation; its progress depends on time alone. Unmounting before the end cancels
// both timers, so onComplete then never runs.
export function Preloader({ message = 'Setting up your workspace...', onComplete }: PreloaderProps) {
  const [progress, setProgress] = useState(0);
  const completeRef = useRef(onComplete);
  useEffect(() => {
    completeRef.current = onComplete;
  }, [onComplete]);

  useEffect(() => {
    let p = 0;
    let finish: ReturnType<typeof setTimeout> | undefined;
    const tick = setInterval(() => {
      p = nextProgress(p);
      setProgress(p);
      if (p >= 100) {
        clearInterval(tick);
        finish = setTimeout(() => completeRef.current?.(), COMPLETE_DELAY_MS);
      }
    }, TICK_MS);
    return () => {
      clearInterval(tick);
      if (finish !== undefined) clearTimeout(finish);
    };
  }, []);

  return (
    <div className={styles.overlay} role="status" aria-live="polite" data-testid="preloader">
      <div className={styles.column}>
        <div className={styles.logoWrap}>
          <span className={styles.pulse} aria-hidden="true" />
          <svg
            className={styles.logo}
            width="48"
            height="48"
            viewBox="0 0 48 48"
            fill="none"
            stroke="currentColor"
            strokeWidth="2.5"
            strokeLinecap="round"
            aria-hidden="true"
          >
            <rect x="4" y="4" width="40" height="40" rx="10" />
            <line x1="14" y1="16" x2="34" y2="16" />
            <line x1="14" y1="24" x2="26" y2="24" />
            <line x1="14" y1="32" x2="30" y2="32" />
          </svg>
        </div>
        <div className={styles.name}>Orvell</div>
        <div
          className={styles.track}
          role="progressbar"
          aria-label="Loading"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(progress)}
        >
          <div className={styles.fill} style={{ width: `${progress}%` }} />
        </div>
        <p className={styles.phase} data-testid="preloader-phase">
          {phaseText(progress, message)}
        </p>
        <div className={styles.dots} aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      </div>
    </div>
  );
}
