import type { RouteObject } from 'react-router';
import { Outlet } from 'react-router';

// The signed-in part of the page set: the frame as layout route, every workspace screen inside it.
// Placeholder until the frame and the chat page land.
function Placeholder() {
  return <Outlet />;
}

export const workspaceRoute: RouteObject = {
  element: <Placeholder />,
  children: [
    { path: '/chat', element: <main>Chat</main> },
    { path: '/templates', element: <main>Templates</main> },
    { path: '/templates/new', element: <main>New template</main> },
    { path: '/templates/:id/edit', element: <main>Edit template</main> },
    { path: '/knowledge', element: <main>Knowledge</main> },
    { path: '/settings', element: <main>Settings</main> },
    { path: '/admin', element: <main>Admin</main> },
    { path: '/admin/members', element: <main>Members</main> },
    { path: '/admin/billing', element: <main>Billing</main> },
    { path: '/admin/tokens', element: <main>Tokens</main> },
    { path: '/admin/models', element: <main>Models</main> },
  ],
};
