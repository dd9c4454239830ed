// Fixed demo accounts the global setup hands to the backend through its ORVELL_DEMO_* variables.
export const DEMO_ADMIN = { email: 'admin@demo.orvell.test', password: 'admin-pass-e2e' } as const;
export const DEMO_MEMBER = { email: 'member@demo.orvell.test', password: 'member-pass-e2e' } as const;

export const API_ORIGIN = 'http://127.0.0.1:7001';
export const API = `${API_ORIGIN}/api`;
export const PAGES_ORIGIN = 'http://127.0.0.1:7080';
