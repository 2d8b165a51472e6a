// The overview: today's and this week's copies, the live counts of sources, targets and routes, the copier's own
// time and the round trip, and the last four hours in 5-minute buckets drawn as SVG through DOM calls.
import { el, svg, clear } from '../lib/dom.js';

function tile(label, value, sub, state) {
  return el('div', { class: ['tile', state ? 'state-' + state : ''] },
    el('div', { class: 'tile-label', text: label }),
    el('div', { class: 'tile-value', text: value }),
    sub ? el('div', { class: 'tile-sub', text: sub }) : null);
}

function liveState(live, total) {
  if (!total) return 'plain';
  return live >= total ? 'good' : live > 0 ? 'warn' : 'bad';
}

function ms(us) { return (Number(us) / 1000).toFixed(us >= 10000 ? 0 : 1) + ' ms'; }

// The chart: one bar pair per bucket, copied above the axis and not copied below it.
function chart(c, t, fill) {
  const W = 720, H = 160, mid = 110, n = (c.copied || []).length || 48;
  const top = Math.max(1, ...(c.copied || []), ...(c.not_copied || []));
  const bw = W / n;
  const bars = [];
  for (let i = 0; i < n; i++) {
    const a = Number(c.copied[i] || 0), b = Number(c.not_copied[i] || 0);
    const from = new Date(Number(c.from_ms) + i * Number(c.bucket_ms));
    const title = fill('#1: #2 copied, #3 not copied', from.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }), a, b);
    if (a > 0) bars.push(svg('rect', { class: 'bar-copied', x: i * bw + 1, y: mid - (a / top) * (mid - 8), width: bw - 2, height: (a / top) * (mid - 8), 'data-bucket': i, 'data-count': a }, svg('title', { text: title })));
    if (b > 0) bars.push(svg('rect', { class: 'bar-missed', x: i * bw + 1, y: mid, width: bw - 2, height: (b / top) * (H - mid - 4), 'data-bucket': i, 'data-count': b }, svg('title', { text: title })));
  }
  const start = new Date(Number(c.from_ms));
  return el('figure', { class: 'chart' },
    svg('svg', { viewBox: `0 0 ${W} ${H}`, preserveAspectRatio: 'none', class: 'chart-svg', role: 'img', 'aria-label': t('The last four hours') },
      svg('line', { class: 'axis', x1: 0, x2: W, y1: mid, y2: mid }), bars),
    el('figcaption', { class: 'legend' },
      el('span', { class: 'key key-copied', text: t('copied') }),
      el('span', { class: 'key key-missed', text: t('not copied') }),
      el('span', { class: 'hint', text: fill('from #1, 5 minutes a bar, highest #2', start.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }), top) })));
}

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    const body = el('div', { class: 'overview' });
    const bar = el('div', { class: 'screen-bar' }, el('h1', { text: t('Overview') }));
    if (ctx.operator) {
      bar.appendChild(el('button', {
        class: 'btn', attrs: { type: 'button', id: 'clear-errors', 'data-write': '' }, text: t('Clear errors'),
        on: {
          click: async () => {
            const r = await ctx.api.post('clear_errors', {});
            if (r.status === 200) { ctx.toast(t('The error counters are cleared.'), 'good'); load(); ctx.refreshStatus(); }
            else ctx.toast(ctx.api.errorText(r), 'bad');
          },
        },
      }));
    }
    root.append(bar, body);
    async function load() {
      const o = await ctx.api.get('overview');
      clear(body).append(
        el('div', { class: 'tiles' },
          tile(t('Today copied'), String(o.today.copied), fill('#1 not copied', o.today.not_copied), o.today.not_copied > 0 ? 'warn' : ''),
          tile(t('This week copied'), String(o.week.copied), fill('#1 not copied', o.week.not_copied), o.week.not_copied > 0 ? 'warn' : ''),
          tile(t('Sources'), `${o.sources.live}/${o.sources.total}`, t('live / total'), liveState(o.sources.live, o.sources.total)),
          tile(t('Targets'), `${o.targets.live}/${o.targets.total}`, t('live / total'), liveState(o.targets.live, o.targets.total)),
          tile(t('Routes'), `${o.routes.live}/${o.routes.total}`, t('live / total'), liveState(o.routes.live, o.routes.total)),
          tile(t('Copier time'), o.copier_time_us.n ? ms(o.copier_time_us.p50) : '-', o.copier_time_us.n ? fill('median of #1, max #2', o.copier_time_us.n, ms(o.copier_time_us.max)) : t('no copy yet')),
          tile(t('Round trip'), o.round_trip_us.n ? ms(o.round_trip_us.p50) : '-', o.round_trip_us.n ? fill('median of #1, mean #2', o.round_trip_us.n, ms(o.round_trip_us.avg)) : t('no copy yet'))),
        el('h2', { text: t('The last four hours') }),
        chart(o.chart, t, fill));
    }
    await load();
    ctx.reloadOn(['orders', 'routing', 'sources', 'targets', 'status', 'executions'], load, 500);
    const timer = setInterval(() => load().catch(() => {}), 15000);
    return () => clearInterval(timer);
  },
};
