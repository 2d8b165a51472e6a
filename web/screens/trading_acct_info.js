// Account information: every IB target with a master account, its summaries per account, positions, working
// orders and fills. An operator closes one account or one contract of a target after a question naming exactly
// that scope (the request always names target, account and contract: an empty one would close everything), and
// refreshes the FA groups of the login.
import { el, clear, table } from '../lib/dom.js';
import { busy, postClose, TOPICS } from './trading_common.js';

function money(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : '-';
}

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    ctx.css('trading.css');
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert', id: 'acct-msg' } });
    const info = el('p', { class: 'msg info', attrs: { id: 'acct-info' } });
    const refresh = el('button', { class: 'btn', attrs: { type: 'button', id: 'fa-refresh', 'data-write': '' }, text: t('Refresh FA groups') });
    const body = el('div');
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Account information') }), ctx.operator ? refresh : null), msg, info, body);
    let required = true;

    refresh.addEventListener('click', () => busy(refresh, async () => {
      msg.textContent = '';
      const r = await ctx.api.post('trading_fa_update', {});
      if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
      else info.textContent = t('FA groups read again.');
      await load();
    }));

    async function close(button, scope, question) {
      if (!(await ctx.dialogs.ask(t('Close positions'), question))) return;
      await busy(button, async () => {
        msg.textContent = '';
        info.textContent = '';
        const r = await postClose(ctx, required, 'trading_acct_close', scope);
        if (r === null) return;
        if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
        else if (r.data.sent < 0) msg.textContent = t('The close was refused: the target cannot place orders now.');
        else info.textContent = fill('#1 closing order(s) sent.', r.data.sent);
        await load();
      });
    }

    function closeButton(label, scope, question) {
      const b = el('button', { class: 'btn btn-small', attrs: { type: 'button', 'data-write': '', 'data-close': `${scope.target}|${scope.account}|${scope.conid}` }, text: label });
      b.addEventListener('click', () => close(b, scope, question));
      return ctx.operator ? b : null;
    }

    async function load() {
      const [d, pw] = await Promise.all([ctx.api.get('trading_acct_info'), ctx.api.get('close_password')]);
      required = !!(pw && pw.required);
      const targets = d.targets || [];
      if (!targets.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No IB target with a master account.') }));
        return;
      }
      const sections = targets.map((tg) => {
        const summaries = table([t('Account'), t('Net liquidation'), t('Cash'), t('Maint. margin'), t('Change'), ''],
          (tg.summaries || []).map((s) => {
            const change = s.delta_known ? money(s.nlv_delta) + (s.delta_since_start ? ' ' + t('(since the first value today)') : '') : '-';
            const cls = s.delta_known ? (s.nlv_delta > 0 ? 'long' : s.nlv_delta < 0 ? 'short' : '') : '';
            return el('tr', null, el('td', { text: s.account || t('All') }), el('td', { class: 'num', text: money(s.nlv) }),
              el('td', { class: 'num', text: money(s.cash) }), el('td', { class: 'num', text: money(s.maint_margin) }),
              el('td', { class: ['num', cls], text: change }),
              el('td', null, s.account
                ? closeButton(t('Close account'), { target: tg.id, account: s.account, conid: 0 },
                  fill('Close every position of account #1 at #2?', s.account, tg.tag))
                : closeButton(t('Close target'), { target: tg.id, account: '', conid: 0 },
                  fill('Close every position of every account at #1?', tg.tag))));
          }), { class: 'grid', attrs: { 'data-target': String(tg.id) } });
        const positions = (d.positions || []).filter((p) => p.target === tg.id);
        const posTable = positions.length ? table([t('Account'), t('Symbol'), t('Type'), t('Currency'), t('Position'), t('Avg cost'), ''],
          positions.map((p) => el('tr', null, el('td', { text: p.account }), el('td', { text: p.symbol }), el('td', { text: p.sec_type }),
            el('td', { text: p.currency }), el('td', { class: ['num', p.position > 0 ? 'long' : p.position < 0 ? 'short' : ''], text: String(p.position) }),
            el('td', { class: 'num', text: String(p.avg_cost) }),
            el('td', null, closeButton(t('Close contract'), { target: tg.id, account: p.account, conid: p.conid },
              fill('Close #1 in account #2 at #3?', p.symbol, p.account, tg.tag))))),
          { class: 'grid acct-positions' }) : el('p', { class: 'hint', text: t('No open position.') });
        const orders = (d.orders || []).filter((o) => o.target === tg.id);
        const orderTable = orders.length ? table([t('Order'), t('Account'), t('Symbol'), t('Action'), t('Type'), t('Quantity'), t('Filled'), t('Limit'), t('Status')],
          orders.map((o) => [o.order_id, o.account, o.symbol, o.action, o.type, String(o.qty), String(o.filled), String(o.limit_price), o.status]),
          { class: 'grid acct-orders' }) : null;
        const execs = (d.executions || []).filter((e) => e.target === tg.id);
        const execTable = execs.length ? table([t('Time'), t('Account'), t('Symbol'), t('Side'), t('Quantity'), t('Price')],
          execs.map((e) => [e.time, e.account, e.symbol, e.side, String(e.qty), String(e.price)]), { class: 'grid acct-execs' }) : null;
        return el('section', { class: 'acct-target card', attrs: { 'data-target': String(tg.id) } },
          el('h2', { text: tg.tag + (tg.is_fa ? ' \u00b7 FA' : '') }),
          summaries,
          el('h3', { text: t('Positions') }), posTable,
          orderTable ? [el('h3', { text: t('Working orders') }), orderTable] : null,
          execTable ? [el('h3', { text: t('Executions') }), execTable] : null);
      });
      clear(body).append(...sections);
    }

    await load();
    ctx.reloadOn(TOPICS, load, 500);
  },
};
