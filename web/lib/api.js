// The copier's API as the screens use it. get(page, params) answers the JSON or throws an ApiError; post(action,
// body) answers {status, data} and never throws on an HTTP status. Every request carries the chosen language
// (Accept-Language) and every write the session's CSRF token. A 401 sends the application to sign-in; a 409 makes
// it look whether the liability exclusion is due.
import { language } from './i18n.js';
import { parseJson } from './json_ids.js';

export class ApiError extends Error {
  constructor(status, message, data) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.data = data;
  }
}

let csrf = '';
const hooks = { unauthorized: () => {}, conflict: () => {} };

export function setCsrf(token) { csrf = token || ''; }
// unauthorized(): after any 401; conflict(): after any 409 (unless the call is quiet).
export function setHooks(h) { Object.assign(hooks, h); }

function query(params) {
  if (!params) return '';
  const parts = [];
  for (const [k, v] of Object.entries(params))
    if (v !== undefined && v !== null && v !== '') parts.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(v)));
  return parts.length ? '?' + parts.join('&') : '';
}

function headers(write) {
  const h = { Accept: 'application/json' };
  const lang = language();
  if (lang) h['Accept-Language'] = lang;
  if (write) {
    h['Content-Type'] = 'application/json';
    if (csrf) h['x-csrf-token'] = csrf;
  }
  return h;
}

async function answer(r) {
  const text = await r.text();
  if (!text) return null;
  try { return parseJson(text); } catch { return { error: text }; }
}

function after(status, opts) {
  if (opts && opts.quiet) return;
  if (status === 401) hooks.unauthorized();
  else if (status === 409) hooks.conflict();
}

export async function get(page, params, opts) {
  let r;
  try {
    r = await fetch('/api/' + page + query(params), { headers: headers(false), credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    throw new ApiError(0, e && e.message ? e.message : 'the copier does not answer', null);
  }
  const data = await answer(r);
  if (r.ok) return data;
  after(r.status, opts);
  throw new ApiError(r.status, (data && typeof data.error === 'string' && data.error) || 'HTTP ' + r.status, data);
}

// opts.quiet: a 401 or 409 is the caller's (sign-in, setup).
export async function post(action, body, opts) {
  let r;
  try {
    r = await fetch('/api/' + action, {
      method: 'POST', headers: headers(true), credentials: 'same-origin', cache: 'no-store',
      body: JSON.stringify(body || {}),
    });
  } catch (e) {
    return { status: 0, data: { error: e && e.message ? e.message : 'the copier does not answer' } };
  }
  const data = await answer(r);
  after(r.status, opts);
  return { status: r.status, data };
}

export function fileUrl(name, params) {
  return '/api/file/' + encodeURIComponent(name).replace(/%2F/g, '/') + query(params);
}

// The error text of an answer of post(), or the fallback.
export function errorText(result, fallback) {
  const d = result && result.data;
  return (d && typeof d.error === 'string' && d.error) || fallback || 'HTTP ' + (result ? result.status : 0);
}
