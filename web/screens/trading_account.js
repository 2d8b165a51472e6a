// Account: the money of one IB login as the broker reports it: four cards (net liquidation, margin, free, change),
// the margin utilisation as a bar, one line per account and the cash per currency of the chosen tab.
import { el, svg, clear, table } from '../lib/dom.js';
import { TOPICS } from './trading_common.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    ctx.css('trading.css');
    let target = Number(ctx.params.target || 0), tab = Number(ctx.params.tab || 0);
    const picker = el('select', { class: 'input', attrs: { id: 'account-target', 'aria-label': t('Target') } });
    picker.addEventListener('change', () => { target = Number(picker.value); tab = 0; load().catch(() => {}); });
    const body = el('div', { attrs: { id: 'account-page' } });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Account') }), picker), body);

    function card(c) {
      return el('div', { class: ['tile', 'status-' + c.status] },
        el('div', { class: 'tile-label', text: c.caption }),
        el('div', { class: 'card-value', text: c.value }),
        el('div', { class: 'card-note', text: c.note }));
    }

    function utilisation(d) {
      if (!(d.util_pct >= 0)) return null;
      const pct = Math.min(100, Math.max(0, d.util_pct));
      return el('div', { class: 'util' },
        el('div', { text: d.util_text }),
        svg('svg', { class: 'util-svg', viewBox: '0 0 100 4', preserveAspectRatio: 'none', role: 'img', 'aria-label': d.util_text },
          svg('rect', { class: 'util-track', x: 0, y: 0, width: 100, height: 4 }),
          svg('rect', { class: ['util-fill', 'status-' + d.util_status].join(' '), x: 0, y: 0, width: pct, height: 4, 'data-pct': String(d.util_pct) })));
    }

    async function load() {
      const d = await ctx.api.get('trading_account', { target, tab });
      target = d.selected;
      tab = d.currency_tab;
      clear(picker).append(...(d.targets || []).map((v) => el('option', {
        attrs: { value: String(v.id) }, text: v.label + (v.connected ? '' : ' \u2013 ' + t('not connected')) })));
      picker.value = String(d.selected);
      picker.disabled = (d.targets || []).length < 2;
      const tabs = el('div', { class: 'tabs', attrs: { role: 'tablist', id: 'currency-tabs' } },
        (d.currency_tabs || []).map((name, i) => el('button', {
          class: ['tab', i === d.currency_tab ? 'active' : ''],
          attrs: { type: 'button', role: 'tab', 'aria-selected': i === d.currency_tab ? 'true' : 'false' },
          text: name,
          on: { click: () => { tab = i; load().catch(() => {}); } },
        })));
      const accounts = table([t('Account'), t('Net liquidation'), t('Maint. margin'), t('Free'), t('Utilisation')],
        (d.accounts || []).map((a) => el('tr', null, el('td', { text: a.account }), el('td', { class: 'num', text: a.nlv }),
          el('td', { class: 'num', text: a.margin }), el('td', { class: 'num', text: a.free }),
          el('td', { class: ['num', 'status-' + a.util_status], text: a.util })), { class: 'grid', attrs: { id: 'account-lines' } });
      const currencies = table([t('Currency'), t('Balance'), t('Rate'), t('Value')],
        (d.currencies || []).map((c) => el('tr', null, el('td', { text: c.code }),
          el('td', { class: ['num', 'status-' + c.status], text: c.balance }), el('td', { class: 'num', text: c.rate }),
          el('td', { class: 'num', text: c.value }))), { class: 'grid', attrs: { id: 'account-currencies' } });
      clear(body).append(
        el('h2', { text: d.title }), el('p', { class: 'hint', text: d.subtitle }),
        el('div', { class: 'tiles', attrs: { id: 'account-cards' } }, (d.cards || []).map(card)),
        utilisation(d), accounts, tabs, currencies);
    }

    await load();
    ctx.reloadOn(TOPICS, load, 500);
  },
};
