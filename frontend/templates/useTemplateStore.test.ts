import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTemplateStore, todayUtc, useTemplateStore } from './useTemplateStore';

const store = () => useTemplateStore.getState();
const draft = (title: string) => ({
  title,
  description: '',
  systemPrompt: 'p',
  category: 'Support',
  tags: [],
  visibility: 'private',
  createdBy: 'Me',
  createdAt: '2020-01-01',
  updatedAt: '1999-01-01',
});

beforeEach(() => {
  resetTemplateStore();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('template store', () => {
  it('starts with the six seeds and five categories in order', () => {
    expect(store().templates.map((t) => [t.id, t.title])).toEqual([
      ['1', 'Code Review Assistant'],
      ['2', 'Meeting Summary'],
      ['3', 'Email Composer'],
      ['4', 'Data Analysis'],
      ['5', 'Bug Report Generator'],
      ['6', 'Customer Response'],
    ]);
    expect(store().categories).toEqual(['Engineering', 'Productivity', 'Communication', 'Analytics', 'Support']);
    expect(store().getTemplate('5')!.systemPrompt.split('\n')[2]).toBe('**Title:** Brief descriptive title');
  });

  it('creates newest first with a fresh id and today as updatedAt', () => {
    vi.useFakeTimers({ now: new Date('2026-12-15T00:30:00+02:00') });
    const a = store().createTemplate(draft('A'));
    const b = store().createTemplate(draft('B'));
    expect(a).not.toBe(b);
    expect(store().templates.slice(0, 3).map((t) => t.title)).toEqual(['B', 'A', 'Code Review Assistant']);
    expect(store().getTemplate(a)).toMatchObject({ createdAt: '2020-01-01', updatedAt: '2026-12-14' });
  });

  it('updates in place with a new updatedAt; an unknown id changes nothing', () => {
    vi.useFakeTimers({ now: new Date('2026-05-02T12:00:00Z') });
    store().updateTemplate('3', { title: 'Mail', updatedAt: '2000-01-01' });
    expect(store().templates[2]).toMatchObject({ id: '3', title: 'Mail', createdAt: '2026-03-08', updatedAt: '2026-05-02' });
    const before = store().templates;
    store().updateTemplate('nope', { title: 'x' });
    expect(store().templates).toBe(before);
  });

  it.each([
    ['  Marketing  ', true],
    ['MARKETING', false],
    ['engineering', false],
    ['Engineering ', false],
    ['   ', false],
  ])('addCategory(%j) -> %s, in sequence', (name, result) => {
    if (name !== '  Marketing  ') store().addCategory('Marketing');
    const before = store().categories.length;
    expect(store().addCategory(name)).toBe(name === '  Marketing  ' ? true : result);
    if (name === '  Marketing  ') expect(store().categories.at(-1)).toBe('Marketing');
    else expect(store().categories).toHaveLength(before);
  });

  it('deletes every record with the id', () => {
    store().deleteTemplate('2');
    expect(store().getTemplate('2')).toBeUndefined();
    expect(store().templates).toHaveLength(5);
  });

  it('today is the UTC date', () => {
    expect(todayUtc(new Date('2026-01-01T00:10:00+01:00'))).toBe('2025-12-31');
  });
});
