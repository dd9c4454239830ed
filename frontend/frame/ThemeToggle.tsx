import styles from './ThemeToggle.module.css';
import { useUIStore } from './useUIStore';

function Glyph({ size, children }: { size: number; children: React.ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.75}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

function IconSun({ size }: { size: number }) {
  const rays = [0, 45, 90, 135, 180, 225, 270, 315].map((deg) => {
    const r = (deg * Math.PI) / 180;
    const [c, s] = [Math.cos(r), Math.sin(r)];
    return <line key={deg} x1={12 + 9 * c} y1={12 + 9 * s} x2={12 + 11 * c} y2={12 + 11 * s} />;
  });
  return (
    <Glyph size={size}>
      <circle cx="12" cy="12" r="5" />
      {rays}
    </Glyph>
  );
}

function IconMoon({ size }: { size: number }) {
  return (
    <Glyph size={size}>
      <path d="M20.5 14.9A9 9 0 1 1 9.1 3.5a7 7 0 0 0 11.4 11.4z" />
    </Glyph>
  );
}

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
