// The browser application: boot (status -> first-user setup / sign-in / liability exclusion), then the frame with
// its menu, status line and the router on location.hash ("#/<id>?k=v"). Screens are modules listed in screens.js;
// each gets a context (see makeContext) and may return a cleanup function.
import * as api from './lib/api.js';
import * as i18n from './lib/i18n.js';
import * as dialogs from './lib/dialog.js';
import { el, clear } from './lib/dom.js';
import { feed } from './lib/feed.js';
import { toast } from './lib/toast.js';
import screens from './screens.js';
import { setupPage } from './pages/setup.js';
import { signInPage } from './pages/signin.js';
import { exclusionPage } from './pages/exclusion.js';
import { buildFrame } from './pages/frame.js';

const root = document.getElementById('app');
const ACTIVITY_MS = 60000;

const app = {
  session: null,   // {user, role, csrf}
  frame: null,     // the frame's parts while it shows
  current: null,   // {id, cleanup, subs: Set}
  mode: '',        // 'setup' | 'signin' | 'exclusion' | 'frame'
  lastActivity: 0,
  routeSerial: 0,
};

export function parseHash(hash) {
  const text = (hash || '').replace(/^#\/?/, '');
  const q = text.indexOf('?');
  const id = decodeURIComponent(q < 0 ? text : text.slice(0, q));
  const params = {};
  if (q >= 0)
    for (const part of text.slice(q + 1).split('&')) {
      if (!part) continue;
      const eq = part.indexOf('=');
      const k = decodeURIComponent((eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, ' '));
      params[k] = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1).replace(/\+/g, ' '));
    }
  return { id, params };
}

export function makeHash(id, params) {
  const parts = [];
  for (const [k, v] of Object.entries(params || {}))
    if (v !== undefined && v !== null) parts.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(v)));
  return '#/' + encodeURIComponent(id) + (parts.length ? '?' + parts.join('&') : '');
}

function isOperator() { return !!app.session && app.session.role === 'operator'; }

function visibleScreens() { return screens.filter((s) => !s.operator || isOperator()); }

function leaveScreen() {
  const cur = app.current;
  app.current = null;
  if (!cur) return;
  for (const off of cur.subs) off();
  cur.subs.clear();
  if (typeof cur.cleanup === 'function') {
    try { cur.cleanup(); } catch (e) { console.warn('cleanup of', cur.id, e); }
  }
}

function css(name) {
  const href = '/screens/' + name;
  if (document.head.querySelector('link[data-screen-css="' + name + '"]')) return;
  document.head.appendChild(el('link', { attrs: { rel: 'stylesheet', href, 'data-screen-css': name } }));
}

function makeContext(id, params, subs) {
  return {
    api: { get: api.get, post: api.post, fileUrl: api.fileUrl, errorText: api.errorText },
    t: i18n.t,
    fill: i18n.fill,
    operator: isOperator(),
    user: app.session ? app.session.user : '',
    role: app.session ? app.session.role : '',
    params,
    id,
    go: (to, p) => { location.hash = makeHash(to, p); },
    onFeed: (topics, fn) => {
      const off = feed.subscribe(topics, fn);
      subs.add(off);
      return () => { off(); subs.delete(off); };
    },
    // load() again (errors dropped: the next item or the screen's own call shows them) when items of these topics
    // arrive, at most once per ms; ended with the screen.
    reloadOn: (topics, load, ms) => {
      const off = feed.subscribeCalm(topics, ms || 400, () => { Promise.resolve().then(load).catch(() => {}); });
      subs.add(off);
      return () => { off(); subs.delete(off); };
    },
    dialogs,
    toast,
    css,
    refreshStatus: () => app.frame && app.frame.refreshStatus(),
  };
}

async function route() {
  if (app.mode !== 'frame' || !app.frame) return;
  const serial = ++app.routeSerial;
  let { id, params } = parseHash(location.hash);
  const list = visibleScreens();
  let screen = list.find((s) => s.id === id);
  if (!screen) {
    screen = list[0];
    history.replaceState(null, '', makeHash(screen.id, {}));
    id = screen.id;
    params = {};
  }
  leaveScreen();
  app.frame.select(id);
  const host = app.frame.screen;
  clear(host);
  host.setAttribute('data-screen', id);
  host.setAttribute('aria-busy', 'true');
  const subs = new Set();
  const cur = { id, cleanup: null, subs };
  app.current = cur;
  const mount = el('div', { class: 'screen screen-' + id });
  host.appendChild(mount);
  try {
    const module = await screen.load();
    if (serial !== app.routeSerial) return;
    const result = await module.default.render(mount, makeContext(id, params, subs));
    if (serial !== app.routeSerial || app.current !== cur) {
      if (typeof result === 'function') result();
      return;
    }
    cur.cleanup = result;
  } catch (e) {
    if (serial !== app.routeSerial) return;
    if (e && e.status === 401) return;
    clear(mount).appendChild(el('p', { class: 'error', text: e && e.message ? e.message : String(e) }));
  } finally {
    if (serial === app.routeSerial) host.setAttribute('aria-busy', 'false');
  }
}

function leaveFrame() {
  leaveScreen();
  if (app.frame) app.frame.destroy();
  app.frame = null;
  feed.stop();
}

function show(mode, build) {
  leaveFrame();
  app.mode = mode;
  clear(root);
  root.setAttribute('data-mode', mode);
  build(root);
}

export function showSignIn(notice) {
  app.session = null;
  api.setCsrf('');
  show('signin', (r) => signInPage(r, { notice, signedIn: onSignedIn }));
}

async function onSignedIn(session) {
  app.session = session;
  api.setCsrf(session.csrf);
  await enter();
}

async function showExclusion() {
  show('exclusion', (r) => exclusionPage(r, {
    operator: isOperator(),
    user: app.session ? app.session.user : '',
    accepted: () => enter(),
    signOut,
  }));
}

async function signOut() {
  await api.post('logout', {}, { quiet: true });
  feed.stop();
  showSignIn();
}

function showFrame() {
  // Drawn again (another language): the old frame's timers and listeners go, the live feed stays.
  leaveScreen();
  if (app.frame) app.frame.destroy();
  app.frame = null;
  app.mode = 'frame';
  clear(root);
  root.setAttribute('data-mode', 'frame');
  app.frame = buildFrame(root, {
    screens: visibleScreens(),
    session: app.session,
    operator: isOperator(),
    signOut,
    languageChanged: async () => { showFrame(); },
    dialogs,
  });
  feed.start();
  route();
}

// After sign-in or a reload with a session: the exclusion while it is due, else the frame.
async function enter() {
  let status;
  try { status = await api.get('status', null, { quiet: true }); } catch { status = { disclaimer_due: false }; }
  if (status && status.disclaimer_due) return showExclusion();
  showFrame();
}

async function boot() {
  try { await i18n.load(); } catch { /* the English texts stay */ }
  let status;
  try {
    status = await api.get('status', null, { quiet: true });
  } catch (e) {
    clear(root).appendChild(el('p', { class: 'error', text: i18n.t('The copier does not answer.') + ' ' + e.message }));
    return;
  }
  if (status.setup_required) return show('setup', (r) => setupPage(r, { done: () => showSignIn(i18n.t('The first operator is set up. Sign in now.')) }));
  try {
    const s = await api.get('session', null, { quiet: true });
    app.session = s;
    api.setCsrf(s.csrf);
  } catch {
    return showSignIn();
  }
  await enter();
}

api.setHooks({
  unauthorized: () => { if (app.mode !== 'signin' && app.mode !== 'setup') showSignIn(i18n.t('Your session has ended. Sign in again.')); },
  conflict: async () => {
    if (app.mode !== 'frame') return;
    try {
      const status = await api.get('status', null, { quiet: true });
      if (status.disclaimer_due) showExclusion();
    } catch { /* nothing to learn */ }
  },
});

// The feed's loss is how a session ended elsewhere shows (password or role changed): look at once.
feed.onState(async (up) => {
  if (up || app.mode !== 'frame') return;
  try { await api.get('session', null, { quiet: true }); } catch (e) {
    if (e.status === 401 && app.mode === 'frame') showSignIn(i18n.t('Your session has ended. Sign in again.'));
  }
});

// User input, never a timer, counts as activity: at most one "activity" a minute keeps the session open.
function activity() {
  if (app.mode !== 'frame' && app.mode !== 'exclusion') return;
  const now = Date.now();
  if (now - app.lastActivity < ACTIVITY_MS) return;
  app.lastActivity = now;
  api.post('activity', {}, { quiet: true }).then((r) => { if (r.status === 401) showSignIn(i18n.t('Your session has ended. Sign in again.')); });
}
document.addEventListener('pointerdown', activity, true);
document.addEventListener('keydown', activity, true);
window.addEventListener('hashchange', route);

boot();
