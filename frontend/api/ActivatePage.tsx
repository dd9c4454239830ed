import { useEffect, useState, type FormEvent } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import styles from './AuthCard.module.css';
import { API_BASE, apiPath } from './client';
import { Preloader } from './Preloader';
import { useAuthStore } from './useAuthStore';

type InvitationState = 'pending' | 'valid' | 'invalid';

// Any failure (status, network, unreadable body) makes the invitation invalid.
async function validateInvitation(token: string): Promise<string | null> {
  try {
    const res = await fetch(API_BASE + apiPath`/invitations/validate/${token}`, { credentials: 'omit' });
    if (!res.ok) return null;
    const body: unknown = JSON.parse(await res.text());
    if (body === null || typeof body !== 'object') return null;
    const email = (body as { email?: unknown }).email;
    return typeof email === 'string' ? email : '';
  } catch {
    return null;
  }
}

function IconArrowLeft() {
  return (
    <svg
      width="16"
      height="16"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.75}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M19 12H5M12 19l-7-7 7-7" />
    </svg>
  );
}

export function ActivatePage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const token = params.get('invite');

  const acceptInvite = useAuthStore((s) => s.acceptInvite);
  const clearError = useAuthStore((s) => s.clearError);
  const isLoading = useAuthStore((s) => s.isLoading);
  const storeError = useAuthStore((s) => s.error);

  const [validation, setValidation] = useState<{ token: string | null; state: InvitationState; email: string }>({
    token: null,
    state: 'pending',
    email: '',
  });
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [formError, setFormError] = useState('');
  const [done, setDone] = useState(false);

  useEffect(() => {
    if (!token) return;
    let current = true;
    validateInvitation(token).then((email) => {
      if (!current) return;
      setValidation(email === null ? { token, state: 'invalid', email: '' } : { token, state: 'valid', email });
    });
    return () => {
      current = false;
    };
  }, [token]);

  // Without a token there is nothing to validate; a result for an older token does not count.
  const state: InvitationState = !token ? 'invalid' : validation.token === token ? validation.state : 'pending';

  if (done) {
    return <Preloader message="Setting up your account..." onComplete={() => navigate('/chat')} />;
  }

  if (state === 'pending') {
    return (
      <div className={styles.backdrop}>
        <p className={styles.centerLine}>Validating invitation...</p>
      </div>
    );
  }

  if (state === 'invalid') {
    return (
      <div className={styles.backdrop}>
        <main className={styles.card}>
          <h1 className={styles.title}>Orvell</h1>
          <p className={styles.notice}>This invitation is invalid or has expired.</p>
          <p className={styles.notice}>Please ask your admin to send a new invitation.</p>
          <Link className={styles.noticeLink} to="/login">
            Back to login
          </Link>
        </main>
      </div>
    );
  }

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (isLoading || !token) return;
    setFormError('');
    clearError();
    const trimmedName = name.trim();
    const trimmedPassword = password.trim();
    if (trimmedName === '' || trimmedPassword === '') {
      setFormError('All fields are required');
      return;
    }
    if (trimmedPassword.length < 6) {
      setFormError('Password must be at least 6 characters');
      return;
    }
    if (await acceptInvite(token, trimmedName, trimmedPassword)) setDone(true);
  }

  const shownError = formError || storeError;

  return (
    <div className={styles.backdrop}>
      <Link className={styles.backLink} to="/login">
        <IconArrowLeft />
        Back to login
      </Link>
      <main className={styles.card}>
        <h1 className={styles.title}>Orvell</h1>
        <p className={styles.subtitle}>You've been invited! Set up your account to get started.</p>
        <form className={styles.form} onSubmit={onSubmit} noValidate>
          <label className={styles.label} htmlFor="activate-name">
            Full Name
          </label>
          <input
            id="activate-name"
            className={styles.input}
            type="text"
            maxLength={100}
            placeholder="Your full name"
            autoComplete="name"
            autoFocus
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <label className={styles.label} htmlFor="activate-email">
            Email
          </label>
          <input
            id="activate-email"
            className={styles.input}
            type="email"
            maxLength={254}
            placeholder="you@company.com"
            disabled
            value={validation.email}
            readOnly
          />
          <label className={styles.label} htmlFor="activate-password">
            Password
          </label>
          <input
            id="activate-password"
            className={styles.input}
            type="password"
            maxLength={128}
            placeholder="Create a password (min 6 characters)"
            autoComplete="new-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {shownError && (
            <p className={styles.error} role="alert">
              {shownError}
            </p>
          )}
          <button className={styles.submit} type="submit" disabled={isLoading}>
            {isLoading ? 'Setting up...' : 'Create Account'}
          </button>
        </form>
      </main>
    </div>
  );
}

