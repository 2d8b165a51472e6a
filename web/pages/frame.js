// The frame around every screen: the top bar (product, language menu, user menu), the menu of screens by group,
// the screen area and the status line from "shell_status" (refreshed on live items and every few seconds).
import { el, clear } from '../lib/dom.js';
import { t, language, choose } from '../lib/i18n.js';
import { get } from '../lib/api.js';
import { feed } from '../lib/feed.js';
import { stopButton } from '../lib/estop.js';

const STATUS_EVERY_MS = 5000;
// The feed's topics whose items can change a count of the status line (sources, targets, connectors, copies today,
// errors); a log line, an account figure or a mapping change cannot, and the timer catches anything else.
const STATUS_TOPICS = ['sources', 'targets', 'routing', 'orders', 'executions', 'status'];

function flagImage(svgText, name) {
  return el('img', { class: 'flag', attrs: { src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svgText || ''), alt: name || '', width: 24, height: 16 } });
}

// The language menu: filled from "shell_info" once it answers.
function languageMenu(languageChanged) {
  const summary = el('summary', { class: 'btn btn-flat', attrs: { title: t('Language') } }, t('Language'));
  const list = el('div', { class: 'popup' });
  const box = el('details', { class: 'menu-pop lang-menu' }, summary, list);
  get('shell_info').then((info) => {
    const now = language();
    const rows = Array.isArray(info.languages) ? info.languages : [];
    const mine = rows.find((r) => r.code === now);
    if (mine) clear(summary).append(flagImage(mine.flag, mine.name), el('span', { text: mine.name }));
    for (const row of rows) {
      const b = el('button', { class: ['menu-item', row.code === now ? 'on' : ''], attrs: { type: 'button', 'data-lang': row.code } },
        flagImage(row.flag, ''), el('span', { text: row.name }));
      b.addEventListener('click', async () => {
        box.open = false;
        await choose(row.code);
        languageChanged();
      });
      list.appendChild(b);
    }
  }).catch(() => {});
  return box;
}

function userMenu(session, signOut) {
  const out = el('button', { class: 'menu-item', attrs: { type: 'button', id: 'sign-out' }, text: t('Sign out'), on: { click: signOut } });
  return el('details', { class: 'menu-pop user-menu' },
    el('summary', { class: 'btn btn-flat' },
      el('span', { class: 'user-name', text: session.user }),
      el('span', { class: 'role role-' + session.role, text: session.role === 'operator' ? t('operator') : t('viewer') })),
    el('div', { class: 'popup' },
      el('a', { class: 'menu-item', attrs: { href: '#/my_password' }, text: t('My password') }),
      out));
}

export function buildFrame(root, { screens, session, operator, signOut, languageChanged }) {
  const links = new Map();
  const nav = el('nav', { class: 'menu', attrs: { 'aria-label': t('Menu') } });
  const groups = new Map();
  for (const s of screens) {
    let g = groups.get(s.group);
    if (!g) {
      g = el('ul', { class: 'menu-list' });
      groups.set(s.group, g);
      nav.appendChild(el('div', { class: 'menu-group' }, el('h3', { class: 'menu-head', text: s.group ? t(s.group) : '' }), g));
    }
    const a = el('a', { class: 'menu-link', attrs: { href: '#/' + s.id, 'data-screen': s.id }, text: t(s.menu) });
    links.set(s.id, a);
    g.appendChild(el('li', null, a));
  }
  const actions = el('div', { class: 'top-actions' }, operator ? stopButton() : null);
  const top = el('header', { class: 'top' },
    el('a', { class: 'brand', attrs: { href: '#/' }, text: 'Vantolux' }),
    el('div', { class: 'top-fill' }),
    actions,
    languageMenu(languageChanged),
    userMenu(session, signOut));
  const screen = el('main', { class: 'screen-host', attrs: { id: 'screen' } });
  const items = el('div', { class: 'status-items' });
  const live = el('span', { class: 'feed-state', attrs: { id: 'feed-state' } });
  const showLive = (up) => {
    live.className = 'feed-state ' + (up ? 'on' : 'off');
    live.textContent = up ? t('live') : t('offline');
  };
  showLive(feed.connected());
  const status = el('footer', { class: 'status', attrs: { id: 'status-line' } }, items, live);
  root.append(el('div', { class: 'frame' + (operator ? ' is-operator' : ' is-viewer') }, top, el('div', { class: 'middle' }, nav, screen), status));

  // Close an open pop-up menu on a click elsewhere.
  const closeMenus = (e) => {
    for (const d of root.querySelectorAll('details.menu-pop[open]')) if (!d.contains(e.target)) d.open = false;
  };
  document.addEventListener('click', closeMenus);

  let stopped = false;
  async function refreshStatus() {
    if (stopped) return;
    try {
      const s = await get('shell_status');
      if (stopped) return;
      clear(items);
      for (const it of s.items || [])
        items.appendChild(el('span', { class: 'status-item state-' + it.state, attrs: { 'data-id': it.id }, text: it.text }));
    } catch { /* a 401 is handled by the application; anything else: the next round */ }
  }
  const timer = setInterval(refreshStatus, STATUS_EVERY_MS);
  const offFeed = feed.subscribeCalm(STATUS_TOPICS, 400, refreshStatus);
  const offState = feed.onState(showLive);
  refreshStatus();

  return {
    screen,
    select(id) {
      for (const [k, a] of links) a.classList.toggle('active', k === id);
      document.title = (links.get(id) ? links.get(id).textContent + ' - ' : '') + 'Vantolux';
    },
    refreshStatus,
    destroy() {
      stopped = true;
      clearInterval(timer);
      offFeed();
      offState();
      document.removeEventListener('click', closeMenus);
    },
  };
}

