import { create } from 'zustand';

export const THEME_KEY = 'quorbit-theme';

// "dark" or "light"; any other stored name is applied as it is and draws with the dark values.
export type ThemeName = 'dark' | 'light' | (string & {});

export interface UIState {
  theme: ThemeName;
  sidebarCollapsed: boolean;
  toggleTheme: () => void;
  setTheme: (theme: ThemeName) => void;
  toggleSidebar: () => void;
}

function applyTheme(theme: string): void {
  localStorage.setItem(THEME_KEY, theme);
  document.documentElement.setAttribute('data-theme', theme);
}

export const useUIStore = create<UIState>()((set, get) => ({
  theme: 'dark',
  sidebarCollapsed: false,

  toggleTheme() {
    const next = get().theme === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    set({ theme: next });
  },

  setTheme(theme) {
    applyTheme(theme);
    set({ theme });
  },

  toggleSidebar() {
    set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed }));
  },
}));
