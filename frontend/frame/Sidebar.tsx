import { memo, useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import type { Conversation, Folder } from '../chat/types';
import { useChatStore } from '../chat/useChatStore';
import { TEMPLATE_DRAG_TYPE, useTemplateStore } from '../templates/useTemplateStore';
import { ConfirmDialog } from './ConfirmDialog';
import { CHAT_DRAG_TYPE } from './dragTypes';
import {
  IconAdmin,
  IconCheck,
  IconChevronDown,
  IconChevronRight,
  IconClose,
  IconFolder,
  IconKnowledge,
  IconMoreVertical,
  IconPlus,
  IconTemplates,
} from './icons';
import styles from './Sidebar.module.css';
import { useClickOutside } from './useClickOutside';
import { useChatDropArea } from './useDropArea';
import { useUIStore } from './useUIStore';

const NAV = [
  { label: 'Templates', path: '/templates', Icon: IconTemplates },
  { label: 'Knowledge', path: '/knowledge', Icon: IconKnowledge },
  { label: 'Admin', path: '/admin', Icon: IconAdmin },
] as const;

function newestFirst(list: Conversation[]): Conversation[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

function useGoToChat() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const current = useRef(pathname);
  current.current = pathname;
  return useCallback(() => {
    if (current.current !== '/chat') navigate('/chat');
  }, [navigate]);
}

export function Sidebar() {
  const collapsed = useUIStore((s) => s.sidebarCollapsed);
  const loaded = useChatStore((s) => s.loaded);

  useEffect(() => {
    if (loaded) return;
    const { loadSessions, loadFolders } = useChatStore.getState();
    void loadSessions();
    void loadFolders();
  }, [loaded]);

  return collapsed ? <CollapsedSidebar /> : <ExpandedSidebar />;
}

function Navigation({ iconsOnly }: { iconsOnly: boolean }) {
  const { pathname } = useLocation();
  return (
    <nav className={iconsOnly ? styles.navCollapsed : styles.nav} aria-label="Main">
      {NAV.map(({ label, path, Icon }) => {
        const active = pathname.startsWith(path);
        return (
          <Link
            key={path}
            to={path}
            className={`${iconsOnly ? styles.navIcon : styles.navEntry} ${active ? styles.navActive : ''}`}
            aria-current={active ? 'page' : undefined}
            title={iconsOnly ? label : undefined}
            aria-label={iconsOnly ? label : undefined}
          >
            <Icon size={18} />
            {!iconsOnly && <span>{label}</span>}
          </Link>
        );
      })}
    </nav>
  );
}

function CollapsedSidebar() {
  return (
    <aside className={styles.collapsed} aria-label="Sidebar">
      <div className={styles.collapsedHeader}>Orvell</div>
      <Navigation iconsOnly />
    </aside>
  );
}

function ExpandedSidebar() {
  const sessions = useChatStore((s) => s.sessions);
  const folders = useChatStore((s) => s.folders);
  const activeId = useChatStore((s) => s.activeSessionId);
  const moveToFolder = useChatStore((s) => s.moveToFolder);
  const deleteSession = useChatStore((s) => s.deleteSession);
  const goToChat = useGoToChat();
  const [pendingDelete, setPendingDelete] = useState<Conversation | null>(null);
  const list = useChatDropArea((id) => void moveToFolder(id, null), false);

  const { topLevel, byFolder } = useMemo(() => {
    const sorted = newestFirst(sessions);
    const byFolder = new Map<string, Conversation[]>();
    const topLevel: Conversation[] = [];
    for (const c of sorted) {
      if (c.folderId === null) topLevel.push(c);
      else byFolder.set(c.folderId, [...(byFolder.get(c.folderId) ?? []), c]);
    }
    return { topLevel, byFolder };
  }, [sessions]);

  const select = useCallback(
    (id: string) => {
      useChatStore.getState().setActiveSession(id);
      goToChat();
    },
    [goToChat],
  );

  return (
    <aside className={styles.expanded} aria-label="Sidebar">
      <div className={styles.header}>Orvell</div>
      <ActionRow onNewChat={() => {
        useChatStore.getState().createSession();
        goToChat();
      }} />
      <div
        className={`${styles.list} ${list.highlighted ? styles.listHighlighted : ''}`}
        data-testid="conversation-list"
        {...list.handlers}
      >
        {folders.map((f) => (
          <FolderSection
            key={f.id}
            folder={f}
            conversations={byFolder.get(f.id) ?? []}
            activeId={activeId}
            onSelect={select}
            onDelete={setPendingDelete}
          />
        ))}
        {topLevel.length === 0 && folders.length === 0 && <p className={styles.empty}>No conversations yet</p>}
        <ul className={styles.items} aria-label="Conversations">
          {topLevel.map((c) => (
            <ConversationItem
              key={c.id}
              conversation={c}
              active={c.id === activeId}
              onSelect={select}
              onDelete={setPendingDelete}
            />
          ))}
        </ul>
      </div>
      <PromptsSection />
      <Navigation iconsOnly={false} />
      <ConfirmDialog
        open={pendingDelete !== null}
        title="Delete conversation"
        message={`Are you sure you want to delete "${pendingDelete?.title ?? ''}"? This action cannot be undone.`}
        confirmLabel="Delete"
        danger
        onConfirm={() => {
          if (pendingDelete) deleteSession(pendingDelete.id);
          setPendingDelete(null);
        }}
        onCancel={() => setPendingDelete(null)}
      />
    </aside>
  );
}

function ActionRow({ onNewChat }: { onNewChat: () => void }) {
  const createFolder = useChatStore((s) => s.createFolder);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const submit = () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    void createFolder(trimmed);
    setName('');
    setOpen(false);
  };
  return (
    <>
      <div className={styles.actions}>
        <button type="button" className={styles.newChat} onClick={onNewChat}>
          <IconPlus size={16} /> New Chat
        </button>
        <button
          type="button"
          className={styles.newFolder}
          title="New Folder"
          aria-label="New Folder"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <IconFolder size={14} />
          <IconPlus size={10} />
        </button>
      </div>
      {open && (
        <div className={styles.newFolderRow}>
          <input
            autoFocus
            className={styles.textBox}
            placeholder="Folder name..."
            aria-label="Folder name"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') submit();
              else if (e.key === 'Escape') {
                setName('');
                setOpen(false);
              }
            }}
          />
          <button type="button" className={styles.iconButton} aria-label="Create folder" onClick={submit}>
            <IconCheck size={14} />
          </button>
        </div>
      )}
    </>
  );
}

interface ItemProps {
  conversation: Conversation;
  active: boolean;
  inFolder?: boolean;
  onSelect: (id: string) => void;
  onDelete: (c: Conversation) => void;
}

const ConversationItem = memo(function ConversationItem({ conversation, active, inFolder, onSelect, onDelete }: ItemProps) {
  const moveToFolder = useChatStore((s) => s.moveToFolder);
  const onDragStart = (e: DragEvent) => {
    e.dataTransfer.setData(CHAT_DRAG_TYPE, conversation.id);
    e.dataTransfer.effectAllowed = 'move';
  };
  return (
    <li className={`${styles.item} ${active ? styles.itemActive : ''}`} draggable onDragStart={onDragStart}>
      <button
        type="button"
        className={styles.itemSelect}
        data-id={conversation.id}
        aria-current={active ? 'true' : undefined}
        onClick={() => onSelect(conversation.id)}
      >
        {conversation.title}
      </button>
      {inFolder && (
        <button
          type="button"
          className={styles.itemAction}
          title="Move out of folder"
          aria-label="Move out of folder"
          onClick={() => void moveToFolder(conversation.id, null)}
        >
          <IconChevronRight size={12} />
        </button>
      )}
      <button
        type="button"
        className={styles.itemAction}
        title="Delete conversation"
        aria-label="Delete conversation"
        onClick={() => onDelete(conversation)}
      >
        <IconClose size={12} />
      </button>
    </li>
  );
});

interface FolderProps {
  folder: Folder;
  conversations: Conversation[];
  activeId: string | null;
  onSelect: (id: string) => void;
  onDelete: (c: Conversation) => void;
}

function FolderSection({ folder, conversations, activeId, onSelect, onDelete }: FolderProps) {
  const renameFolder = useChatStore((s) => s.renameFolder);
  const deleteFolder = useChatStore((s) => s.deleteFolder);
  const moveToFolder = useChatStore((s) => s.moveToFolder);
  const [open, setOpen] = useState(true);
  const [menuOpen, setMenuOpen] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const finished = useRef(false);
  const menuRegion = useRef<HTMLDivElement>(null);
  useClickOutside(menuRegion, () => setMenuOpen(false), menuOpen);
  const drop = useChatDropArea((id) => {
    void moveToFolder(id, folder.id);
    setOpen(true);
  }, true);

  const startRename = () => {
    setMenuOpen(false);
    setDraft(folder.name);
    finished.current = false;
    setRenaming(true);
  };
  const endRename = (keep: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const trimmed = draft.trim();
    if (keep && trimmed !== '' && trimmed !== folder.name) void renameFolder(folder.id, trimmed);
    setRenaming(false);
  };

  return (
    <section
      className={`${styles.folder} ${drop.highlighted ? styles.folderHighlighted : ''}`}
      aria-label={`Folder ${folder.name}`}
      data-testid="folder"
      {...drop.handlers}
    >
      <div className={styles.folderHeader}>
        {renaming ? (
          <div className={styles.folderToggle}>
            <IconChevronDown size={12} className={open ? undefined : styles.turned} />
            <IconFolder size={14} />
            <input
              autoFocus
              className={styles.renameBox}
              aria-label="Folder name"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onBlur={() => endRename(true)}
              onKeyDown={(e: KeyboardEvent) => {
                if (e.key === 'Enter') endRename(true);
                else if (e.key === 'Escape') endRename(false);
              }}
            />
            <span className={styles.count}>{conversations.length}</span>
          </div>
        ) : (
          <button
            type="button"
            className={styles.folderToggle}
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            <IconChevronDown size={12} className={open ? undefined : styles.turned} />
            <IconFolder size={14} />
            <span className={styles.folderName}>{folder.name}</span>
            <span className={styles.count}>{conversations.length}</span>
          </button>
        )}
        <div className={styles.menuRegion} ref={menuRegion}>
          <button
            type="button"
            className={styles.folderMenuButton}
            aria-label={`Folder options for ${folder.name}`}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((o) => !o)}
          >
            <IconMoreVertical size={12} />
          </button>
          {menuOpen && (
            <div className={styles.folderMenu} role="menu">
              <button type="button" role="menuitem" className={styles.menuItem} onClick={startRename}>
                Rename
              </button>
              <button
                type="button"
                role="menuitem"
                className={`${styles.menuItem} ${styles.menuDanger}`}
                onClick={() => {
                  setMenuOpen(false);
                  void deleteFolder(folder.id);
                }}
              >
                Delete
              </button>
            </div>
          )}
        </div>
      </div>
      {open && (
        <div className={styles.folderContents}>
          {conversations.length === 0 ? (
            <p className={styles.dropHint}>Drop chats here</p>
          ) : (
            <ul className={styles.items}>
              {conversations.map((c) => (
                <ConversationItem
                  key={c.id}
                  conversation={c}
                  active={c.id === activeId}
                  inFolder
                  onSelect={onSelect}
                  onDelete={onDelete}
                />
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}

function PromptsSection() {
  const templates = useTemplateStore((s) => s.templates);
  const goToChat = useGoToChat();
  const [open, setOpen] = useState(true);
  const load = (prompt: string) => {
    const chat = useChatStore.getState();
    chat.createSession();
    chat.setPendingPrefill(prompt);
    goToChat();
  };
  return (
    <section className={styles.prompts} aria-label="Prompts">
      <button type="button" className={styles.promptsToggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <IconFolder size={16} />
        <span className={styles.promptsLabel}>Prompts</span>
        <IconChevronDown size={14} className={open ? undefined : styles.turned} />
      </button>
      {open && (
        <ul className={styles.promptList}>
          {templates.length === 0 && <li className={styles.empty}>No templates yet</li>}
          {templates.map((t) => (
            <li
              key={t.id}
              className={styles.prompt}
              draggable
              tabIndex={0}
              title={`${t.title}\n${t.description}\n\nDouble-click to load in chat`}
              onDragStart={(e) => {
                e.dataTransfer.setData(TEMPLATE_DRAG_TYPE, t.id);
                e.dataTransfer.effectAllowed = 'copy';
              }}
              onDoubleClick={() => load(t.systemPrompt)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') load(t.systemPrompt);
              }}
            >
              <span className={styles.promptTitle}>{t.title}</span>
              <span className={styles.promptCategory}>{t.category}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
