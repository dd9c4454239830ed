import { act, render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { flushRouterUpdate, mountApp } from './mount';
import { normalizePath } from './normalizePath';
import { discoverWorkspace, routes } from './routes';
import { invoke, NO_SHELL } from './shell';

describe('normalizePath', () => {
  it.each([
    ['/', '/'],
    ['/index.html', '/'],
    ['/chat', '/chat'],
    ['/chat/', '/chat'],
    ['/chat.html', '/chat'],
    ['/templates/new.html', '/templates/new'],
    ['/admin/members/', '/admin/members'],
    ['/admin/index.html', '/admin'],
    ['//', '/'],
  ])('%s → %s', (input, expected) => {
    expect(normalizePath(input)).toBe(expected);
  });
});

describe('routes', () => {
  const appRouter = (path: string) =>
    createMemoryRouter(routes, { initialEntries: [path], patchRoutesOnNavigation: discoverWorkspace });

  it.each(['/', '/no/such/page', '/404'])('%s replaces itself with /login', async (path) => {
    const router = appRouter(path);
    render(<RouterProvider router={router} flushSync={flushRouterUpdate} />);
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeInTheDocument();
    expect(router.state.location.pathname).toBe('/login');
    expect(router.state.historyAction).toBe('REPLACE');
  });

  // The webview paints its first frame once the page's script task ends; only microtasks run
  // before it. The redirected sign-in page must already be in the document by then.
  it('/ shows the sign-in page before any other task runs', async () => {
    const router = appRouter('/');
    const element = document.createElement('div');
    document.body.append(element);
    const root = mountApp(element, router);
    for (let i = 0; i < 50; i++) await Promise.resolve();
    expect(element.querySelector('button[type="submit"]')?.textContent).toBe('Sign In');
    expect(router.state.location.pathname).toBe('/login');
    expect(router.state.historyAction).toBe('REPLACE');
    act(() => root.unmount());
    element.remove();
  });

  it.each(['abc', 'seed-1', '3f2a0c1e-9b7d-4c2e-8f00-1234567890ab', 'with%20space'])(
    '/templates/%s/edit reaches the editor route',
    async (id) => {
      const router = appRouter(`/templates/${id}/edit`);
      await waitFor(() => expect(router.state.initialized).toBe(true));
      expect(router.state.matches.at(-1)?.route.path).toBe('/templates/:id/edit');
      expect(router.state.location.pathname).toBe(`/templates/${id}/edit`);
    },
  );

  it.each(['/chat', '/admin/members'])('%s, out of the first script, reaches its workspace route', async (path) => {
    const router = appRouter(path);
    await waitFor(() => expect(router.state.initialized).toBe(true));
    expect(router.state.matches.at(-1)?.route.path).toBe(path);
  });

  it('/activate without an invitation shows the invalid screen', async () => {
    const router = appRouter('/activate');
    render(<RouterProvider router={router} flushSync={flushRouterUpdate} />);
    expect(await screen.findByText('This invitation is invalid or has expired.')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('link', { name: 'Back to login' })).toHaveAttribute('href', '/login'));
  });
});

describe('shell glue', () => {
  it('rejects with an Error, without throwing, when no shell is present', async () => {
    let call: Promise<unknown> | undefined;
    expect(() => {
      call = invoke('plugin:app|version');
    }).not.toThrow();
    await expect(call).rejects.toThrow(NO_SHELL);
  });

  it('passes command and arguments to the bridge and turns its refusals into Errors', async () => {
    const bridge = vi.fn((cmd: string) =>
      cmd === 'plugin:app|version' ? Promise.resolve('0.1.3') : Promise.reject('Not allowed to open url'),
    );
    window.__ORVELL__ = { invoke: bridge };
    try {
      await expect(invoke('plugin:app|version')).resolves.toBe('0.1.3');
      await expect(invoke('plugin:opener|open_url', { url: 'file:///etc' })).rejects.toThrow('Not allowed to open url');
      expect(bridge.mock.calls).toEqual([
        ['plugin:app|version', {}],
        ['plugin:opener|open_url', { url: 'file:///etc' }],
      ]);
      window.__ORVELL__ = {
        invoke: () => {
          throw new Error('bridge broke');
        },
      };
      await expect(invoke('plugin:app|version')).rejects.toThrow('bridge broke');
    } finally {
      delete window.__ORVELL__;
    }
  });
});
