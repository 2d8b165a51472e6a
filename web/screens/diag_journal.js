// The order journal as the diagnosis reads it: every source message, newest first, filtered by target, time, number
// and text; a row opens into its target legs (worst first, each with a bar of its three times) and its steps in
// time order. Column heads explain themselves on hover.
import { el, svg, clear } from '../lib/dom.js';
import { chip, field, input, select, traceLink, useCss, windows } from './diag_common.js';

// A small bar of a leg's three times on one scale: to the wire, the first answer, the fill.
function latencyBar(leg, scale) {
  const ms = (v) => (v === '-' || v === '' ? -1 : Number(v));
  const w = 160, h = 12;
  const parts = [svg('rect', { class: 'track', x: 0, y: 5, width: w, height: 2 })];
  const marks = [['out', ms(leg.out)], ['ack', ms(leg.ack)], ['fill', ms(leg.fill)]];
  for (const [cls, v] of marks) {
    if (v < 0) continue;
    const x = scale > 0 ? Math.min(w - 3, (v / scale) * (w - 3)) : 0;
    parts.push(svg('rect', { class: cls, x: x.toFixed(1), y: 1, width: 3, height: 10 }, svg('title', { text: cls + ' ' + v + ' ms' })));
  }
  return svg('svg', { class: 'diag-bar', width: w, height: h, viewBox: `0 0 ${w} ${h}` }, ...parts);
}

function legsTable(ctx, columns, legs) {
  const { t } = ctx;
  let scale = 0;
  for (const l of legs) for (const v of [l.out, l.ack, l.fill]) if (v !== '-' && Number(v) > scale) scale = Number(v);
  const head = el('tr', null, columns.map((c) => el('th', c.means ? { class: 'diag-help', attrs: { title: c.means }, text: c.title } : { text: c.title })),
    el('th', { text: t('Times') }));
  return el('table', { class: 'grid diag-legs' }, el('thead', null, head), el('tbody', null, legs.map((l) => el('tr', null,
    el('td', { text: l.target_tag || String(l.target) }), el('td', null, chip(l.state, l.result)),
    el('td', null, el('code', { text: l.uid })), el('td', null, el('code', { text: l.orderid })),
    el('td', { text: l.out }), el('td', { text: l.ack }), el('td', { text: l.fill }), el('td', { text: l.why }),
    el('td', null, latencyBar(l, scale))))));
}

function stepsTable(ctx, steps) {
  const { t } = ctx;
  return el('table', { class: 'grid diag-steps' },
    el('thead', null, el('tr', null, [t('Time'), t('After'), t('Step'), t('Target'), 'uid', t('Broker order'), t('Text')].map((h) => el('th', { text: h })))),
    el('tbody', null, steps.map((s) => el('tr', { attrs: { 'data-step': s.step } },
      el('td', { text: s.time }), el('td', { text: s.after }), el('td', null, chip(s.state, s.step)),
      el('td', { text: s.target_tag }), el('td', { text: s.uid === '0' ? '' : s.uid }),
      el('td', { text: s.orderid === '0' ? '' : s.orderid }), el('td', { class: 'diag-text', text: s.text })))));
}

export default {
  async render(root, ctx) {
    useCss(ctx);
    const { t } = ctx;
    const p = ctx.params;
    const target = select('diag-target', [['', t('every target')]], '');
    const when = select('diag-window', windows(t), p.window || 0);
    const ident = input('diag-ident', p.ident);
    const text = input('diag-text', p.text);
    const apply = el('button', { class: 'btn', text: t('Filter'), attrs: { type: 'submit', id: 'diag-apply' } });
    const form = el('form', { class: 'diag-filters', attrs: { id: 'diag-filter' } },
      field(t('Target'), target), field(t('Time'), when), field(t('Number'), ident), field(t('Text'), text), apply);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const q = { target: target.value, window: when.value, ident: ident.value, text: text.value };
      for (const k of Object.keys(q)) if (q[k] === '' || q[k] === '0') delete q[k];
      ctx.go('diag_journal', q);
    });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Order journal') })), form);

    const q = {};
    for (const k of ['target', 'window', 'ident', 'text', 'max']) if (p[k]) q[k] = p[k];
    const page = await ctx.api.get('diag_journal', q);
    for (const tg of page.targets) target.appendChild(el('option', { attrs: { value: String(tg.id) }, text: tg.tag || String(tg.id) }));
    target.value = p.target || '';

    root.append(el('p', { class: 'hint diag-caveat', attrs: { id: 'diag-caveat' }, text: page.caveat }),
      el('p', { class: 'diag-count', attrs: { id: 'diag-count' }, text: ctx.fill('#1 shown of #2', page.actions.length, page.total) }));
    const cols = page.columns;
    const head = el('tr', null, cols.map((c) => el('th', { class: 'diag-help', attrs: { title: c.means }, text: c.title })));
    const tbody = el('tbody');
    const span = cols.length;
    for (const a of page.actions) {
      const row = el('tr', { class: 'diag-action', attrs: { 'data-key': a.key, tabindex: '0' } },
        el('td', { text: a.time }), el('td', { text: a.source }),
        el('td', null, el('code', { text: a.trace }), ' ', traceLink(ctx, a.trace)),
        el('td', { text: a.symbol }), el('td', { text: a.context }),
        el('td', { class: 'diag-side-' + a.side_state, text: a.side }), el('td', { text: a.type }),
        el('td', { text: a.size }), el('td', { text: String(a.targets) }),
        el('td', { attrs: a.why ? { title: a.why } : {} }, chip(a.state, a.result)),
        el('td', { text: a.latency }));
      let open = null;
      const toggle = async (e) => {
        if (e.target && e.target.closest && e.target.closest('a')) return;
        if (open) { open.remove(); open = null; row.classList.remove('diag-opened'); return; }
        const cell = el('td', { attrs: { colspan: String(span) } }, el('span', { class: 'hint', text: t('Loading...') }));
        open = el('tr', { class: 'diag-open' }, cell);
        row.after(open);
        row.classList.add('diag-opened');
        try {
          const detail = await ctx.api.get('diag_journal_action', p.target ? { key: a.key, target: p.target } : { key: a.key });
          clear(cell);
          if (!detail.found) { cell.append(el('p', { class: 'hint', text: t('This message is no longer in the journal.') })); return; }
          if (a.why) cell.append(el('p', { class: 'hint', text: a.why }));
          if (detail.legs.length) cell.append(legsTable(ctx, page.leg_columns, detail.legs));
          cell.append(stepsTable(ctx, detail.steps));
        } catch (err) {
          clear(cell).append(el('p', { class: 'error', text: err.message }));
        }
      };
      row.addEventListener('click', toggle);
      row.addEventListener('keydown', (e) => { if (e.key === 'Enter') toggle(e); });
      tbody.append(row);
    }
    if (!page.actions.length) root.append(el('p', { class: 'hint', text: t('No source message matches.') }));
    else root.append(el('table', { class: 'grid diag-journal', attrs: { id: 'diag-journal' } }, el('thead', null, head), tbody));
  },
};
