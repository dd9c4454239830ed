import { createBrowserRouter, Navigate, Outlet, type RouteObject } from 'react-router';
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

export const routes: RouteObject[] = [
  {
    element: <Root />,
    children: [
      { path: '/', element: <Navigate to="/login" replace /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/activate', element: <ActivatePage /> },
      workspaceRoute,
      { path: '*', element: <Navigate to="/login" replace /> },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(routes);
}
