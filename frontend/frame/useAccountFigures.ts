import { useEffect, useState } from 'react';
import { api } from '../api/client';
import { useAuthStore } from '../api/useAuthStore';
import { useChatStore } from '../chat/useChatStore';

export interface AccountFigures {
  // Company credit balance; null where the backend does not answer it for this member.
  balance: number | null;
  // The signed-in member's use of their monthly limit in per cent; null where not answered.
  usedPercent: number | null;
}

function numeric(v: unknown): number {
  if (v === null || v === undefined || v === '') return NaN;
  return Number(v);
}

async function fetchBalance(): Promise<number | null> {
  try {
    const reply = (await api.get('/tokens/balance')) as { balance?: unknown } | null;
    const n = numeric(reply?.balance);
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

async function fetchUsedPercent(userId: unknown): Promise<number | null> {
  if (userId === undefined || userId === null) return null;
  try {
    const reply = (await api.get('/members')) as unknown;
    const rows = Array.isArray(reply)
      ? reply
      : Array.isArray((reply as { members?: unknown } | null)?.members)
        ? ((reply as { members: unknown[] }).members)
        : [];
    const me = (rows as Record<string, unknown>[]).find((r) => r && String(r.id) === String(userId));
    if (!me) return null;
    const used = numeric(me.tokenUsedThisMonth);
    const limit = numeric(me.tokenLimitMonthly);
    if (!Number.isFinite(used) || !Number.isFinite(limit) || limit <= 0) return null;
    return (used / limit) * 100;
  } catch {
    return null;
  }
}

// Real figures only: asked when the frame appears and again after each reply, since a reply
// books usage. Whatever the backend refuses (a plain member's view of company figures) stays out.
export function useAccountFigures(): AccountFigures {
  const userId = useAuthStore((s) => s.user?.id);
  const token = useAuthStore((s) => s.token);
  const isStreaming = useChatStore((s) => s.isStreaming);
  const [figures, setFigures] = useState<AccountFigures>({ balance: null, usedPercent: null });

  useEffect(() => {
    if (!token || isStreaming) return;
    let current = true;
    void Promise.all([fetchBalance(), fetchUsedPercent(userId)]).then(([balance, usedPercent]) => {
      if (current) setFigures({ balance, usedPercent });
    });
    return () => {
      current = false;
    };
  }, [token, userId, isStreaming]);

  return token ? figures : { balance: null, usedPercent: null };
}
