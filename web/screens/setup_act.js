// What the setup dialogs share: posting a setup action with its question protocol (a 409 {"confirm", "title"} is
// put to the user and, agreed, the same action goes again with "confirm": true), the password of the four guarded
// actions, showing an answer's title and text, and the small form fields the dialogs are made of. Every text from
// the copier is set as text.
import { el } from '../lib/dom.js';
import { labelled } from '../lib/form.js';

// The answer {status, data} of the action, or null when the user declined a question or the password.
// opts.password: {title, text} of the password question asked before the first post.
export async function act(ctx, name, body, opts) {
  let payload = Object.assign({}, body);
  if (opts && opts.password) {
    const password = await ctx.dialogs.askPassword(opts.password.title, opts.password.text);
    if (password === null) return null;
    payload.password = password;
  }
  for (;;) {
    const r = await ctx.api.post(name, payload);
    const d = r.data || {};
    if (r.status !== 409 || typeof d.confirm !== 'string' || payload.confirm === true) return r;
    if (!(await ask(ctx, d.title || ctx.t('Please confirm'), d.confirm))) return null;
    payload = Object.assign({}, payload, { confirm: true });
  }
}

// A refusal's text with its title ("Title: text"), or the plain error.
export function refusalText(ctx, r) {
  const d = (r && r.data) || {};
  const text = typeof d.error === 'string' ? d.error : typeof d.text === 'string' ? d.text : '';
  if (d.title && text) return d.title + ': ' + text;
  return text || d.title || ctx.api.errorText(r);
}

// A question with its line breaks kept; true when the user agreed.
export async function ask(ctx, title, text) {
  const v = await ctx.dialogs.show(title, el('p', { class: 'setup-text', text }), [
    { text: ctx.t('Cancel'), value: false },
    { text: ctx.t('OK'), value: true, kind: 'primary' },
  ]);
  return v === true;
}

// A message dialog with a title and a text (line breaks kept).
export function tell(ctx, title, text) {
  return ctx.dialogs.show(title, el('p', { class: 'setup-text', text }), [{ text: ctx.t('OK'), value: true, kind: 'primary' }]);
}

// After an action: nothing on success (the caller reloads), the refusal in a dialog otherwise. True on 200.
export async function settle(ctx, r, title) {
  if (!r) return false;
  if (r.status === 200) return true;
  const d = r.data || {};
  await tell(ctx, d.title || title || ctx.t('Not done'), typeof d.error === 'string' ? d.error : ctx.api.errorText(r));
  return false;
}

// The question of the page "setup_question" ({title, text}), then the password; the password, or null when the
// user declined either.
export async function questionThenPassword(ctx, params) {
  const q = await ctx.api.get('setup_question', params);
  if (q.text && !(await ask(ctx, q.title, q.text))) return null;
  return ctx.dialogs.askPassword(q.title || ctx.t('Confirm with your password'), ctx.t('Enter your password to go ahead.'));
}

// A menu of actions in a dialog: entries [[value, text], ...] as buttons ("delete" drawn as a danger); answers the
// value of the one clicked, or null when the dialog was closed.
export async function menu(ctx, id, title, entries) {
  const list = el('div', { class: 'setup-menu', attrs: { id: id } }, entries.map(([value, text]) =>
    el('button', { class: ['btn', value === 'delete' ? 'btn-danger' : ''], attrs: { type: 'button', 'data-menu': value, 'data-write': '' }, text })));
  const chosen = new Promise((resolve) => {
    list.addEventListener('click', (e) => {
      const b = e.target.closest('button[data-menu]');
      if (!b) return;
      resolve(b.getAttribute('data-menu'));
      const dialog = list.closest('dialog');
      if (dialog) dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
    });
  });
  const closed = ctx.dialogs.show(title, list, [{ text: ctx.t('Close'), value: null }]).then(() => null);
  return Promise.race([chosen, closed]);
}

// Form fields. Each answers {row, input}; the row is a labelled element for the dialog, the input its control.
export function textField(label, value, attrs) {
  const input = el('input', { class: 'input', attrs: Object.assign({ type: 'text', autocomplete: 'off' }, attrs) });
  input.value = value === undefined || value === null ? '' : String(value);
  return { row: labelled(label, input), input };
}

export function numberField(label, value, attrs) {
  const f = textField(label, value, Object.assign({ type: 'number', step: 'any' }, attrs));
  return f;
}

export function areaField(label, value, attrs) {
  const input = el('textarea', { class: 'input setup-area', attrs: Object.assign({ rows: '8', spellcheck: 'false' }, attrs) });
  input.value = value || '';
  return { row: labelled(label, input), input };
}

export function checkField(label, checked, attrs) {
  const input = el('input', { attrs: Object.assign({ type: 'checkbox' }, attrs) });
  input.checked = !!checked;
  return { row: el('label', { class: 'tick' }, input, el('span', { text: label })), input };
}

// choices: [[value, text], ...]; the value is kept as a string.
export function selectField(label, choices, value, attrs) {
  const input = el('select', { class: 'input', attrs },
    choices.map(([v, text]) => el('option', { attrs: { value: String(v) }, text })));
  input.value = String(value);
  return { row: labelled(label, input), input };
}

// A read-only line: label and value.
export function shownField(label, value) {
  return el('div', { class: 'field setup-shown' }, el('span', { class: 'field-label', text: label }),
    el('span', { class: 'setup-value', text: value === undefined || value === null ? '' : String(value) }));
}

// A number field's value as a number; a text that is no number goes as it is, so that the copier refuses it by name.
export function numberOf(input) {
  const v = input.value.trim();
  const n = Number(v);
  return v !== '' && Number.isFinite(n) ? n : v;
}

// A tri-state of the house setting: -1 the house value (shown when house is a boolean), 0 off, 1 on.
export function triField(ctx, label, value, house, onText, offText) {
  return selectField(label, [
    [-1, typeof house === 'boolean' ? ctx.fill('House setting (#1)', house ? onText : offText) : ctx.t('House setting')],
    [0, offText],
    [1, onText],
  ], value < 0 ? -1 : value > 0 ? 1 : 0);
}
