// The order journal: what became of each source order, newest first, with its legs per target; a target filter.
import { el, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const target = ctx.params.target || '';
    const pick = el('select', { class: 'input', attrs: { id: 'journal-target', 'aria-label': t('Target') } }, el('option', { attrs: { value: '' }, text: t('every target') }));
    pick.addEventListener('change', () => ctx.go('journal', pick.value ? { target: pick.value } : {}));
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Order journal') }), pick), body);
    ctx.api.get('targets').then((list) => {
      for (const tg of list) pick.appendChild(el('option', { attrs: { value: String(tg.id) }, text: `${tg.tag} ${tg.label}`.trim() }));
      pick.value = target;
    }).catch(() => {});
    async function load() {
      const rows = await ctx.api.get('journal', target ? { target } : {});
      if (!rows.length) { clear(body).appendChild(el('p', { class: 'hint', text: t('No order in the journal yet.') })); return; }
      const tbody = el('tbody');
      for (const a of rows) {
        tbody.appendChild(el('tr', { class: 'journal-action state-row-' + a.state },
          el('td', { text: a.time }), el('td', { text: a.source }), el('td', null, el('code', { text: a.ticket })), el('td', { text: a.symbol }),
          el('td', { text: a.context }), el('td', { text: a.side }), el('td', { text: a.type }), el('td', { text: String(a.lots) }),
          el('td', null, el('span', { class: 'badge state-' + a.state, text: a.result })), el('td', { text: a.why }), el('td', { text: a.latency })));
        for (const l of a.legs || [])
          tbody.appendChild(el('tr', { class: 'journal-leg' },
            el('td'), el('td', { class: 'leg-target', attrs: { colspan: 3 }, text: '\u21b3 ' + (l.target_tag || String(l.target)) }),
            el('td', { attrs: { colspan: 4 }, text: l.result }), el('td', { attrs: { colspan: 2 }, text: l.why || '' }),
            el('td', { class: 'hint', text: [l.out_ms && 'out ' + l.out_ms, l.ack_ms && 'ack ' + l.ack_ms, l.fill_ms && 'fill ' + l.fill_ms].filter(Boolean).join(' \u00b7 ') })));
      }
      clear(body).appendChild(el('table', { class: 'grid journal', attrs: { id: 'journal-table' } },
        el('thead', null, el('tr', null, [t('Time'), t('Source'), t('Ticket'), t('Symbol'), t('Action'), t('Side'), t('Type'), t('Lots'), t('Result'), t('Why'), t('Latency')].map((h) => el('th', { text: h })))),
        tbody));
    }
    await load();
    ctx.reloadOn(['orders', 'executions'], load, 600);
  },
};
