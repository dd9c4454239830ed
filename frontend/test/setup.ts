import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { useAuthStore } from '../api/useAuthStore';
import { useUIStore } from '../frame/useUIStore';

const initialAuth = useAuthStore.getState();
const initialUI = useUIStore.getState();

beforeEach(() => {
  localStorage.clear();
  document.documentElement.setAttribute('data-theme', 'dark');
  useAuthStore.setState(initialAuth, true);
  useUIStore.setState(initialUI, true);
});

afterEach(() => {
  cleanup();
});
