import { IconMoon, IconSun } from './icons';
import styles from './ThemeToggle.module.css';
import { useUIStore } from './useUIStore';

export function ThemeToggle() {
  const theme = useUIStore((s) => s.theme);
  const toggleTheme = useUIStore((s) => s.toggleTheme);
  const label = theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode';
  return (
    <button type="button" className={styles.toggle} title={label} aria-label={label} onClick={toggleTheme}>
      {theme === 'dark' ? <IconSun size={18} /> : <IconMoon size={18} />}
    </button>
  );
}
