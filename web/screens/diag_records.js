// What was not copied and what a broker refused: every record, or those of one route since a moment (the routing
// view's error and warning counters open it so). Each reason comes with its explanation.
import { el } from '../lib/dom.js';
import { ticketCell, useCss } from './diag_common.js';

function heads(t, names) {
  return el('thead', null, el('tr', null, names.map((h) => el('th', { text: t(h) }))));
}

export default {
  async render(root, ctx) {
    useCss(ctx);
    const { t } = ctx;
    const p = ctx.params;
    const q = {};
    for (const k of ['source', 'target', 'since']) if (p[k]) q[k] = p[k];
    const page = await ctx.api.get('diag_records', q);
    const bar = el('div', { class: 'screen-bar' }, el('h1', { text: t('Not copied and refused') }));
    root.append(bar);
    if (page.scoped) {
      root.append(el('p', { attrs: { id: 'diag-scope' } }, el('b', { text: page.caption }), ' ',
        page.since_ms ? el('span', { class: 'hint', text: ctx.fill('since #1', new Date(Number(page.since_ms)).toLocaleString()) }) : null,
        ' ', el('a', { text: t('all routes'), attrs: { href: '#/diag_records' } })));
    }

    root.append(el('h2', { text: ctx.fill('Not copied (#1)', page.not_copied.length) }));
    if (!page.not_copied.length) root.append(el('p', { class: 'hint', text: t('Every source order in view was copied.') }));
    else
      root.append(el('table', { class: 'grid', attrs: { id: 'diag-not-copied' } },
        heads(t, ['Last seen', 'Source', 'Ticket', 'Symbol', 'Target', 'Reason', 'Seen', 'Detail']),
        el('tbody', null, page.not_copied.map((r) => el('tr', null,
          el('td', { text: r.last }), el('td', { text: r.source }), el('td', null, ticketCell(ctx, r.ticket)),
          el('td', { text: r.symbol }), el('td', { text: r.target_tag }),
          el('td', { attrs: { 'data-reason': r.reason } }, el('b', { text: r.reason_label }), el('span', { class: 'diag-reason-help', text: r.reason_help })),
          el('td', { text: String(r.hits) }), el('td', { text: r.detail }))))));

    root.append(el('h2', { text: ctx.fill('Refused by the broker (#1)', page.refused.length) }));
    if (!page.refused.length) root.append(el('p', { class: 'hint', text: t('No broker refused an order in view.') }));
    else
      root.append(el('table', { class: 'grid', attrs: { id: 'diag-refused' } },
        heads(t, ['Last seen', 'Target', 'Source', 'Ticket', 'Role', 'Symbol', 'Code', 'Seen', "Broker's message"]),
        el('tbody', null, page.refused.map((r) => el('tr', null,
          el('td', { text: r.last }), el('td', { text: r.target_tag }), el('td', { text: r.source }),
          el('td', null, ticketCell(ctx, r.ticket)), el('td', { text: r.role }), el('td', { text: r.symbol }),
          el('td', { text: String(r.code) }), el('td', { text: String(r.hits) }), el('td', { class: 'diag-message', text: r.message }))))));
  },
};
