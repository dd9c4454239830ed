import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { RouterProvider, type DataRouter } from 'react-router';

// Router updates asked for with `flushSync` commit before the call returns.
export function flushRouterUpdate(update: () => unknown): undefined {
  flushSync(update);
}

// Renders the app into `element` before returning. Together with the redirects that also commit
// synchronously, the first frame the webview paints already shows the landing screen.
export function mountApp(element: HTMLElement, router: DataRouter): Root {
  const root = createRoot(element);
  flushSync(() => {
    root.render(
      <StrictMode>
        <RouterProvider router={router} flushSync={flushRouterUpdate} />
      </StrictMode>,
    );
  });
  return root;
}
