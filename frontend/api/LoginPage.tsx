import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import styles from './AuthCard.module.css';
import { Preloader } from './Preloader';
import { useAuthStore } from './useAuthStore';

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The first failing rule's text, or null when the trimmed values may be sent.
export function signInProblem(email: string, password: string): string | null {
  if (email === '' || password === '') return 'Email and password are required';
  if (!EMAIL_SHAPE.test(email)) return 'Invalid email address';
  if (password.length < 6) return 'Password must be at least 6 characters';
  return null;
}

export function LoginPage() {
  const navigate = useNavigate();
  const login = useAuthStore((s) => s.login);
  const clearError = useAuthStore((s) => s.clearError);
  const isLoading = useAuthStore((s) => s.isLoading);
  const storeError = useAuthStore((s) => s.error);

  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [rememberMe, setRememberMe] = useState(false);
  const [formError, setFormError] = useState('');
  const [done, setDone] = useState(false);

  if (done) {
    return <Preloader message="Setting up your workspace..." onComplete={() => navigate('/chat')} />;
  }

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (isLoading) return;
    setFormError('');
    clearError();
    const trimmedEmail = email.trim();
    const trimmedPassword = password.trim();
    const problem = signInProblem(trimmedEmail, trimmedPassword);
    if (problem) {
      setFormError(problem);
      return;
    }
    if (await login(trimmedEmail, trimmedPassword, rememberMe)) setDone(true);
  }

  const shownError = formError || storeError;

  return (
    <div className={styles.backdrop}>
      <main className={styles.card}>
        <h1 className={styles.title}>Orvell</h1>
        <p className={styles.subtitle}>Sign in to your workspace</p>
        <form className={styles.form} onSubmit={onSubmit}>
          <label className={styles.label} htmlFor="login-email">
            Email
          </label>
          <input
            id="login-email"
            className={styles.input}
            type="email"
            required
            maxLength={254}
            placeholder="you@company.com"
            autoComplete="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
          <label className={styles.label} htmlFor="login-password">
            Password
          </label>
          <input
            id="login-password"
            className={styles.input}
            type="password"
            required
            maxLength={128}
            placeholder="Enter your password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <label className={styles.remember}>
            <input
              className={styles.checkboxInput}
              type="checkbox"
              checked={rememberMe}
              onChange={(e) => setRememberMe(e.target.checked)}
            />
            <span className={styles.checkbox} aria-hidden="true">
              {rememberMe && (
                <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1.75">
                  <path d="M1.5 5.2 4 7.5 8.5 2.5" strokeLinecap="round" strokeLinejoin="round" />
                </svg>
              )}
            </span>
            Stay logged in for 30 days
          </label>
          {shownError && (
            <p className={styles.error} role="alert">
              {shownError}
            </p>
          )}
          <button className={styles.submit} type="submit" disabled={isLoading}>
            {isLoading ? 'Signing in...' : 'Sign In'}
          </button>
        </form>
      </main>
    </div>
  );
}
