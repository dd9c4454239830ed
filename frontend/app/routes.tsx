import { useEffect } from 'react';
import {
  createBrowserRouter,
  Outlet,
  useNavigate,
  type PatchRoutesOnNavigationFunction,
  type RouteObject,
} from 'react-router';
import { ActivatePage } from '../api/ActivatePage';
import { LoginPage } from '../api/LoginPage';
import { ThemeProvider } from '../frame/ThemeProvider';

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

const ROOT_ID = 'root';

// The signed-out screens. The signed-in workspace is a script chunk of its own, added to the root
// by `discoverWorkspace` the first time a path needs it, so the sign-in page loads less.
export const routes: RouteObject[] = [
  {
    id: ROOT_ID,
    element: <Root />,
    children: [
      { path: '/', element: <ReplaceWith to="/login" /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/activate', element: <ActivatePage /> },
      { path: '*', element: <ReplaceWith to="/login" /> },
    ],
  },
];

// Called for a path without a match of its own (the catch-all matched or nothing did). Patching
// twice is harmless: the router keeps a route it already has.
export const discoverWorkspace: PatchRoutesOnNavigationFunction = async ({ patch }) => {
  const { workspaceRoute } = await import('../frame/workspaceRoute');
  patch(ROOT_ID, [workspaceRoute]);
};

export function createAppRouter() {
  return createBrowserRouter(routes, { patchRoutesOnNavigation: discoverWorkspace });
}
