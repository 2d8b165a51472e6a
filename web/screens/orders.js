// Orders: the copier's latest orders from its registry, as many as chosen; uids and tickets exactly as stored.
import { el, table, clear } from '../lib/dom.js';
import { time, num } from '../lib/when.js';

const CHOICES = [100, 300, 1000, 2000];

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const max = CHOICES.includes(Number(ctx.params.max)) ? Number(ctx.params.max) : 300;
    const pick = el('select', { class: 'input', attrs: { id: 'orders-max', 'aria-label': t('Rows') } },
      CHOICES.map((n) => el('option', { attrs: { value: String(n) }, text: String(n) })));
    pick.value = String(max);
    pick.addEventListener('change', () => ctx.go('orders', { max: pick.value }));
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Orders') }), el('label', { class: 'row' }, el('span', { text: t('Rows') }), pick)), body);
    async function load() {
      const rows = await ctx.api.get('orders', { max });
      if (!rows.length) { clear(body).appendChild(el('p', { class: 'hint', text: t('No order yet.') })); return; }
      clear(body).appendChild(table(
        [t('Created'), t('Uid'), t('Target'), t('Ticket'), t('Role'), t('Symbol'), t('Action'), t('Type'), t('Size'), t('Limit'), t('Aux'), t('Filled'), t('Avg price'), t('Status'), t('Account')],
        rows.map((o) => [time(o.created_ms), el('code', { class: 'uid', text: o.uid }), o.target_tag, el('code', { text: o.ticket }), o.role, o.symbol, o.action, o.type,
          num(o.size), num(o.limit), num(o.aux), num(o.filled), num(o.avg_price), o.status, o.account]),
        { class: 'grid', attrs: { id: 'orders-table' } }));
    }
    await load();
    ctx.reloadOn(['orders', 'executions'], load, 400);
  },
};
