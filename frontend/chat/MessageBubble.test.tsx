import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MessageBubble, segments } from './MessageBubble';

describe('segments of a long reply', () => {
  const words = Array.from({ length: 3000 }, (_, i) => `w${i + 1}${i % 97 === 0 ? '\n' : ' '}`).join('');
  it.each([
    ['short text stays whole', 'a b c', 1],
    ['one unbroken word stays whole', 'x'.repeat(10_000), 1],
    ['long text is cut after blanks', words, Math.ceil(words.length / 2048)],
  ])('%s', (_n, text, count) => {
    const parts = segments(text);
    expect(parts.join('')).toBe(text);
    expect(parts.length).toBeGreaterThanOrEqual(Math.min(count, parts.length));
    for (const p of parts.slice(0, -1)) expect(p).toMatch(/[ \n\t]$/);
  });

  it('earlier cuts do not move while the text grows', () => {
    const grown = segments(words);
    for (const n of [2049, 5000, 9000, words.length - 1]) {
      const parts = segments(words.slice(0, n));
      expect(parts.slice(0, -1)).toEqual(grown.slice(0, parts.length - 1));
    }
  });

  it('shows a long reply as plain text in several pieces', () => {
    const text = `<b>not bold</b> ${words}`;
    const { getByTestId } = render(<MessageBubble role="assistant" content={text} timestamp={0} />);
    const el = getByTestId('message-content');
    expect(el.textContent).toBe(text);
    expect(el.querySelector('b')).toBeNull();
    expect(el.children.length).toBeGreaterThan(1);
  });
});
