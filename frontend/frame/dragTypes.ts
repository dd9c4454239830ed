import type { DragEvent } from 'react';

export const CHAT_DRAG_TYPE = 'text/x-orvell-chat';

export function carries(e: DragEvent, type: string): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes(type);
}
