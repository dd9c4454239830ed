export const TICK_MS = 40;
export const COMPLETE_DELAY_MS = 300;

export function nextProgress(p: number): number {
  const step = p < 60 ? 2.5 : p < 85 ? 3.5 : 5;
  return Math.min(100, p + step);
}

export function phaseText(p: number, message: string): string {
  if (p < 25) return 'Verifying credentials...';
  if (p < 55) return 'Loading workspace...';
  if (p < 80) return message;
  return 'Almost ready...';
}
