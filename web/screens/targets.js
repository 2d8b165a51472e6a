// Targets: every target account with its connection and net liquidation value; operators switch one on or off.
import { el, table, clear } from '../lib/dom.js';
import { num } from '../lib/when.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert' } });
    const body = el('div');
    root.append(el('h1', { text: t('Targets') }), msg, body);
    async function load() {
      const rows = await ctx.api.get('targets');
      if (!rows.length) { clear(body).appendChild(el('p', { class: 'hint', text: t('No target yet.') })); return; }
      const heads = [t('Target'), t('Kind'), t('Address'), t('Master account'), t('Connection'), t('Net liquidation')];
      if (ctx.operator) heads.push('');
      clear(body).appendChild(table(heads, rows.map((tg) => {
        const cells = [`${tg.tag} ${tg.label}`.trim(), tg.kind, tg.host ? `${tg.host}:${tg.port} #${tg.client_id}` : '', tg.master,
          el('span', { class: 'badge state-' + (tg.state === 'connected' ? 'good' : tg.enabled ? 'warn' : 'plain'), text: tg.connection }),
          num(tg.nlv)];
        if (ctx.operator)
          cells.push(el('button', {
            class: 'btn btn-small', attrs: { type: 'button', 'data-write': '', 'data-target': String(tg.id) }, text: tg.enabled ? t('Switch off') : t('Switch on'),
            on: { click: async () => { msg.textContent = ''; const r = await ctx.api.post('target_active', { target: tg.id, on: !tg.enabled }); if (r.status !== 200) msg.textContent = ctx.api.errorText(r); await load(); } },
          }));
        return cells;
      }), { class: 'grid', attrs: { id: 'targets-table' } }));
    }
    await load();
    ctx.onFeed(['targets'], () => load().catch(() => {}));
  },
};
