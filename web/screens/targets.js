// Targets: every target account with its connection and net liquidation value; operators switch one on or off.
import { el, table, clear } from '../lib/dom.js';
import { num } from '../lib/when.js';
import { switchButton } from '../lib/form.js';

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
          cells.push(switchButton(ctx, msg, { action: 'target_active', payload: { target: tg.id }, on: tg.enabled, attrs: { 'data-target': String(tg.id) }, reload: load }));
        return cells;
      }), { class: 'grid', attrs: { id: 'targets-table' } }));
    }
    await load();
    ctx.reloadOn(['targets'], load, 300);
  },
};
