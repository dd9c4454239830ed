import { render } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { useAuthStore, type User } from '../api/useAuthStore';
import { workspaceRoute } from './workspaceRoute';

export const demoUser: User = {
  id: 'u1',
  name: 'Ada Lovelace',
  email: 'ada@example.test',
  role: 'company_admin',
  companyName: 'Analytical Engines',
};

export function signIn(user: User | null = demoUser, token: string | null = 'tok') {
  useAuthStore.setState({ user, token, isAuthenticated: Boolean(user && token) });
}

// Renders the workspace routes, with a sign-in page stand-in, at the given path.
export function renderWorkspace(path: string) {
  const router = createMemoryRouter(
    [workspaceRoute, { path: '/login', element: <p>Sign-in page</p> }],
    { initialEntries: [path] },
  );
  const view = render(<RouterProvider router={router} />);
  return { ...view, router };
}
