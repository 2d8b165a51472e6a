import { mark } from '../lib/i18n.js';
// Errors: what was refused or not sent, newest first, grouped by severity.
import { el, table, clear } from '../lib/dom.js';
import { time } from '../lib/when.js';

const SEVERITIES = [['refused', mark('Refused by the broker')], ['not_sent', mark('Not sent')]];

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    const body = el('div');
    root.append(el('h1', { text: t('Errors') }), body);
    async function load() {
      const rows = await ctx.api.get('errors');
      clear(body);
      if (!rows.length) { body.appendChild(el('p', { class: 'hint', attrs: { id: 'errors-none' }, text: t('No error.') })); return; }
      for (const [severity, title] of SEVERITIES) {
        const mine = rows.filter((r) => r.severity === severity);
        if (!mine.length) continue;
        body.append(el('h2', { text: fill('#1 (#2)', t(title), mine.length) }),
          table([t('Time'), t('Source'), t('Target'), t('Ticket'), t('Symbol'), t('Code'), t('What'), t('Reason'), t('Message')],
            mine.map((r) => [time(r.ms), r.source, r.target_tag || (r.target > 0 ? String(r.target) : ''), el('code', { text: r.ticket }), r.symbol,
              r.code ? String(r.code) : '', r.what, r.reason, r.message]),
            { class: 'grid', attrs: { 'data-severity': severity } }));
      }
    }
    await load();
    ctx.reloadOn(['orders', 'status'], load, 500);
  },
};
