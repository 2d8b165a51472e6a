// Log files: the log folder walked folder by folder, and one log read through a filter with the findings drawn from
// its errors. Opened with source and/or target (from the routing view) it finds that log first. Every line of a log
// is shown as text.
import { el, clear } from '../lib/dom.js';
import { byteSize } from '../lib/size.js';
import { chip, field, input, select, ticketCell, useCss, windows } from './diag_common.js';

const FILTER_KEYS = ['text', 'step', 'ident', 'min_rank', 'window', 'max'];

function crumbs(ctx, dir, file) {
  const parts = dir ? dir.split('/') : [];
  const bar = el('nav', { class: 'diag-crumbs', attrs: { id: 'diag-crumbs' } },
    el('a', { text: ctx.t('log folder'), attrs: { href: '#/diag_logs' } }));
  let path = '';
  for (const p of parts) {
    path = path ? path + '/' + p : p;
    bar.append(' / ', el('a', { text: p, attrs: { href: '#/diag_logs?dir=' + encodeURIComponent(path) } }));
  }
  if (file) bar.append(' / ', el('span', { text: file.split('/').pop() }));
  return bar;
}

async function folder(root, ctx, dir) {
  const { t } = ctx;
  const page = await ctx.api.get('diag_files', { dir });
  root.append(crumbs(ctx, page.dir, ''));
  if (!page.root_known) {
    root.append(el('p', { class: 'hint', attrs: { id: 'diag-no-root' }, text: t('There is no log folder configured.') }));
    return;
  }
  if (!page.entries.length) {
    root.append(el('p', { class: 'hint', text: t('This folder holds no log files.') }));
    return;
  }
  const rows = page.entries.map((e) => el('tr', { class: e.dir ? 'diag-folder' : 'diag-file' },
    el('td', null, el('a', {
      text: e.dir ? e.name + '/' : e.name,
      attrs: { href: '#/diag_logs?' + (e.dir ? 'dir=' : 'file=') + encodeURIComponent(e.path) },
    })),
    el('td', { text: e.role }),
    el('td', { text: e.dir ? '' : byteSize(e.bytes) }),
    el('td', { text: e.modified })));
  root.append(el('table', { class: 'grid', attrs: { id: 'diag-entries' } },
    el('thead', null, el('tr', null, [t('Name'), t('Role'), t('Size'), t('Changed')].map((h) => el('th', { text: h })))),
    el('tbody', null, rows)));
}

async function viewer(root, ctx, file) {
  const { t } = ctx;
  const p = ctx.params;
  const text = input('diag-text', p.text);
  const step = select('diag-step', [['', t('any step')], ...['MT_RECV', 'MT_POP', 'INGEST', 'PLAN', 'CMD_Q', 'WIRE_OUT',
    'WIRE_IN', 'FILL', 'ERROR', 'WIRE!', 'DROP'].map((s) => [s, s])], p.step || '');
  const ident = input('diag-ident', p.ident);
  const rank = select('diag-rank', [[0, t('everything')], [1, t('debug and above')], [2, t('info and above')],
    [3, t('warnings and errors')], [4, t('errors')], [5, t('critical')]], p.min_rank || 0);
  const when = select('diag-window', windows(t), p.window || 0);
  const apply = el('button', { class: 'btn', text: t('Filter'), attrs: { type: 'submit', id: 'diag-apply' } });
  const form = el('form', { class: 'diag-filters', attrs: { id: 'diag-filter' } },
    field(t('Text'), text), field(t('Step'), step), field(t('Number'), ident), field(t('Level'), rank),
    field(t('Time'), when), apply);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const q = { file, text: text.value, step: step.value, ident: ident.value, min_rank: rank.value, window: when.value };
    for (const k of Object.keys(q)) if (q[k] === '' || q[k] === '0') delete q[k];
    q.file = file;
    ctx.go('diag_logs', q);
  });
  const q = { file };
  for (const k of FILTER_KEYS) if (p[k]) q[k] = p[k];
  const page = await ctx.api.get('diag_query', q);
  const dir = file.includes('/') ? file.slice(0, file.lastIndexOf('/')) : '';
  root.append(crumbs(ctx, dir, file), form);
  const download = el('a', { class: 'btn btn-small', text: t('Download'), attrs: { href: ctx.api.fileUrl('diag_log', { file }), id: 'diag-download', download: '' } });
  root.append(el('p', { class: 'diag-count', attrs: { id: 'diag-count' } },
    page.openable ? ctx.fill('#1 shown of #2', page.shown, page.total) : t('This log file cannot be read.'), ' ', download));
  const rows = page.rows.map((r, i) => el('tr', { class: 'diag-rank-' + r.rank, attrs: { id: 'diag-row-' + i } },
    el('td', { text: r.time }), el('td', { text: r.severity }), el('td', { text: r.where }),
    el('td', { class: 'diag-text', text: r.text }), el('td', null, ticketCell(ctx, r.ticket))));
  if (page.findings.length) {
    root.append(el('h2', { text: t('Findings') }), el('ul', { class: 'diag-findings', attrs: { id: 'diag-findings' } },
      page.findings.map((f) => {
        const li = el('li', { class: 'diag-finding-' + f.rank, attrs: { 'data-row': String(f.row) } },
          chip(f.rank >= 4 ? 'bad' : 'warn', f.rank >= 4 ? t('error') : t('warning')), ' ', el('b', { text: f.what }),
          el('span', { class: 'diag-todo', text: f.todo }));
        li.addEventListener('click', () => {
          const row = document.getElementById('diag-row-' + f.row);
          if (!row) return;
          for (const old of root.querySelectorAll('tr.diag-hit')) old.classList.remove('diag-hit');
          row.classList.add('diag-hit');
          row.scrollIntoView({ block: 'center' });
        });
        return li;
      })));
  }
  root.append(el('table', { class: 'grid diag-rows', attrs: { id: 'diag-rows' } },
    el('thead', null, el('tr', null, [t('Time'), t('Level'), t('Where'), t('Text'), t('Ticket')].map((h) => el('th', { text: h })))),
    el('tbody', null, rows)));
}

export default {
  async render(root, ctx) {
    useCss(ctx);
    const { t } = ctx;
    const p = ctx.params;
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Log files') })));
    if ((p.source && p.source !== '0') || (p.target && p.target !== '0')) {
      const found = await ctx.api.get('diag_open', { source: p.source, target: p.target });
      if (found.found) {
        ctx.go('diag_logs', found.filter ? { file: found.file, text: found.filter } : { file: found.file });
        return;
      }
      root.append(el('p', { class: 'msg warn', attrs: { id: 'diag-not-found' }, text: ctx.fill('No #1 was found.', found.what || t('log')) }));
    }
    const body = el('div');
    root.append(body);
    if (p.file) await viewer(body, ctx, p.file);
    else await folder(body, ctx, p.dir || '');
  },
};
