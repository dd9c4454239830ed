import { PagePlaceholder } from '../frame/PagePlaceholder';

export const AdminDashboardPage = () => <PagePlaceholder heading="Admin Dashboard" />;
export const MembersPage = () => <PagePlaceholder heading="Team Members" />;
export const BillingPage = () => <PagePlaceholder heading="Billing & Payments" />;
export const TokensPage = () => <PagePlaceholder heading="Token Management" />;
export const ModelsPage = () => <PagePlaceholder heading="AI Models" />;
