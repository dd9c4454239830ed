import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router';
import { normalizePath } from './app/normalizePath';
import { createAppRouter } from './app/routes';
import './frame/tokens.css';

const { pathname, search, hash } = window.location;
const normalized = normalizePath(pathname);
if (normalized !== pathname) window.history.replaceState(window.history.state, '', normalized + search + hash);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={createAppRouter()} />
    </StrictMode>,
  );
}
