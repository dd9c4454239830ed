const TITLE_LIMIT = 40;

// Counted in code points so that a character outside the BMP is never cut in half.
export function titleFromMessage(text: string): string {
  const chars = Array.from(text);
  if (chars.length <= TITLE_LIMIT) return text;
  return chars.slice(0, TITLE_LIMIT).join('') + '...';
}
