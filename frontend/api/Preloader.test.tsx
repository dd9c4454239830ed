import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Preloader } from './Preloader';
import { nextProgress } from './preloaderProgress';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('Preloader', () => {
  it('reaches 60 after 24 ticks, 88 after 32 and 100 after 35', () => {
    const after: number[] = [];
    let p = 0;
    for (let tick = 1; tick <= 35; tick++) {
      p = nextProgress(p);
      after.push(p);
    }
    expect([after[23], after[31], after[33], after[34]]).toEqual([60, 88, 98, 100]);
  });

  it('shows the four phases in order and completes once, 300 ms after reaching 100', () => {
    const onComplete = vi.fn();
    render(<Preloader message="Setting up your account..." onComplete={onComplete} />);
    const phases: string[] = [];
    const note = () => {
      const text = screen.getByTestId('preloader-phase').textContent ?? '';
      if (phases[phases.length - 1] !== text) phases.push(text);
    };
    note();
    for (let ms = 0; ms < 1400; ms += 40) {
      act(() => vi.advanceTimersByTime(40));
      note();
    }
    expect(phases).toEqual([
      'Verifying credentials...',
      'Loading workspace...',
      'Setting up your account...',
      'Almost ready...',
    ]);
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '100');
    act(() => vi.advanceTimersByTime(299));
    expect(onComplete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(5000));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('never completes when taken down early', () => {
    const onComplete = vi.fn();
    const view = render(<Preloader onComplete={onComplete} />);
    expect(screen.getByText('Verifying credentials...')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1500));
    view.unmount();
    act(() => vi.advanceTimersByTime(5000));
    expect(onComplete).not.toHaveBeenCalled();
  });
});
