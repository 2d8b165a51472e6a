// The routing matrix: every source a column, every target a row, every connector a tile that says whether copies
// flow, with the counters of copies, refusals and orders not sent since the marks were last cleared. Read again when
// the feed reports a change of the sources, the targets or the routing. Every text from the copier is set as text.
import { el, clear } from '../lib/dom.js';

const TOPICS = ['sources', 'targets', 'routing'];
// Feed items come in bursts (an EA that attaches changes its source and its tiles): one read per burst.
const RELOAD_DELAY_MS = 300;

const KIND_LABELS = { mt: 'MetaTrader', tws: 'TWS', signal: 'Signal API', remote: 'Remote copier', client: 'Client Mode' };

function lines(text) {
  return String(text || '').split('\n').filter((line) => line !== '').map((line) => el('div', { class: 'head-line', text: line }));
}

function badge(cls, text) {
  return el('span', { class: 'mx-badge ' + cls, text });
}

function sourceHead(s, t) {
  return el('th', { class: ['mx-source', 'state-' + s.state_name], attrs: { scope: 'col', title: s.header, 'data-key': s.key } },
    el('div', { class: 'head-lines' }, lines(s.header)),
    el('div', { class: 'mx-badges' },
      s.kind ? badge('kind', t(KIND_LABELS[s.kind] || s.kind)) : null,
      s.group === 1 ? badge('client', t('Client Mode')) : null,
      s.group === 2 ? badge('client stopped', t('Client Mode: new entries stopped')) : null,
      s.blocked_by_hand ? badge('blocked', t('blocked by hand')) : null));
}

function targetHead(tg, t) {
  // The row text begins with the row's name: the name is shown once, above the other lines.
  const rest = String(tg.text || '').split('\n');
  if (rest[0] === tg.name) rest.shift();
  return el('th', { class: ['mx-target', 'state-' + tg.state_name], attrs: { scope: 'row', 'data-id': String(tg.id) } },
    el('div', { class: 'mx-target-name', text: tg.name }),
    el('div', { class: 'head-lines' }, lines(rest.join('\n'))),
    el('div', { class: 'mx-badges' },
      tg.kind ? badge('kind', t(KIND_LABELS[tg.kind] || tg.kind)) : null,
      tg.kind ? badge(tg.enabled ? 'enabled' : 'disabled', tg.enabled ? t('enabled') : t('disabled')) : null));
}

function counter(kind, count, tooltip, open) {
  return el('button', {
    class: ['mx-count', kind, count ? '' : 'zero'],
    attrs: { type: 'button', title: tooltip || null, disabled: count ? null : true, 'data-count': kind },
    on: { click: open },
    text: String(count),
  });
}

function tile(c, ctx) {
  return el('td', {
    class: ['mx-cell', 'tile-' + c.state, c.group ? 'group' : ''],
    attrs: { title: c.detail || null, 'data-source': c.source, 'data-target': String(c.target), 'data-state': c.state },
  },
  c.marker ? el('div', { class: 'mx-marker', text: c.marker }) : null,
  c.brief ? el('div', { class: 'mx-brief', text: c.brief }) : null,
  c.exists || c.group
    ? el('div', { class: 'mx-counters' },
      counter('copies', c.copies, c.copies_text, () => ctx.go('journal', { target: String(c.target) })),
      counter('errors', c.errors, c.errors_text, () => ctx.go('errors')),
      counter('warnings', c.warnings, c.warnings_text, () => ctx.go('errors')))
    : null);
}

function matrixTable(data, ctx) {
  const { t } = ctx;
  const n = data.sources.length;
  return el('table', { class: 'mx-table', attrs: { id: 'matrix-table' } },
    el('thead', null, el('tr', null,
      el('th', { class: 'mx-corner', text: t('Targets ↓  Sources →') }),
      data.sources.map((s) => sourceHead(s, t)))),
    el('tbody', null, data.targets.map((tg, r) =>
      el('tr', null, targetHead(tg, t), data.cells.slice(r * n, (r + 1) * n).map((c) => tile(c, ctx))))));
}

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    ctx.css('setup_matrix.css');
    let descending = ctx.params.sort === 'desc';
    const allOn = el('span', { class: 'mx-all-on', attrs: { id: 'matrix-all-on' } });
    const since = el('span', { class: 'hint mx-since' });
    const sort = el('button', { class: 'btn btn-small', attrs: { type: 'button', id: 'matrix-sort' } });
    const body = el('div', { class: 'mx-scroll' });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Routing matrix') }), allOn, since, sort), body);

    const showSort = () => { sort.textContent = t('Sort targets') + (descending ? ' Z→A' : ' A→Z'); };
    function draw(data) {
      allOn.className = 'mx-all-on ' + (data.all_on ? 'on' : 'off');
      allOn.textContent = data.all_on ? t('Copying: connectors on') : t('Copying: every connector off');
      since.textContent = fill('Counted since #1', new Date(Number(data.marks_since_ms)).toLocaleString());
      if (!data.sources.length && !data.targets.length) {
        clear(body).appendChild(el('p', { class: 'hint', text: t('No source and no target yet.') }));
        return;
      }
      clear(body).appendChild(matrixTable(data, ctx));
    }
    async function load() {
      draw(await ctx.api.get('setup_matrix', descending ? { sort: 'desc' } : {}));
    }
    sort.addEventListener('click', () => {
      descending = !descending;
      showSort();
      load().catch((e) => ctx.toast(e.message, 'bad'));
    });
    showSort();
    await load();

    let pending = 0;
    ctx.onFeed(TOPICS, () => {
      if (pending) return;
      pending = setTimeout(() => { pending = 0; load().catch(() => {}); }, RELOAD_DELAY_MS);
    });
    return () => { if (pending) clearTimeout(pending); };
  },
};
