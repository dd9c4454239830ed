import { useEffect, useRef, type RefObject } from 'react';

// Calls `onOutside` for every mouse-button press in the document whose target lies outside the
// region, while enabled. The press, not the completed click, counts.
export function useClickOutside(
  region: RefObject<HTMLElement | null>,
  onOutside: () => void,
  enabled = true,
): void {
  const handler = useRef(onOutside);
  handler.current = onOutside;
  useEffect(() => {
    if (!enabled) return;
    const listener = (e: MouseEvent) => {
      const el = region.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      handler.current();
    };
    document.addEventListener('mousedown', listener);
    return () => document.removeEventListener('mousedown', listener);
  }, [region, enabled]);
}
