// What the Symbol Mapping screen's parts share: the copier's question before a change that reaches several
// connectors, labelled form fields, and the selects of contracts, targets and order defaults. Every text from the
// copier goes into the page as text.
import { el } from '../lib/dom.js';

// The four kinds of table by their type number; what each means is written where it is shown (mapping.js).
export const TYPES = [{ type: 0, tag: 'S-IB' }, { type: 1, tag: 'S-S' }, { type: 2, tag: 'IB-S' }, { type: 3, tag: 'IB-IB' }];

export const TIFS = ['DAY', 'GTC', 'IOC', 'FOK', 'GTD', 'OPG'];
export const ORDER_TYPES = ['MKT', 'LMT', 'STP', 'STP LMT', 'MOC', 'MIDPX'];

// Posts the action; when the copier answers with a question, asks it and, when the operator agrees, posts the
// same body again with "confirmed": true. Answers {ok, data, error, cancelled}.
export async function change(ctx, action, body) {
  let r = await ctx.api.post(action, body);
  if (r.status === 200 && r.data && typeof r.data.confirm === 'string') {
    if (!(await ctx.dialogs.ask(ctx.t('Symbol mapping'), r.data.confirm))) return { ok: false, cancelled: true };
    r = await ctx.api.post(action, Object.assign({}, body, { confirmed: true }));
  }
  if (r.status === 200 && r.data && r.data.ok) return { ok: true, data: r.data };
  return { ok: false, error: ctx.api.errorText(r, ctx.t('The change could not be saved.')) };
}

export function input(name, value, attrs) {
  const i = el('input', { class: 'input', attrs: Object.assign({ type: 'text', name, autocomplete: 'off' }, attrs || {}) });
  i.value = value === undefined || value === null ? '' : String(value);
  return i;
}

export function checkbox(name, checked) {
  const c = el('input', { attrs: { type: 'checkbox', name } });
  c.checked = !!checked;
  return c;
}

export function ticked(text, box) {
  return el('label', { class: 'tick' }, box, el('span', { text }));
}

// A select of [value, text] pairs with the value chosen.
export function select(name, options, value) {
  const s = el('select', { class: 'input', attrs: { name } },
    options.map(([v, text]) => el('option', { attrs: { value: String(v) }, text })));
  s.value = String(value);
  if (s.value !== String(value) && options.length) s.value = String(options[0][0]);
  return s;
}

// The contracts and baskets a row can point at ("mapping_targets"); contractsOnly leaves the baskets out.
export function targetOptions(ctx, targets, contractsOnly) {
  const list = [['0', ctx.t('(choose)')]];
  for (const c of targets) {
    if (contractsOnly && c.is_basket) continue;
    list.push([(c.is_basket ? 'b' : 'c') + c.id, c.is_basket ? ctx.fill('Basket: #1', c.text) : c.text]);
  }
  return list;
}

export function defaultOptions(ctx, defaults) {
  return [['0', ctx.t('(none)')]].concat(defaults.map((d) => [d.id, d.name + (d.sec_type ? '  (' + d.sec_type + ')' : '')]));
}

// A factor as the operator reads it: one as "1".
export function number(v) {
  return typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
}

// A size field as a number, a decimal comma read as the point; NaN for a blank field or a text Number() does not
// read whole ("100 000", "1,000.5", "100k"), which the forms refuse rather than send.
export function typedNumber(field) {
  const text = field.value.trim();
  return text === '' ? NaN : Number(text.replace(',', '.'));
}
