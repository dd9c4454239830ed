import { describe, expect, it } from 'vitest';
import { initials, nextResetDate, pageTitle } from './frameText';

describe('page title', () => {
  it.each([
    ['/chat', 'Chat'],
    ['/templates', 'Prompt Templates'],
    ['/templates/new', 'Prompt Templates'],
    ['/templates/abc/edit', 'Prompt Templates'],
    ['/knowledge', 'Knowledge Base'],
    ['/settings', 'Settings'],
    ['/admin', 'Admin Dashboard'],
    ['/admin/members', 'Team Members'],
    ['/admin/billing', 'Billing & Payments'],
    ['/admin/tokens', 'Token Management'],
    ['/admin/models', 'AI Models'],
    ['/admin/other', 'Admin Dashboard'],
    ['/chatter', 'Chat'],
    ['/', 'Orvell'],
    ['/login', 'Orvell'],
  ])('%s -> %s', (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });
});

describe('avatar initials', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada lovelace king', 'AL'],
    ['Plato', 'P'],
    ['Ada  Lovelace', 'AL'],
    [' leading', 'L'],
    ['émile zola', 'ÉZ'],
    ['𝒜lpha Beta', '𝒜B'],
    ['', 'U'],
    [null, 'U'],
    [undefined, 'U'],
  ])('%j -> %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('next reset date', () => {
  it.each([
    [new Date(2026, 11, 15), 'Jan 1, 2027'],
    [new Date(2026, 0, 31, 23, 59), 'Feb 1, 2026'],
    [new Date(2026, 1, 1, 0, 0), 'Mar 1, 2026'],
  ])('%s -> %s', (now, text) => {
    expect(nextResetDate(now)).toBe(text);
  });
});
