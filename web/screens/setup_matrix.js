// The routing matrix: every source a column, every target a row, every connector a tile that says whether copies
// flow, with the counters of copies, refusals and orders not sent since the marks were last cleared. Read again when
// the feed reports a change of the sources, the targets or the routing. Every text from the copier is set as text.
import { el, clear } from '../lib/dom.js';

const TOPICS = ['sources', 'targets', 'routing'];
// Feed items come in bursts (a connect changes a source and its tiles): one read per burst.
const RELOAD_DELAY_MS = 250;

const KIND_LABELS = { mt: 'MT', tws: 'TWS', signal: 'Signal API', remote: 'Remote', client: 'Client Mode' };

function lines(text, cls) {
  return String(text || '')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => el('div', { class: cls }, line));
}

function badge(cls, text) {
  return el('span', { class: 'badge ' + cls }, text);
}

function sourceHead(s, ctx) {
  const badges = [];
  if (s.kind) badges.push(badge('kind', ctx.t(KIND_LABELS[s.kind] || s.kind)));
  if (s.group === 1) badges.push(badge('client', ctx.t('Client Mode')));
  if (s.group === 2) badges.push(badge('client stopped', ctx.t('Client Mode: entries stopped')));
  if (s.blocked_by_hand) badges.push(badge('blocked', ctx.t('blocked by hand')));
  return el(
    'th',
    { class: 'source state-' + s.state_name, attrs: { scope: 'col', title: s.header, 'data-key': s.key } },
    el('div', { class: 'head-lines' }, ...lines(s.header, 'head-line')),
    el('div', { class: 'badges' }, ...badges),
  );
}

function targetHead(t, ctx) {
  // The row text starts with the row's name; the name is shown once, above the other lines.
  const rest = String(t.text || '').split('\n');
  if (rest[0] === t.name) rest.shift();
  const badges = [];
  if (t.kind) badges.push(badge('kind', ctx.t(KIND_LABELS[t.kind] || t.kind)));
  if (t.kind && !t.enabled) badges.push(badge('disabled', ctx.t('disabled')));
  return el(
    'th',
    { class: 'target state-' + t.state_name, attrs: { scope: 'row', 'data-id': String(t.id) } },
    el('div', { class: 'target-name' }, t.name),
    el('div', { class: 'head-lines' }, ...lines(rest.join('\n'), 'head-line')),
    el('div', { class: 'badges' }, ...badges),
  );
}

function counter(cls, count, tooltip) {
  const props = { class: 'count ' + cls + (count ? '' : ' zero') };
  if (tooltip) props.attrs = { title: tooltip };
  return el('span', props, String(count));
}

function tile(c) {
  const props = {
    class: 'cell tile-' + c.state + (c.group ? ' group' : ''),
    attrs: { 'data-source': c.source, 'data-target': String(c.target) },
  };
  if (c.detail) props.attrs.title = c.detail;
  return el(
    'td',
    props,
    c.marker ? el('div', { class: 'marker' }, c.marker) : '',
    c.brief ? el('div', { class: 'brief' }, c.brief) : '',
    c.exists || c.group
      ? el(
          'div',
          { class: 'counters' },
          counter('copies', c.copies, c.copies_text),
          counter('errors', c.errors, c.errors_text),
          counter('warnings', c.warnings, c.warnings_text),
        )
      : '',
  );
}

function table(data, ctx) {
  const columns = data.sources.length;
  const head = el(
    'tr',
    {},
    el('th', { class: 'corner' }, ctx.t('Targets \\ Sources')),
    ...data.sources.map((s) => sourceHead(s, ctx)),
  );
  const rows = data.targets.map((t, r) =>
    el('tr', {}, targetHead(t, ctx), ...data.cells.slice(r * columns, (r + 1) * columns).map((c) => tile(c))),
  );
  return el('table', { class: 'matrix-table' }, el('thead', {}, head), el('tbody', {}, ...rows));
}

function since(ms) {
  const d = new Date(ms);
  return d.toLocaleString();
}

export default {
  async render(root, ctx) {
    if (ctx.css) ctx.css('setup_matrix.css');
    let descending = ctx.params && ctx.params.sort === 'desc';
    let timer = null;
    let reading = false;
    let again = false;

    const allOn = el('span', { class: 'all-on' });
    const counted = el('span', { class: 'since' });
    const sortButton = el('button', { class: 'sort', attrs: { type: 'button' } });
    const body = el('div', { class: 'matrix-scroll' });
    clear(root);
    root.append(
      el(
        'section',
        { class: 'matrix-screen' },
        el('header', { class: 'matrix-bar' }, el('h2', {}, ctx.t('Routing matrix')), allOn, counted, sortButton),
        body,
      ),
    );

    function drawSort() {
      sortButton.textContent = ctx.t('Sort targets') + (descending ? ' \u2191' : ' \u2193');
    }

    function draw(data) {
      allOn.className = 'all-on ' + (data.all_on ? 'on' : 'off');
      allOn.textContent = data.all_on ? ctx.t('Copying: a connector is on') : ctx.t('Copying: every connector is off');
      counted.textContent = ctx.fill(ctx.t('Counted since #1'), since(data.marks_since_ms));
      clear(body);
      if (!data.sources.length && !data.targets.length) {
        body.append(el('p', { class: 'empty' }, ctx.t('No source and no target yet.')));
        return;
      }
      body.append(table(data, ctx));
    }

    async function load() {
      if (reading) {
        again = true;
        return;
      }
      reading = true;
      try {
        draw(await ctx.api.get('setup_matrix', descending ? { sort: 'desc' } : {}));
      } catch (e) {
        clear(body);
        body.append(el('p', { class: 'error' }, e.message || String(e)));
      } finally {
        reading = false;
        if (again) {
          again = false;
          load();
        }
      }
    }

    sortButton.addEventListener('click', () => {
      descending = !descending;
      drawSort();
      load();
    });
    drawSort();

    const unsubscribe = ctx.onFeed(TOPICS, () => {
      clearTimeout(timer);
      timer = setTimeout(load, RELOAD_DELAY_MS);
    });
    await load();
    return () => {
      clearTimeout(timer);
      if (unsubscribe) unsubscribe();
    };
  },
};
