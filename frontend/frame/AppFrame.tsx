import { useEffect, useState } from 'react';
import { Outlet, useNavigate } from 'react-router';
import { useAuthStore } from '../api/useAuthStore';
import { resetChatStore } from '../chat/useChatStore';
import { resetModelStore } from '../chat/useModelStore';
import styles from './AppFrame.module.css';
import { Sidebar } from './Sidebar';
import { StatusBar } from './StatusBar';
import { TopBar } from './TopBar';
import { useAccountFigures } from './useAccountFigures';

// The guarded frame around every signed-in page. It shows nothing on its first display, so that
// no page flashes before the stored sign-in has been looked at.
export function AppFrame() {
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const navigate = useNavigate();
  const [firstShown, setFirstShown] = useState(false);
  const signedIn = Boolean(user && token);

  useEffect(() => setFirstShown(true), []);

  useEffect(() => {
    if (!firstShown || signedIn) return;
    // The workspace copies belong to the member who signed out; the next one starts afresh.
    resetChatStore();
    resetModelStore();
    navigate('/login', { replace: true });
  }, [firstShown, signedIn, navigate]);

  if (!firstShown || !signedIn) return null;
  return <Frame />;
}

function Frame() {
  const figures = useAccountFigures();
  return (
    <div className={styles.frame}>
      <Sidebar />
      <div className={styles.main}>
        <TopBar balance={figures.balance} />
        <main className={styles.content}>
          <Outlet />
        </main>
        <StatusBar figures={figures} />
      </div>
    </div>
  );
}
