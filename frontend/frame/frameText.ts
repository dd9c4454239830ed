const PAGE_TITLES: ReadonlyArray<readonly [string, string]> = [
  ['/chat', 'Chat'],
  ['/templates', 'Prompt Templates'],
  ['/knowledge', 'Knowledge Base'],
  ['/admin', 'Admin Dashboard'],
  ['/admin/tokens', 'Token Management'],
  ['/admin/members', 'Team Members'],
  ['/admin/models', 'AI Models'],
  ['/admin/billing', 'Billing & Payments'],
  ['/settings', 'Settings'],
];

export function pageTitle(path: string): string {
  let best: readonly [string, string] | undefined;
  for (const entry of PAGE_TITLES) {
    if (path.startsWith(entry[0]) && (!best || entry[0].length > best[0].length)) best = entry;
  }
  return best ? best[1] : 'Orvell';
}

export function initials(name: string | null | undefined): string {
  if (!name) return 'U';
  return Array.from(
    name
      .split(' ')
      .map((piece) => Array.from(piece)[0] ?? '')
      .join('')
      .toUpperCase(),
  )
    .slice(0, 2)
    .join('');
}

export function nextResetDate(now: Date = new Date()): string {
  const next = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return next.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}
