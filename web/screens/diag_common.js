// What the Diagnosis screens share: a chip in one of the five display states, the links of a source ticket to its
// order trace page (a new tab) and to the journal, and the screens' style sheet. Every text from the copier is text.
import { el } from '../lib/dom.js';
import { labelled } from '../lib/form.js';

const STATES = ['neutral', 'good', 'warn', 'bad', 'dim'];

export function chip(state, text) {
  const s = STATES.includes(state) ? state : 'neutral';
  return el('span', { class: ['diag-chip', 'diag-' + s], text });
}

// The order trace page of a ticket, opened in a new tab.
export function traceLink(ctx, ticket) {
  return el('a', {
    class: 'diag-trace',
    text: ctx.t('Trace'),
    attrs: { href: ctx.api.fileUrl('diag_trace', { ticket }), target: '_blank', rel: 'noopener', 'data-ticket': ticket },
  });
}

// The ticket with its trace and journal links; nothing for ticket 0.
export function ticketCell(ctx, ticket) {
  if (!ticket || ticket === '0') return el('span', { class: 'hint', text: '-' });
  return el('span', { class: 'diag-ticket' }, el('code', { text: ticket }), ' ', traceLink(ctx, ticket), ' ',
    el('a', { class: 'diag-journal-link', text: ctx.t('Journal'), attrs: { href: '#/diag_journal?ident=' + encodeURIComponent(ticket) } }));
}

export function useCss(ctx) {
  ctx.css('diag.css');
}

// A line of filters: labelled inputs and selects, and the button that applies them.
export function field(label, input) {
  return labelled(label, input, 'diag-field');
}

export function select(id, options, value) {
  const s = el('select', { class: 'input', attrs: { id } }, options.map(([v, text]) => el('option', { attrs: { value: String(v) }, text })));
  s.value = String(value ?? '');
  return s;
}

export function input(id, value, type) {
  const i = el('input', { class: 'input', attrs: { id, type: type || 'text' } });
  i.value = value || '';
  return i;
}

export function windows(t) {
  return [[0, t('any time')], [1, t('this hour')], [2, t('today')], [3, t('this week')], [4, t('this month')]];
}
