import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { json, reply, startRawServer, type SeenRequest, type RawReply } from '../test/rawServer';
import { ActivatePage } from './ActivatePage';

type Server = Awaited<ReturnType<typeof startRawServer>>;
let server: Server | null = null;

afterEach(async () => {
  await server?.close();
  server = null;
});

const NEW_MEMBER = { id: 9, name: 'Grace', email: 'grace@example.com', role: 'member', companyName: 'Acme' };

async function serve(handler: (req: SeenRequest) => RawReply) {
  server = await startRawServer(handler);
  return server;
}

function renderActivate(search: string) {
  const router = createMemoryRouter(
    [
      { path: '/activate', element: <ActivatePage /> },
      { path: '/chat', element: <p>chat page</p> },
      { path: '/login', element: <p>login page</p> },
    ],
    { initialEntries: [`/activate${search}`] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const validInvitation = (req: SeenRequest) =>
  req.path.startsWith('/api/invitations/validate/')
    ? json('200 OK', { email: 'grace@example.com', companyName: 'Acme' })
    : json('201 Created', { user: NEW_MEMBER, accessToken: 'jwt-g' });

describe('invitation page', () => {
  it.each([
    ['an unknown token', json('404 Not Found', { message: 'Invitation not found' })],
    ['an unreadable reply', reply('200 OK', 'not json')],
  ])('shows the invalid screen for %s without ever showing the form', async (_name, answer) => {
    const s = await serve(() => answer);
    renderActivate('?invite=nope');
    expect(screen.getByText('Validating invitation...')).toBeInTheDocument();
    expect(await screen.findByText('This invitation is invalid or has expired.')).toBeInTheDocument();
    expect(screen.getByText('Please ask your admin to send a new invitation.')).toBeInTheDocument();
    expect(screen.queryByLabelText('Full Name')).not.toBeInTheDocument();
    expect(s.seen[0]!.headers.authorization).toBeUndefined();
  });

  it('validates the token as one path segment', async () => {
    const s = await serve(validInvitation);
    renderActivate(`?invite=${encodeURIComponent('a/../../members?x=1')}`);
    await screen.findByLabelText('Full Name');
    expect(s.seen[0]!.path).toBe('/api/invitations/validate/a%2F..%2F..%2Fmembers%3Fx%3D1');
  });

  it.each([
    ['', 'secret1', 'All fields are required'],
    ['Grace', '      ', 'All fields are required'],
    ['Grace', '      a', 'Password must be at least 6 characters'],
  ])('refuses name %j with password %j before any request', async (name, password, message) => {
    const s = await serve(validInvitation);
    renderActivate('?invite=inv-1');
    const user = userEvent.setup();
    const nameField = await screen.findByLabelText('Full Name');
    if (name) await user.type(nameField, name);
    await user.type(screen.getByLabelText('Password'), password);
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(s.seen).toHaveLength(1);
  });

  it('shows the invited address read-only, creates the account and opens the chat', async () => {
    const s = await serve(validInvitation);
    const router = renderActivate('?invite=inv-1');
    const user = userEvent.setup();
    const nameField = await screen.findByLabelText('Full Name');
    expect(nameField).toHaveFocus();
    expect(screen.getByLabelText('Email')).toHaveValue('grace@example.com');
    expect(screen.getByLabelText('Email')).toBeDisabled();
    await user.type(nameField, '  Grace Hopper ');
    await user.type(screen.getByLabelText('Password'), ' cobol60 ');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByText('Verifying credentials...')).toBeInTheDocument();
    expect(JSON.parse(s.seen[1]!.body)).toEqual({ token: 'inv-1', name: 'Grace Hopper', password: 'cobol60' });
    await waitFor(() => expect(router.state.location.pathname).toBe('/chat'), { timeout: 4000 });
    expect(Number(localStorage.getItem('quorbit-token-expiry')) - Date.now()).toBeGreaterThan(29 * 86_400_000);
  });

  it('keeps the typed values and shows the backend message when creation fails', async () => {
    await serve((req) =>
      req.path.startsWith('/api/invitations/validate/')
        ? json('200 OK', { email: 'grace@example.com' })
        : json('409 Conflict', { message: 'An account with this email already exists' }),
    );
    renderActivate('?invite=inv-1');
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Full Name'), 'Grace');
    await user.type(screen.getByLabelText('Password'), 'cobol60');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('An account with this email already exists');
    expect(screen.getByLabelText('Full Name')).toHaveValue('Grace');
  });
});
