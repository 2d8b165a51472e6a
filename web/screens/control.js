// The control page: the three server ports with their switches and states, why nothing arrived (orders not copied
// and orders the broker refused, as a bar chart), how full the data folder is, and the targets' error count.
import { el, svg, clear, table } from '../lib/dom.js';
import { byteSize } from '../lib/size.js';

const BAR_H = 22;
const LABEL_W = 260;
const CHART_W = 720;

export default {
  async render(root, ctx) {
    ctx.css('settings.css');
    const body = el('div');
    root.append(el('h1', { text: ctx.t('Control') }), body);
    const load = async () => {
      const page = await ctx.api.get('control');
      clear(body).append(ports(ctx, page.ports, load), why(ctx, page.why, page.why_since_ms),
        dataFolder(ctx, page.data_folder), errors(ctx, page.errors));
    };
    await load();
    ctx.reloadOn(['status', 'error'], load, 1000);
  },
};

const TONES = { good: 'good', warn: 'warn', bad: 'bad', none: 'plain' };

function ports(ctx, rows, reload) {
  const { t } = ctx;
  return el('section', { class: 'panel' }, el('h2', { text: t('Server ports') }), table(
    [t('Port'), t('Number'), t('On'), t('State')],
    rows.map((p) => {
      let on;
      if (ctx.operator) {
        on = el('input', { attrs: { type: 'checkbox', 'aria-label': p.name, 'data-write': '', 'data-port': String(p.which) } });
        on.checked = p.enabled;
        on.addEventListener('change', async () => {
          const r = await ctx.api.post('control_port', { which: p.which, on: on.checked });
          if (r.status !== 200) ctx.toast(ctx.api.errorText(r), 'bad');
          else if (r.data.state === -1) ctx.toast(ctx.fill('#1 failed to open - see the log.', p.name), 'bad');
          await reload();
        });
      } else {
        on = el('span', { text: p.enabled ? t('on') : t('off') });
      }
      return [p.name, String(p.port), on,
        el('span', { class: 'badge state-' + (TONES[p.tone] || 'plain'), attrs: { 'data-tone': p.tone }, text: p.status })];
    }), { class: 'grid ports', attrs: { id: 'ports-table' } }));
}

// One bar per reason; not copied and refused by the broker in two colours, each bar labelled with its count.
function why(ctx, bars, since) {
  const head = el('h2', { text: ctx.t('Why nothing arrived') });
  const note = el('p', { class: 'setting-help', text: since > 0
    ? ctx.fill('Counted since #1.', new Date(since).toLocaleString()) : ctx.t('Counted over everything on record.') });
  if (!bars.length) return el('section', { class: 'panel' }, head, note, el('p', { text: ctx.t('Nothing was held back.') }));
  const max = Math.max(...bars.map((b) => b.n), 1);
  const height = bars.length * (BAR_H + 6) + 6;
  const chart = svg('svg', { class: 'why-chart', viewBox: `0 0 ${CHART_W} ${height}`, role: 'img',
                             'aria-label': ctx.t('Why nothing arrived') });
  bars.forEach((b, i) => {
    const y = 6 + i * (BAR_H + 6);
    const w = Math.max(2, Math.round((CHART_W - LABEL_W - 60) * b.n / max));
    const label = b.label.length > 40 ? b.label.slice(0, 39) + '\u2026' : b.label;
    const bar = svg('rect', { x: LABEL_W, y, width: w, height: BAR_H, class: b.refused ? 'bar refused' : 'bar not-copied' });
    bar.append(svg('title', {}, b.tip || b.label));
    chart.append(svg('text', { x: LABEL_W - 8, y: y + BAR_H - 6, class: 'bar-label' }, label), bar,
      svg('text', { x: LABEL_W + w + 6, y: y + BAR_H - 6, class: 'bar-count' }, String(b.n)));
  });
  const legend = el('p', { class: 'legend' },
    el('span', { class: 'swatch not-copied' }), el('span', { text: ctx.t('not copied') }),
    el('span', { class: 'swatch refused' }), el('span', { text: ctx.t('refused by the broker') }));
  return el('section', { class: 'panel' }, head, note, chart, legend);
}

function dataFolder(ctx, folder) {
  const head = el('h2', { text: ctx.t('Data folder') });
  if (!folder) return el('section', { class: 'panel' }, head, el('p', { text: ctx.t('Not measured yet.') }));
  const total = folder.free >= 0 ? folder.used + folder.free : folder.used;
  const share = total > 0 ? Math.min(1, folder.used / total) : 1;
  const usage = el('div', { class: 'usage' + (folder.budget_mb > 0 ? ' over' : ''), attrs: { role: 'meter',
    'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': String(Math.round(share * 100)) } },
    svg('svg', { viewBox: '0 0 100 6', preserveAspectRatio: 'none', class: 'usage-bar' },
      svg('rect', { x: 0, y: 0, width: 100, height: 6, class: 'usage-free' }),
      svg('rect', { x: 0, y: 0, width: Math.max(0.5, share * 100), height: 6, class: 'usage-used' })));
  const lines = [el('p', { class: 'path', text: folder.path }), usage,
    el('p', { text: ctx.fill('#1 used, #2 free; the order book #3.', byteSize(folder.used),
      folder.free >= 0 ? byteSize(folder.free) : ctx.t('unknown'), byteSize(folder.orders_db)) })];
  if (folder.budget_mb > 0)
    lines.push(el('p', { class: 'error', text: ctx.fill('Larger than its limit of #1 MB even after the cleanup.',
      String(folder.budget_mb)) }));
  return el('section', { class: 'panel' }, head, ...lines);
}

function errors(ctx, n) {
  const link = el('a', { text: ctx.fill('#1 target error(s)', String(n)),
                         attrs: { href: '#/errors', class: n > 0 ? 'error' : null, 'data-errors': String(n) } });
  return el('section', { class: 'panel' }, el('h2', { text: ctx.t('Errors') }), el('p', {}, link));
}
