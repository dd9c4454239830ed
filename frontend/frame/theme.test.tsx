import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider } from './ThemeProvider';
import { ThemeToggle } from './ThemeToggle';
import { useUIStore } from './useUIStore';

// jsdom has no matchMedia; this stands in for the system's colour-scheme preference.
function preferLight(light: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: light && query === '(prefers-color-scheme: light)',
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

afterEach(() => {
  vi.unstubAllGlobals();
});

function start() {
  render(
    <ThemeProvider>
      <ThemeToggle />
    </ThemeProvider>,
  );
}

const root = () => document.documentElement.getAttribute('data-theme');

describe('start-up theme step', () => {
  it.each([
    ['nothing stored, light system', null, true, 'light'],
    ['nothing stored, dark system', null, false, 'dark'],
    ['empty stored value, light system', '', true, 'light'],
    ['stored light, dark system', 'light', false, 'light'],
    ['stored dark, light system', 'dark', true, 'dark'],
    ['stored unknown name', 'solarized', true, 'solarized'],
  ])('%s → %s', (_name, stored, light, expected) => {
    if (stored !== null) localStorage.setItem('quorbit-theme', stored);
    preferLight(light as boolean);
    start();
    expect(root()).toBe(expected);
    expect(localStorage.getItem('quorbit-theme')).toBe(expected);
    expect(useUIStore.getState().theme).toBe(expected);
  });

  it('works without any colour-scheme query', () => {
    start();
    expect(root()).toBe('dark');
  });
});

describe('ThemeToggle', () => {
  it('toggled twice returns to the first theme and leaves it stored', async () => {
    preferLight(false);
    start();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Switch to light mode' }));
    expect([root(), localStorage.getItem('quorbit-theme')]).toEqual(['light', 'light']);
    await user.click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect([root(), localStorage.getItem('quorbit-theme')]).toEqual(['dark', 'dark']);
    expect(screen.getByRole('button', { name: 'Switch to light mode' })).toHaveAttribute('title', 'Switch to light mode');
  });

  it('an unknown stored name shows "Switch to dark mode" and a press sets dark', async () => {
    localStorage.setItem('quorbit-theme', 'sepia');
    start();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect([root(), localStorage.getItem('quorbit-theme')]).toEqual(['dark', 'dark']);
  });

  it('toggleSidebar flips the collapsed flag and stores nothing', () => {
    useUIStore.getState().toggleSidebar();
    expect(useUIStore.getState().sidebarCollapsed).toBe(true);
    useUIStore.getState().toggleSidebar();
    expect(useUIStore.getState().sidebarCollapsed).toBe(false);
    expect(localStorage.length).toBe(0);
  });
});
