// The audit log (operators): who did what from where, newest first. Every field is text.
import { el, table, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const body = el('div');
    const reload = el('button', { class: 'btn', attrs: { type: 'button' }, text: t('Reload'), on: { click: () => load() } });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Audit log') }), reload), body);
    async function load() {
      const a = await ctx.api.get('web_audit');
      const rows = (a.rows || []).slice().reverse().map((r) => [r.time, r.user, r.address, r.action, r.result]);
      clear(body).appendChild(table([t('Time'), t('User'), t('Address'), t('Action'), t('Result')], rows, { class: 'grid audit', attrs: { id: 'audit-table' } }));
    }
    await load();
  },
};
