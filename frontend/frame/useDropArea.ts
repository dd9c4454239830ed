import { useRef, useState, type DragEvent } from 'react';
import { CHAT_DRAG_TYPE, carries } from './dragTypes';

// A drop area for dragged conversations. The enter counter keeps the highlight steady while the
// pointer crosses the area's inner elements, which each fire their own enter and leave.
export function useChatDropArea(onDropChat: (chatId: string) => void, isolate: boolean) {
  const counter = useRef(0);
  const [highlighted, setHighlighted] = useState(false);
  const guard = (e: DragEvent) => {
    if (!carries(e, CHAT_DRAG_TYPE)) return false;
    if (isolate) e.stopPropagation();
    return true;
  };
  return {
    highlighted,
    handlers: {
      onDragEnter(e: DragEvent) {
        if (!guard(e)) return;
        e.preventDefault();
        counter.current += 1;
        setHighlighted(true);
      },
      onDragOver(e: DragEvent) {
        if (!guard(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
      },
      onDragLeave(e: DragEvent) {
        if (!guard(e)) return;
        counter.current -= 1;
        if (counter.current <= 0) {
          counter.current = 0;
          setHighlighted(false);
        }
      },
      onDrop(e: DragEvent) {
        if (!guard(e)) return;
        e.preventDefault();
        counter.current = 0;
        setHighlighted(false);
        const id = e.dataTransfer.getData(CHAT_DRAG_TYPE);
        if (id) onDropChat(id);
      },
    },
  };
}
