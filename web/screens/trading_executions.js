// Executions: the fills of the copier's own copies, newest kept first within an account, sorted by the copier; the
// costs against the MetaTrader price in green when the copy filled better, in red when worse.
import { el, clear } from '../lib/dom.js';
import { sortedTable, TOPICS } from './trading_common.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    ctx.css('trading.css');
    const state = { sort: Number(ctx.params.sort ?? -1), asc: ctx.params.asc !== '0' };
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert' } });
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Executions') })), msg, body);

    async function load() {
      const d = await ctx.api.get('trading_executions', { sort: state.sort, asc: state.asc ? 1 : 0 });
      state.sort = d.sort;
      state.asc = d.asc;
      const rows = d.rows || [];
      if (!rows.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No fill in this run yet.') }));
        return;
      }
      const num = () => 'num';
      const cols = [
        { label: t('Source'), sort: 0, cell: (r) => r.source },
        { label: t('Source symbol'), sort: 1, cell: (r) => r.srcsymbol },
        { label: t('Ticket'), sort: 2, cell: (r) => r.ticket },
        { label: t('MetaTrader price'), sort: 3, cell: (r) => r.mtprice, cls: num },
        { label: t('Category'), sort: 4, cell: (r) => r.category },
        { label: t('Position'), sort: 5, cell: (r) => r.position },
        { label: t('Master'), sort: 6, cell: (r) => r.master },
        { label: t('Symbol'), sort: 7, cell: (r) => r.symbol },
        { label: t('Account'), sort: 8, cell: (r) => r.account },
        { label: t('Action'), sort: 9, cell: (r) => r.action, cls: (r) => (r.buy ? 'side-buy' : 'side-sell') },
        { label: t('Size'), sort: 10, cell: (r) => r.size, cls: num },
        // The broker reports no total for a fill: the record keeps its placeholder, which is no quantity to show.
        { label: t('Total'), sort: 11, cell: (r) => (r.total === '2147483647' ? '' : r.total), cls: num },
        { label: t('Price'), sort: 12, cell: (r) => r.price, cls: num },
        { label: t('Costs'), sort: 13, cell: (r) => r.costs, cls: (r) => ['num', r.costs_sign > 0 ? 'long' : r.costs_sign < 0 ? 'short' : ''].join(' ') },
        { label: t('Time'), sort: 14, cell: (r) => r.time },
      ];
      for (const r of rows) r.__attrs = { 'data-seq': r.seq };
      clear(body).appendChild(sortedTable(cols, rows, state, (sort, asc) => {
        state.sort = sort;
        state.asc = asc;
        load().catch((e) => { msg.textContent = e.message; });
      }, { class: 'grid', attrs: { id: 'executions-table' } }));
    }

    await load();
    ctx.reloadOn(TOPICS, load, 300);
  },
};
