// What the trading screens share: a table sorted by the copier (a click on a sortable head asks the page again with
// that column; a second click turns the direction), the feed topics that change the tables, and a close or cancel
// that asks the password when the copier wants it, keeps its button disabled until the answer and the table's
// re-read, and shows a refusal. Every text from the copier is put into the page as text.
import { el } from '../lib/dom.js';

export const TOPICS = ['orders', 'executions', 'positions', 'account'];

// cols: [{label, sort (the copier's column, or undefined), cell(row) -> node or text, cls(row) -> class}];
// state: {sort, asc}; onSort(sort, asc) asks again.
export function sortedTable(cols, rows, state, onSort, props) {
  const heads = cols.map((c) => {
    if (c.sort === undefined) return el('th', { text: c.label });
    const active = state.sort === c.sort;
    const mark = active ? (state.asc ? ' \u25b2' : ' \u25bc') : '';
    return el('th', { attrs: { 'aria-sort': active ? (state.asc ? 'ascending' : 'descending') : 'none' } },
      el('button', {
        class: ['sort-head', active ? 'active' : ''],
        attrs: { type: 'button', 'data-sort': String(c.sort) },
        text: c.label + mark,
        on: { click: () => onSort(c.sort, active ? !state.asc : true) },
      }));
  });
  const body = rows.map((r) => el('tr', { attrs: r.__attrs || null },
    cols.map((c) => el('td', { class: c.cls ? c.cls(r) : null }, c.cell(r)))));
  return el('table', props || { class: 'grid' }, el('thead', null, el('tr', null, heads)), el('tbody', null, body));
}

// Runs fn with the button disabled until fn (the request and the re-read) is done.
export async function busy(button, fn) {
  if (button) button.disabled = true;
  try { return await fn(); } finally { if (button && button.isConnected) button.disabled = false; }
}

// Posts a close: with the password asked first when `required`. Answers the post's result, or null when the
// operator cancelled the password question.
export async function postClose(ctx, required, action, body) {
  const payload = Object.assign({}, body);
  if (required) {
    const pw = await ctx.dialogs.askPassword(ctx.t('Password'), ctx.t('Closing positions needs your password.'));
    if (pw === null) return null;
    payload.password = pw;
  }
  return ctx.api.post(action, payload);
}

export function signClass(sign) {
  return sign > 0 ? 'long' : sign < 0 ? 'short' : 'flat';
}
