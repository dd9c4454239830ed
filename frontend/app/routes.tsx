import { useEffect } from 'react';
import { createBrowserRouter, Outlet, useNavigate, type RouteObject } from 'react-router';
import { ActivatePage } from '../api/ActivatePage';
import { LoginPage } from '../api/LoginPage';
import { ThemeProvider } from '../frame/ThemeProvider';
import { workspaceRoute } from '../frame/workspaceRoute';

function Root() {
  return (
    <ThemeProvider>
      <Outlet />
    </ThemeProvider>
  );
}

// Replaces the current history entry with `to`. The new screen commits in the same task, so a
// start at "/" paints the sign-in page in its first frame instead of an empty one first.
function ReplaceWith({ to }: { to: string }) {
  const navigate = useNavigate();
  useEffect(() => {
    void navigate(to, { replace: true, flushSync: true });
  }, [navigate, to]);
  return null;
}

export const routes: RouteObject[] = [
  {
    element: <Root />,
    children: [
      { path: '/', element: <ReplaceWith to="/login" /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/activate', element: <ActivatePage /> },
      workspaceRoute,
      { path: '*', element: <ReplaceWith to="/login" /> },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(routes);
}
