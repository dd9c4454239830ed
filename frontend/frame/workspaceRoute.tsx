import type { RouteObject } from 'react-router';
import { AdminDashboardPage, BillingPage, MembersPage, ModelsPage, TokensPage } from '../admin/AdminPages';
import { ChatWindow } from '../chat/ChatWindow';
import { KnowledgePage } from '../knowledge/KnowledgePage';
import { SettingsPage } from '../settings/SettingsPage';
import { TemplateEditorPage, TemplatesPage } from '../templates/TemplatesPage';
import { AppFrame } from './AppFrame';

// The signed-in part of the page set: the guarded frame as layout route, every screen inside it.
export const workspaceRoute: RouteObject = {
  element: <AppFrame />,
  children: [
    { path: '/chat', element: <ChatWindow /> },
    { path: '/templates', element: <TemplatesPage /> },
    { path: '/templates/new', element: <TemplateEditorPage /> },
    { path: '/templates/:id/edit', element: <TemplateEditorPage /> },
    { path: '/knowledge', element: <KnowledgePage /> },
    { path: '/settings', element: <SettingsPage /> },
    { path: '/admin', element: <AdminDashboardPage /> },
    { path: '/admin/members', element: <MembersPage /> },
    { path: '/admin/billing', element: <BillingPage /> },
    { path: '/admin/tokens', element: <TokensPage /> },
    { path: '/admin/models', element: <ModelsPage /> },
  ],
};
