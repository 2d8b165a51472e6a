// Pending orders: the copies working at the IB targets, sorted by the copier. An operator cancels one copy; the
// copier's question comes first when its settings ask for it, and no cancel is offered when they answer No.
import { el, clear } from '../lib/dom.js';
import { sortedTable, busy, TOPICS } from './trading_common.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    ctx.css('trading.css');
    const state = { sort: Number(ctx.params.sort ?? -1), asc: ctx.params.asc !== '0' };
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert', id: 'pending-msg' } });
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Pending orders') })), msg, body);

    async function cancel(row, cancelInfo, button) {
      if (cancelInfo.ask && !(await ctx.dialogs.ask(cancelInfo.title, cancelInfo.text))) return;
      await busy(button, async () => {
        msg.textContent = '';
        const r = await ctx.api.post('trading_cancel_order', { uid: row.uid });
        if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
        await load();
      });
    }

    async function load() {
      const d = await ctx.api.get('trading_pending', { sort: state.sort, asc: state.asc ? 1 : 0 });
      state.sort = d.sort;
      state.asc = d.asc;
      const rows = d.rows || [];
      if (!rows.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No copy is working at a target.') }));
        return;
      }
      const side = (r) => (r.buy ? 'side-buy' : 'side-sell');
      const cols = [
        { label: t('Source'), sort: 0, cell: (r) => r.source },
        { label: t('Source symbol'), sort: 1, cell: (r) => r.srcsymbol },
        { label: t('Ticket'), sort: 2, cell: (r) => r.ticket },
        { label: t('Master'), sort: 3, cell: (r) => r.master },
        { label: t('Symbol'), sort: 4, cell: (r) => r.symbol },
        { label: t('Action'), sort: 5, cell: (r) => r.action, cls: side },
        { label: t('Type'), sort: 6, cell: (r) => r.type },
        { label: t('Size'), sort: 7, cell: (r) => r.size, cls: () => 'num' },
        { label: t('Price'), sort: 8, cell: (r) => r.price, cls: () => 'num' },
        { label: t('Status'), sort: 9, cell: (r) => r.status },
        { label: t('Role'), sort: 11, cell: (r) => r.role },
        { label: t('Updated'), sort: 12, cell: (r) => r.updated },
        { label: t('Account'), sort: 13, cell: (r) => r.account },
      ];
      if (ctx.operator && d.cancel && d.cancel.allowed)
        cols.push({
          label: '',
          cell: (r) => {
            const b = el('button', { class: 'btn btn-small', attrs: { type: 'button', 'data-write': '', 'data-cancel': r.uid }, text: t('Cancel') });
            b.addEventListener('click', () => cancel(r, d.cancel, b));
            return b;
          },
        });
      for (const r of rows) r.__attrs = { 'data-uid': r.uid };
      clear(body).appendChild(sortedTable(cols, rows, state, (sort, asc) => {
        state.sort = sort;
        state.asc = asc;
        load().catch((e) => { msg.textContent = e.message; });
      }, { class: 'grid', attrs: { id: 'pending-table' } }));
    }

    await load();
    ctx.reloadOn(TOPICS, load, 300);
  },
};
