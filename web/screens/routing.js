// Routing, the live view: targets as rows, sources as columns, one tile per pair with its kind ("none", "off",
// "on", "live") as a class and the copier's marker as text. A click on a connector's tile switches it; a click on a
// target's or a source's head switches that end. Read again on live items of routing, sources and targets. A
// "live" tile says only that both ends are connected: every order still passes the copier's own checks.
import { el, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    root.appendChild(el('div', { class: 'screen-bar' }, el('h1', { text: t('Routing') })));
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert', id: 'routing-msg' } });
    const body = el('div', { class: 'routing-wrap' });
    root.append(msg, body);

    async function act(action, payload) {
      msg.textContent = '';
      const r = await ctx.api.post(action, payload);
      if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
      await load();
    }

    function head(kind, label, sub, on, action, payload, attrs) {
      const inner = [el('span', { class: 'head-label', text: label }), el('span', { class: 'head-sub', text: sub })];
      if (!ctx.operator) return el('div', { class: ['head', kind, on ? 'is-on' : 'is-off'], attrs }, inner);
      return el('button', {
        class: ['head', kind, on ? 'is-on' : 'is-off'],
        attrs: Object.assign({ type: 'button', 'data-write': '', title: on ? t('Switch off') : t('Switch on') }, attrs),
        on: { click: () => act(action, Object.assign({ on: !on }, payload)) },
      }, inner);
    }

    async function load() {
      const d = await ctx.api.get('routing');
      const sources = d.sources || [], targets = d.targets || [];
      if (!sources.length || !targets.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No source or no target yet: the Setup screens create them.') }));
        return;
      }
      const tiles = new Map();
      for (const tile of d.tiles || []) tiles.set(tile.target + '/' + tile.source, tile);
      const headRow = el('tr', null, el('th', { class: 'corner', text: t('Targets ↓ / Sources →') }),
        sources.map((s) => el('th', { class: 'col' },
          head('source', s.label || s.name, `${s.kind} \u00b7 ${s.running ? t('running') : t('not running')}`, s.active,
            'source_active', { source: s.id }, { 'data-source': s.id }))));
      const rows = targets.map((tg) => el('tr', null,
        el('th', { class: 'row-head' },
          head('target', tg.tag ? `${tg.tag} ${tg.label}`.trim() : tg.label, `${tg.kind} \u00b7 ${tg.connection}`, tg.enabled,
            'target_active', { target: tg.id }, { 'data-target': String(tg.id) })),
        sources.map((s) => {
          const tile = tiles.get(tg.id + '/' + s.id) || { state: 'none', marker: '', exists: false };
          const attrs = { 'data-source': s.id, 'data-target': String(tg.id), 'data-state': tile.state };
          const content = [el('span', { class: 'marker', text: tile.marker }),
            tile.exists && tile.multiplier !== undefined ? el('span', { class: 'factor', text: '\u00d7' + tile.multiplier }) : null];
          if (!tile.exists || !ctx.operator) return el('td', null, el('div', { class: ['tile-cell', 'kind-' + tile.state], attrs }, content));
          return el('td', null, el('button', {
            class: ['tile-cell', 'kind-' + tile.state],
            attrs: Object.assign({ type: 'button', 'data-write': '', title: tile.enabled ? t('Switch the connector off') : t('Switch the connector on') }, attrs),
            on: { click: () => act('route_enable', { source: s.id, target: tg.id, on: !tile.enabled }) },
          }, content));
        })));
      clear(body).appendChild(el('table', { class: 'routing', attrs: { id: 'routing-table' } }, el('thead', null, headRow), el('tbody', null, rows)));
    }

    ctx.css('routing.css');
    await load();
    ctx.reloadOn(['routing', 'sources', 'targets'], load, 250);
  },
};
