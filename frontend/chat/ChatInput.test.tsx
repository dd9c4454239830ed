import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ChatInput, MAX_INPUT } from './ChatInput';

function setup(props: Partial<Parameters<typeof ChatInput>[0]> = {}) {
  const onSend = vi.fn();
  const onPrefillTaken = vi.fn();
  const view = render(<ChatInput onSend={onSend} locked={false} prefill={null} onPrefillTaken={onPrefillTaken} {...props} />);
  const box = screen.getByRole('textbox', { name: 'Message' });
  const button = screen.getByRole('button', { name: 'Send message' });
  return { onSend, onPrefillTaken, box, button, ...view };
}

describe('ChatInput', () => {
  it.each([
    ['empty', '', null],
    ['blank', '   ', null],
    ['padded', '  hello  ', 'hello'],
  ])('Enter with %s text sends %j', async (_n, text, sent) => {
    const { onSend, box, button } = setup();
    if (text) await userEvent.type(box, text);
    expect(button).toHaveProperty('disabled', sent === null);
    await userEvent.type(box, '{Enter}');
    if (sent === null) expect(onSend).not.toHaveBeenCalled();
    else expect(onSend).toHaveBeenCalledWith(sent);
    if (sent !== null) expect(box).toHaveValue('');
  });

  it('Shift+Enter adds a line; the send button sends like Enter', async () => {
    const { onSend, box, button } = setup();
    await userEvent.type(box, 'one{Shift>}{Enter}{/Shift}two');
    expect(box).toHaveValue('one\ntwo');
    expect(onSend).not.toHaveBeenCalled();
    await userEvent.click(button);
    expect(onSend).toHaveBeenCalledWith('one\ntwo');
  });

  it('Enter that ends an input-method composition does not send', async () => {
    const { onSend, box } = setup();
    await userEvent.type(box, 'かな');
    fireEvent.keyDown(box, { key: 'Enter', isComposing: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('かな');
  });

  it('locked: box and button disabled, Enter sends nothing', async () => {
    const { onSend, box, button, rerender, onPrefillTaken } = setup();
    await userEvent.type(box, 'draft');
    rerender(<ChatInput onSend={onSend} locked prefill={null} onPrefillTaken={onPrefillTaken} />);
    expect(box).toBeDisabled();
    expect(button).toBeDisabled();
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    expect(box).toHaveValue('draft');
  });

  it('a prefill replaces the text whole, even beyond the typing limit, is reported taken and focused', async () => {
    vi.useFakeTimers();
    try {
      const long = 'x'.repeat(MAX_INPUT + 10);
      const { box, onPrefillTaken, onSend, rerender } = setup({ prefill: long });
      expect(box).toHaveValue(long);
      expect(onPrefillTaken).toHaveBeenCalledTimes(1);
      // the page empties its handed-over text at once; the text and the coming focus stay
      rerender(<ChatInput onSend={onSend} locked={false} prefill={null} onPrefillTaken={onPrefillTaken} />);
      expect(box).toHaveValue(long);
      expect(screen.getByRole('status')).toHaveTextContent('Template loaded - edit below and press Enter to send');
      expect(box).not.toHaveFocus();
      vi.advanceTimersByTime(50);
      expect(box).toHaveFocus();
      expect(box).toHaveAttribute('maxLength', String(MAX_INPUT));
    } finally {
      vi.useRealTimers();
    }
  });

  it('the banner goes once the loaded text is edited', async () => {
    const { box } = setup({ prefill: 'Prompt' });
    expect(screen.getByRole('status')).toBeInTheDocument();
    await userEvent.type(box, '!');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the box between 80 and 200 px', async () => {
    const { box } = setup();
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 20 });
    await userEvent.type(box, 'a');
    expect(box.style.height).toBe('80px');
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 900 });
    await userEvent.type(box, 'b');
    expect(box.style.height).toBe('200px');
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 120 });
    await userEvent.type(box, 'c');
    expect(box.style.height).toBe('120px');
  });
});
