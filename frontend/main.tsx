import { mountApp } from './app/mount';
import { normalizePath } from './app/normalizePath';
import { createAppRouter } from './app/routes';
import './frame/tokens.css';

const { pathname, search, hash } = window.location;
const normalized = normalizePath(pathname);
if (normalized !== pathname) window.history.replaceState(window.history.state, '', normalized + search + hash);

const root = document.getElementById('root');
if (root) mountApp(root, createAppRouter());
