import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { json, startRawServer, type RawReply } from '../test/rawServer';
import { LoginPage } from './LoginPage';

type Server = Awaited<ReturnType<typeof startRawServer>>;
let server: Server | null = null;

afterEach(async () => {
  await server?.close();
  server = null;
});

function renderLogin() {
  const router = createMemoryRouter(
    [
      { path: '/login', element: <LoginPage /> },
      { path: '/chat', element: <p>chat page</p> },
    ],
    { initialEntries: ['/login'] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

async function fillAndSubmit(email: string, password: string, remember = false) {
  const user = userEvent.setup();
  if (email) await user.type(screen.getByLabelText('Email'), email);
  if (password) await user.type(screen.getByLabelText('Password'), password);
  if (remember) await user.click(screen.getByRole('checkbox', { name: 'Stay logged in for 30 days' }));
  await user.click(screen.getByRole('button', { name: 'Sign In' }));
}

const ADA = { id: 1, name: 'Ada', email: 'ada@example.com', role: 'company_admin', companyName: 'Acme' };

async function serve(answer: RawReply) {
  server = await startRawServer(() => answer);
  return server;
}

describe('sign-in page', () => {
  it('shows the form with the remember box clear', () => {
    renderLogin();
    expect(screen.getByRole('heading', { name: 'Orvell' })).toBeInTheDocument();
    expect(screen.getByText('Sign in to your workspace')).toBeInTheDocument();
    expect(screen.getByLabelText('Email')).toHaveAttribute('autocomplete', 'email');
    expect(screen.getByLabelText('Password')).toHaveAttribute('autocomplete', 'current-password');
    expect(screen.getByRole('checkbox', { name: 'Stay logged in for 30 days' })).not.toBeChecked();
  });

  it.each([
    ['a password of blanks only', 'ada@example.com', '      ', 'Email and password are required'],
    ['an address with no dot after the "@"', 'ada@example', 'secret1', 'Invalid email address'],
    ['a password short after trimming', 'ada@example.com', '   abc12   ', 'Password must be at least 6 characters'],
  ])('refuses %s before any request', async (_name, email, password, message) => {
    const s = await serve(json('200 OK', { user: ADA, accessToken: 't' }));
    renderLogin();
    await fillAndSubmit(email, password);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(s.seen).toHaveLength(0);
    expect(screen.getByLabelText('Email')).toHaveValue(email);
  });

  it('shows the backend message on a refused sign-in and stays, keeping the fields', async () => {
    await serve(json('401 Unauthorized', { message: 'Invalid email or password' }));
    const router = renderLogin();
    await fillAndSubmit('ada@example.com', 'wrong-pass');
    expect(await screen.findByRole('alert')).toHaveTextContent('Invalid email or password');
    expect(router.state.location.pathname).toBe('/login');
    expect(screen.getByLabelText('Password')).toHaveValue('wrong-pass');
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
  });

  it('sends trimmed values, shows the start-up animation and then opens the chat', async () => {
    const s = await serve(json('200 OK', { user: ADA, accessToken: 'jwt' }));
    const router = renderLogin();
    await fillAndSubmit('  ada@example.com ', '  secret1  ', true);
    expect(await screen.findByTestId('preloader')).toBeInTheDocument();
    expect(JSON.parse(s.seen[0]!.body)).toEqual({ email: 'ada@example.com', password: 'secret1', rememberMe: true });
    await waitFor(() => expect(router.state.location.pathname).toBe('/chat'), { timeout: 4000 });
    expect(screen.getByText('chat page')).toBeInTheDocument();
  });
});
