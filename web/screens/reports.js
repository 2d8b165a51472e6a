// Reports: every source's performance report and its trades, the dashboard of all sources, publishing the dashboard
// under public names with four images drawn here, and the published folders. Before figures leave for a cloud AI
// provider the copier asks, and this screen puts the question to the user: yes gives consent for this run, no
// writes the report without the AI reading. Operators only write; a viewer sees the lists and the published files.
import { el, clear, table } from '../lib/dom.js';
import { labelled } from '../lib/form.js';
import { drawImage, pngBase64 } from './reports_images.js';

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    ctx.css('reports.css');
    const msg = el('p', { class: 'msg error', attrs: { role: 'alert', id: 'reports-msg' } });
    const ready = el('p', { class: 'reports-ready', attrs: { id: 'reports-ready' } });
    const aiLine = el('p', { class: 'hint', attrs: { id: 'reports-ai' } });
    const sources = el('div');
    const exports = el('div', { attrs: { id: 'reports-exports' } });
    const bar = el('div', { class: 'screen-bar' });
    root.append(el('h1', { text: t('Reports') }), aiLine, bar, msg, ready,
      el('h2', { text: t('Sources') }), sources, el('h2', { text: t('Published') }), exports);
    let data = null;

    function link(text, href, attrs) {
      return el('a', { class: 'btn btn-small btn-flat', text, attrs: Object.assign({ href, target: '_blank', rel: 'noopener' }, attrs || {}) });
    }

    // Asks the user whenever the copier answers with a consent question, then repeats the action.
    async function withConsent(action, body) {
      let decline = false;
      for (let round = 0; round < 4; round++) {
        const r = await ctx.api.post(action, decline ? Object.assign({}, body, { ai: 'decline' }) : body, { quiet: true });
        const c = r.status === 200 && r.data && r.data.consent;
        if (!c) return r;
        const yes = await ctx.dialogs.show(c.title, el('p', { class: 'reports-question', text: c.question }), [
          { text: t('No'), value: false },
          { text: t('Send it'), value: true, kind: 'primary' },
        ]);
        if (yes === true) {
          const given = await ctx.api.post('reports_ai_consent', { key: c.key }, { quiet: true });
          if (given.status !== 200) return given;
        } else {
          decline = true;
        }
      }
      return { status: 0, data: { error: t('The report could not be written - see the log.') } };
    }

    async function openReport(body, what, label) {
      msg.textContent = '';
      clear(ready);
      const r = await withConsent('reports_open', body);
      if (r.status !== 200 || !r.data || r.data.id === undefined) {
        msg.textContent = ctx.api.errorText(r, t('The report could not be written - see the log.'));
        return;
      }
      const page = ctx.api.fileUrl('reports_page', { id: r.data.id });
      const csv = r.data.csv ? ctx.api.fileUrl('reports_csv', { id: r.data.id }) : null;
      ready.append(fill('Written: #1', label), ' ', link(t('Show report'), page, { 'data-report': 'page' }),
        csv ? link(t('Trades CSV'), csv, { 'data-report': 'csv', download: 'performance_trades.csv' }) : null);
      if (what === 'csv' && csv) ready.querySelector('a[data-report=csv]').click();
      else window.open(page, '_blank', 'noopener');
    }

    function aiText(ai) {
      if (!ai.enabled) return t('AI reading: switched off - no figure leaves this machine.');
      const where = ai.cloud ? (ai.redact ? t('sent to a provider, names and money removed') : t('sent to a provider, NOT redacted'))
        : t('on this machine');
      const consent = ai.cloud ? ' \u00b7 ' + (ai.consent ? t('consent given for this run') : t('you will be asked before anything is sent')) : '';
      return fill('AI reading: #1 / #2 (#3)', ai.provider, ai.model, where) + consent;
    }

    function drawSources() {
      const heads = [t('Source'), t('Kind'), t('Id')];
      if (ctx.operator) heads.push('');
      clear(sources).appendChild(data.sources.length
        ? table(heads, data.sources.map((s) => {
          const cells = [s.label, s.kind, el('code', { text: s.id })];
          if (ctx.operator)
            cells.push(el('span', { class: 'reports-actions' },
              el('button', { class: 'btn btn-small', text: t('Open report'), attrs: { type: 'button', 'data-write': '', 'data-open': s.id },
                on: { click: () => openReport({ kind: 'source', source: s.id }, 'page', s.label) } }),
              el('button', { class: 'btn btn-small btn-flat', text: t('Trades CSV'), attrs: { type: 'button', 'data-write': '', 'data-csv': s.id },
                on: { click: () => openReport({ kind: 'source', source: s.id }, 'csv', s.label) } })));
          return cells;
        }), { class: 'grid', attrs: { id: 'reports-sources' } })
        : el('p', { class: 'hint', text: t('No source yet.') }));
    }

    function drawExports() {
      clear(exports);
      if (!data.exports.length) { exports.appendChild(el('p', { class: 'hint', text: t('Nothing published yet.') })); return; }
      for (const f of data.exports)
        exports.appendChild(el('div', { class: 'card reports-folder', attrs: { 'data-folder': f.folder } },
          el('h3', { text: f.folder }),
          table([t('File'), t('Bytes'), ''], f.files.map((file) => [file.name, String(file.bytes), el('span', null,
            link(t('View'), ctx.api.fileUrl('reports_export', { folder: f.folder, name: file.name })),
            link(t('Download'), ctx.api.fileUrl('reports_export', { folder: f.folder, name: file.name, dl: 1 }), { download: file.name }))]),
          { class: 'grid' })));
    }

    async function load() {
      data = await ctx.api.get('reports');
      aiLine.textContent = aiText(data.ai);
      drawSources();
      drawExports();
    }

    // Draws the four images and sends each; the number that could not be stored.
    async function sendImages(folder, images) {
      let failed = 0;
      for (const format of images.formats || []) {
        const canvas = drawImage(images, format);
        const r = await ctx.api.post('reports_publish_image', { folder, file: format.file, data: pngBase64(canvas) }, { quiet: true });
        if (r.status !== 200) failed++;
      }
      return failed;
    }

    async function publishDialog() {
      msg.textContent = '';
      await load();
      if (!data.publish.length) { msg.textContent = t('There is no source to report on yet.'); return; }
      const rows = data.publish.map((p) => ({
        p,
        name: el('input', { class: 'input', attrs: { type: 'text', value: p.public, maxlength: 80, 'data-public': p.id, 'aria-label': t('Public name') } }),
        include: el('input', { attrs: { type: 'checkbox', 'data-include': p.id, 'aria-label': t('Include') } }),
      }));
      const lang = el('select', { class: 'input', attrs: { id: 'reports-lang' } },
        data.languages.map((l) => el('option', { text: l.label, attrs: { value: l.code, selected: l.code === data.language } })));
      const content = el('div', { class: 'reports-publish' },
        el('p', { class: 'hint', text: t('Only the included sources are published, each under its public name. The public names are kept for the next time.') }),
        table([t('Source'), t('Public name'), t('Include')], rows.map((r) => [r.p.internal, r.name, r.include]), { class: 'grid' }),
        labelled(t('Language'), lang));
      let result = null;
      const chosen = await ctx.dialogs.show(t('Publish the dashboard'), content, [
        { text: t('Cancel'), value: false },
        { text: t('Publish'), value: true, kind: 'primary', action: async () => {
          const body = { lang: lang.value, rows: rows.map((r) => ({ source: r.p.id, public_name: r.name.value, include: r.include.checked })) };
          const r = await withConsent('reports_publish', body);
          if (r.status !== 200 || !r.data || !r.data.folder) return ctx.api.errorText(r, t('The report could not be written - see the log.'));
          result = r.data;
          return true;
        } },
      ]);
      if (chosen !== true || !result) return;
      const failed = await sendImages(result.folder, result.images);
      await load();
      const folder = data.exports.find((f) => f.folder === result.folder);
      const files = folder ? folder.files : result.files;
      if (failed) ctx.toast(t('Some images could not be written - see the log.'), 'bad');
      await ctx.dialogs.show(fill('Published: #1', result.folder),
        el('ul', { attrs: { id: 'reports-published-files' } }, files.map((f) => el('li', null,
          link(f.name, ctx.api.fileUrl('reports_export', { folder: result.folder, name: f.name })), ' ', fill('#1 bytes', String(f.bytes))))),
        [{ text: t('OK'), value: true, kind: 'primary' }]);
    }

    if (ctx.operator)
      bar.append(
        el('button', { class: 'btn', text: t('Open dashboard'), attrs: { type: 'button', id: 'reports-dashboard', 'data-write': '' },
          on: { click: () => openReport({ kind: 'didiz' }, 'page', t('the dashboard')) } }),
        el('button', { class: 'btn btn-primary', text: t('Publish...'), attrs: { type: 'button', id: 'reports-publish', 'data-write': '' },
          on: { click: () => publishDialog().catch((e) => { msg.textContent = e.message || String(e); }) } }));
    await load();
    ctx.reloadOn(['sources'], load, 1000);
  },
};
