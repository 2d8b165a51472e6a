// Sources: every source the copier watches, with its state; operators switch one on or off.
import { el, table, clear } from '../lib/dom.js';
import { switchButton } from '../lib/form.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert' } });
    const body = el('div');
    root.append(el('h1', { text: t('Sources') }), msg, body);
    async function load() {
      const rows = await ctx.api.get('sources');
      if (!rows.length) { clear(body).appendChild(el('p', { class: 'hint', text: t('No source yet.') })); return; }
      clear(body).appendChild(table(
        [t('Source'), t('Kind'), t('Name'), t('Id'), t('State'), t('Copy mode'), ctx.operator ? '' : null].filter((x) => x !== null),
        rows.map((s) => {
          const cells = [s.label, s.kind, s.name, el('code', { text: s.id }),
            el('span', { class: 'badge state-' + (s.running ? 'good' : s.active ? 'warn' : 'plain'), text: `${s.state}${s.running ? ' \u00b7 ' + t('running') : ''}` }),
            s.mode];
          if (ctx.operator)
            cells.push(switchButton(ctx, msg, { action: 'source_active', payload: { source: s.id }, on: s.active, attrs: { 'data-source': s.id }, reload: load }));
          return cells;
        }), { class: 'grid', attrs: { id: 'sources-table' } }));
    }
    await load();
    ctx.reloadOn(['sources'], load, 300);
  },
};
