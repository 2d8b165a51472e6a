// The application's texts: the copier's catalogue ("shell_catalog") of the chosen language. A text without an entry
// shows as written (English). "#1", "#2", ... in a text are filled with the arguments of fill().
const KEY = 'vlx.lang';
let entries = {};
let current = '';

// The chosen language code, or '' while none is chosen (the copier's own language then applies).
export function chosen() {
  try { return localStorage.getItem(KEY) || ''; } catch { return ''; }
}

// The language the texts are in (the catalogue's), or the chosen one before it arrived.
export function language() { return current || chosen(); }

export function t(text) {
  const s = String(text);
  const hit = entries[s];
  return typeof hit === 'string' && hit !== '' ? hit : s;
}

// Marks an English text kept in a table and translated where it is shown, so that the extraction of the
// translation template finds it. Returns the text unchanged.
export function mark(text) { return text; }

export function fill(text, ...args) {
  return t(text).replace(/#(\d+)/g, (m, n) => {
    const i = Number(n) - 1;
    return i >= 0 && i < args.length ? String(args[i]) : m;
  });
}

// Loads the catalogue of `code` ('' = the chosen or the copier's language); needs no session.
export async function load(code) {
  const lang = code === undefined ? chosen() : code;
  const headers = { Accept: 'application/json' };
  if (lang) headers['Accept-Language'] = lang;
  const r = await fetch('/api/shell_catalog' + (lang ? '?lang=' + encodeURIComponent(lang) : ''), { headers, credentials: 'same-origin' });
  if (!r.ok) throw new Error('shell_catalog: HTTP ' + r.status);
  const data = await r.json();
  entries = data && typeof data.entries === 'object' && data.entries ? data.entries : {};
  current = (data && data.lang) || lang || 'en';
  document.documentElement.setAttribute('lang', current);
}

// Chooses a language for this browser and loads its texts.
export async function choose(code) {
  try { localStorage.setItem(KEY, code); } catch { /* private mode: for this page only */ }
  await load(code);
}
