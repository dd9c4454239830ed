import { useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAuthStore } from '../api/useAuthStore';
import { pageTitle, initials } from './frameText';
import { IconLogout, IconMenu, IconMoreVertical, IconSettings } from './icons';
import { ThemeToggle } from './ThemeToggle';
import styles from './TopBar.module.css';
import { UpdateChecker } from './UpdateChecker';
import { useClickOutside } from './useClickOutside';
import { useUIStore } from './useUIStore';

export function formatCredits(n: number): string {
  return n.toLocaleString();
}

export function TopBar({ balance }: { balance: number | null }) {
  const { pathname } = useLocation();
  const collapsed = useUIStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUIStore((s) => s.toggleSidebar);
  return (
    <header className={styles.topbar}>
      <div className={styles.group}>
        <button
          type="button"
          className={styles.sidebarButton}
          title={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
          aria-label="Toggle sidebar"
          onClick={toggleSidebar}
        >
          <IconMenu size={18} />
        </button>
        <h1 className={styles.title}>{pageTitle(pathname)}</h1>
      </div>
      <div className={styles.group}>
        <UpdateChecker />
        <ThemeToggle />
        <UserSection balance={balance} />
      </div>
    </header>
  );
}

function UserSection({ balance }: { balance: number | null }) {
  const user = useAuthStore((s) => s.user);
  const logout = useAuthStore((s) => s.logout);
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const region = useRef<HTMLDivElement>(null);
  useClickOutside(region, () => setOpen(false), open);
  const name = user?.name || '';

  return (
    <div className={styles.user} ref={region}>
      <span className={styles.avatar} title={name || 'User'} aria-hidden="true">
        {initials(name)}
      </span>
      {user && <span className={styles.userName}>{name}</span>}
      <button
        type="button"
        className={styles.moreButton}
        title="More options"
        aria-label="User menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <IconMoreVertical size={16} />
      </button>
      {open && (
        <div className={styles.menu} role="menu" aria-label="User menu">
          {user && (
            <div className={styles.info}>
              <div className={styles.infoName}>{name}</div>
              <div className={styles.infoEmail}>{user.email}</div>
              <span className={styles.role}>{user.role === 'company_admin' ? 'Admin' : 'Member'}</span>
              <div className={styles.company}>{user.companyName}</div>
              {balance !== null && (
                <div className={styles.balanceRow}>
                  <span className={styles.balanceLabel}>Token balance</span>
                  <span className={styles.balanceValue}>{formatCredits(balance)} QB</span>
                </div>
              )}
            </div>
          )}
          {user && <div className={styles.divider} role="separator" />}
          <button
            type="button"
            role="menuitem"
            className={styles.item}
            onClick={() => {
              setOpen(false);
              navigate('/settings');
            }}
          >
            <IconSettings size={14} /> Settings
          </button>
          <div className={styles.divider} role="separator" />
          <button
            type="button"
            role="menuitem"
            className={`${styles.item} ${styles.logout}`}
            onClick={() => {
              setOpen(false);
              logout();
              navigate('/login');
            }}
          >
            <IconLogout size={14} /> Log out
          </button>
        </div>
      )}
    </div>
  );
}
