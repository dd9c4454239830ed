import { useEffect, type ReactNode } from 'react';
import { THEME_KEY, useUIStore } from './useUIStore';

function systemTheme(): 'light' | 'dark' {
  const query = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: light)') : null;
  return query?.matches ? 'light' : 'dark';
}

// Applies the stored theme, or on a first start the system's preference, once per page load.
export function ThemeProvider({ children }: { children: ReactNode }) {
  const setTheme = useUIStore((s) => s.setTheme);
  useEffect(() => {
    const stored = localStorage.getItem(THEME_KEY);
    setTheme(stored ? stored : systemTheme());
  }, [setTheme]);
  return <>{children}</>;
}
