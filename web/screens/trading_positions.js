// Positions: every open position the targets report, sorted by the copier, with a bar per position (its length the
// position's value against the largest one; long to the right in green, short to the left in red). An operator
// closes the picked rows or everything; both ask first, wait for a connection and ask the password when the copier
// wants it.
import { el, svg, clear } from '../lib/dom.js';
import { sortedTable, busy, postClose, signClass, TOPICS } from './trading_common.js';

const BAR_W = 180, BAR_H = 14;

function bar(value, largest) {
  const half = BAR_W / 2;
  const len = largest > 0 && Number.isFinite(value) ? Math.max(1, (Math.abs(value) / largest) * (half - 1)) : 0;
  const shape = len > 0
    ? svg('rect', { class: value >= 0 ? 'bar-long' : 'bar-short', x: value >= 0 ? half : half - len, y: 2, width: len, height: BAR_H - 4 })
    : null;
  return svg('svg', { class: 'pos-bar', viewBox: `0 0 ${BAR_W} ${BAR_H}`, role: 'img' },
    svg('line', { class: 'axis', x1: half, x2: half, y1: 0, y2: BAR_H }), shape);
}

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    ctx.css('trading.css');
    const state = { sort: Number(ctx.params.sort ?? -1), asc: ctx.params.asc !== '0' };
    const picked = new Set();  // "uidc|account"
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert', id: 'positions-msg' } });
    const info = el('p', { class: 'msg info', attrs: { id: 'positions-info' } });
    const closeSel = el('button', { class: 'btn', attrs: { type: 'button', id: 'close-selected', 'data-write': '' }, text: t('Close selected') });
    const closeAll = el('button', { class: 'btn btn-danger', attrs: { type: 'button', id: 'close-all', 'data-write': '' }, text: t('Close all') });
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Positions') })),
      ctx.operator ? el('div', { class: 'trading-actions' }, closeSel, closeAll) : null, msg, info, body);
    let connected = false, rows = [], required = true;

    function refreshButtons() {
      closeSel.disabled = !connected || picked.size === 0;
      closeAll.disabled = !connected || rows.length === 0;
    }

    async function closing(button, action, payload, done) {
      await busy(button, async () => {
        msg.textContent = '';
        info.textContent = '';
        const r = await postClose(ctx, required, action, payload);
        if (r === null) return;
        if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
        else done(r.data);
        await load();
      });
      refreshButtons();
    }

    closeSel.addEventListener('click', async () => {
      const list = rows.filter((r) => picked.has(r.uidc + '|' + r.account)).map((r) => ({ uidc: r.uidc, account: r.account }));
      // Asked whether or not the password is wanted: one click must never close positions unasked.
      if (!(await ctx.dialogs.ask(t('Close selected'), fill('Close the #1 picked position(s)?', list.length)))) return;
      closing(closeSel, 'trading_close_selected', { rows: list }, (d) => {
        picked.clear();
        info.textContent = fill('Closing orders sent for #1 position(s); #2 not owned by a connected target.', d.closed, d.unclaimed);
      });
    });
    closeAll.addEventListener('click', async () => {
      if (!(await ctx.dialogs.ask(t('Close all'), t('Close every position of every target?')))) return;
      closing(closeAll, 'close_all_positions', {}, (d) => {
          info.textContent = d.left > 0 ?
              fill('Closing orders sent for #1 position(s); #2 could not be closed - see the log.', d.closed, d.left) :
              t('Closing orders sent for every position.');
      });
    });

    async function load() {
      const [d, pw] = await Promise.all([
        ctx.api.get('trading_positions', { sort: state.sort, asc: state.asc ? 1 : 0 }),
        ctx.api.get('close_password'),
      ]);
      required = !!(pw && pw.required);
      state.sort = d.sort;
      state.asc = d.asc;
      connected = !!d.connected;
      rows = d.rows || [];
      const keys = new Set(rows.map((r) => r.uidc + '|' + r.account));
      for (const k of Array.from(picked)) if (!keys.has(k)) picked.delete(k);
      refreshButtons();
      if (!rows.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No open position at a target.') }));
        return;
      }
      const largest = Math.max(0, ...rows.map((r) => Math.abs(Number(r.value)) || 0));
      const sign = (r) => 'num ' + signClass(r.sign);
      const cols = [];
      if (ctx.operator)
        cols.push({
          label: '',
          cell: (r) => {
            const key = r.uidc + '|' + r.account;
            const box = el('input', { attrs: { type: 'checkbox', 'data-write': '', 'aria-label': t('Pick'), checked: picked.has(key) } });
            box.addEventListener('change', () => {
              if (box.checked) picked.add(key); else picked.delete(key);
              refreshButtons();
            });
            return box;
          },
        });
      cols.push(
        { label: t('Master'), sort: 0, cell: (r) => r.master },
        { label: t('Symbol'), sort: 1, cell: (r) => r.symbol },
        { label: t('MetaTrader symbols'), sort: 2, cell: (r) => r.mtsymbol },
        { label: t('Account'), sort: 3, cell: (r) => r.account },
        { label: t('Position'), sort: 4, cell: (r) => r.position, cls: sign },
        { label: t('Avg price'), sort: 5, cell: (r) => r.avgprice, cls: () => 'num' },
        { label: t('Value'), sort: 6, cell: (r) => r.value, cls: sign },
        { label: '', cell: (r) => bar(Number(r.value), largest), cls: () => 'bar-cell' });
      for (const r of rows) r.__attrs = { 'data-uidc': String(r.uidc), 'data-account': r.account };
      const parts = [sortedTable(cols, rows, state, (sort, asc) => {
        state.sort = sort;
        state.asc = asc;
        load().catch((e) => { msg.textContent = e.message; });
      }, { class: 'grid', attrs: { id: 'positions-table' } })];
      if (!connected) parts.unshift(el('p', { class: 'msg warn', text: t('No target is connected: closing waits for a connection.') }));
      clear(body).append(...parts);
    }

    await load();
    ctx.reloadOn(TOPICS, load, 300);
  },
};
