// Symbol Mapping: every mapping table with the connectors that use it, the rows of the chosen table, the baskets and
// the order defaults. A change to a table that several connectors use is asked first (the copier's question); a
// table or default received from a sending copier is shown read-only. The screen reads everything again when the
// copier reports a change of the mappings.
import { el, clear, table } from '../lib/dom.js';
import { TYPES, change, input, select } from './mapping_common.js';
import { button, labelled } from '../lib/form.js';
import { renderRows } from './mapping_rows.js';
import { renderBaskets } from './mapping_baskets.js';
import { renderDefaults } from './mapping_defaults.js';
import { exportLink, importInto, importLegacy } from './mapping_files.js';

const TAB_IDS = ['sets', 'baskets', 'defaults'];

function marks(ctx, s) {
  const list = [];
  if (s.is_template) list.push(ctx.t('template'));
  if (s.modified) list.push(ctx.t('modified'));
  if (s.hub) list.push(ctx.t('from the sending copier'));
  if (s.is_default) list.push(ctx.t('default'));
  return list.map((m) => el('span', { class: 'mapping-mark', text: m }));
}

function typeOptions(ctx) {
  const { t } = ctx;
  const what = [t('source symbol to IBKR contract or basket'), t('source symbol to target symbol'),
    t('IBKR contract to target symbol'), t('IBKR contract to IBKR contract or basket')];
  return TYPES.map((k) => [k.type, k.tag + ' - ' + what[k.type]]);
}

// New set (no set given) or rename / retype; true when saved.
async function setDialog(ctx, s) {
  const { t } = ctx;
  const name = input('name', s ? s.name : '');
  const type = select('type', typeOptions(ctx), s ? s.type : 0);
  const locked = !!(s && s.count > 0);
  if (locked) type.disabled = true;
  const content = [
    labelled(t('Name'), name),
    labelled(t('Source and target side'), type),
    el('p', { class: 'hint', text: locked ? t('The type can only be changed while the set is empty.')
      : t('S-IB: the source symbol is mapped to an IBKR contract or basket. S-S: to a symbol of the target. IB-S: an IBKR contract of the source to a target symbol. IB-IB: an IBKR contract to an IBKR contract or basket.') }),
  ];
  const saved = await ctx.dialogs.show(s ? t('Edit mapping table') : t('New mapping table'), content, [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const body = s ? { set: s.id, name: name.value, type: Number(type.value) } : { name: name.value, type: Number(type.value) };
      const r = await change(ctx, s ? 'mapping_set_edit' : 'mapping_set_add', body);
      if (r.cancelled) return false;
      return r.ok ? true : r.error;
    } },
  ]);
  return saved === true;
}

async function copyDialog(ctx, s) {
  const { t } = ctx;
  const name = input('name', ctx.fill('#1 copy', s.name));
  const saved = await ctx.dialogs.show(t('Duplicate mapping table'), [
    el('p', { class: 'hint', text: t('The copy is a table of its own: pick it in the connector that should use it.') }),
    labelled(t('Name of the copy'), name),
  ], [
    { text: t('Cancel'), value: false },
    { text: t('Duplicate'), value: true, kind: 'primary', action: async () => {
      const r = await change(ctx, 'mapping_set_copy', { set: s.id, name: name.value });
      return r.ok ? true : r.error;
    } },
  ]);
  return saved === true;
}

export default {
  async render(root, ctx) {
    const { t } = ctx;
    ctx.css('mapping.css');
    const tabs_text = { sets: t('Mapping tables'), baskets: t('Baskets'), defaults: t('Order defaults') };
    const state = { tab: TAB_IDS.includes(ctx.params.tab) ? ctx.params.tab : 'sets', set: ctx.params.set || '' };
    const tabs = el('div', { class: 'row mapping-tabs', attrs: { role: 'tablist' } });
    const body = el('div', { class: 'mapping-body' });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Symbol mapping') }), tabs), body);

    function drawTabs() {
      clear(tabs);
      for (const id of TAB_IDS)
        tabs.appendChild(el('button', {
          class: ['btn', 'btn-small', state.tab === id ? 'btn-primary' : ''],
          attrs: { type: 'button', role: 'tab', 'aria-selected': state.tab === id ? 'true' : 'false', 'data-tab': id },
          text: tabs_text[id],
          on: { click: () => { state.tab = id; load(); } },
        }));
    }

    async function run(action, body, done) {
      const r = await change(ctx, action, body);
      if (r.ok) { if (done) ctx.toast(done, 'good'); await load(); } else if (!r.cancelled) ctx.toast(r.error, 'bad');
      return r.ok;
    }

    function setBar(s) {
      const bar = el('div', { class: 'row mapping-set-bar' });
      bar.appendChild(exportLink(ctx, s));
      if (!ctx.operator) return bar;
      bar.append(...[
        button(t('Duplicate'), async () => { if (await copyDialog(ctx, s)) await load(); }, { small: true, attrs: { 'data-action': 'copy' } }),
        s.hub ? null : button(t('Rename / type'), async () => { if (await setDialog(ctx, s)) await load(); }, { small: true, attrs: { 'data-action': 'edit' } }),
        s.hub || s.is_default ? null : button(t('Use as default'), () => run('mapping_set_default', { set: s.id }, ctx.fill('#1 is now the default table of its type.', s.name)), { small: true, attrs: { 'data-action': 'default' } }),
        s.hub || s.is_template ? null : button(t('Update from template'), () => run('mapping_set_update', { set: s.id }, t('The table was updated from its template.')), { small: true, attrs: { 'data-action': 'update' } }),
        s.hub ? null : button(t('Import file'), async () => { if (await importInto(ctx, s)) await load(); }, { small: true, attrs: { 'data-action': 'import' } }),
        button(t('Delete'), async () => {
          if (await ctx.dialogs.ask(t('Delete mapping table'), ctx.fill('Delete the table #1 with its #2 row(s)?', s.name, s.count)))
            await run('mapping_set_delete', { set: s.id }, ctx.fill('#1 deleted.', s.name));
        }, { small: true, kind: 'danger', attrs: { 'data-action': 'delete' } })].filter(Boolean));
      return bar;
    }

    async function drawSets() {
      const data = await ctx.api.get('mapping_sets');
      const sets = data.sets || [];
      if (!sets.some((s) => s.id === state.set)) state.set = sets.length ? sets[0].id : '';
      const chosen = sets.find((s) => s.id === state.set);
      const rows = sets.map((s) => el('tr', {
        class: ['mapping-set', s.id === state.set ? 'selected' : ''],
        attrs: { 'data-set': s.id, tabindex: '0' },
        on: { click: () => { state.set = s.id; load(); }, keydown: (e) => { if (e.key === 'Enter') { state.set = s.id; load(); } } },
      },
      el('td', { text: s.display }), el('td', { class: 'num', text: String(s.count) }), el('td', { text: s.tag }),
      el('td', null, marks(ctx, s)), el('td', { class: 'num', text: String(s.used_by) })));
      const tools = ctx.operator ? el('div', { class: 'row' },
        button(t('New table'), async () => { if (await setDialog(ctx, null)) await load(); }, { attrs: { 'data-action': 'new' } }),
        button(t('Import older contract database'), async () => { if (await importLegacy(ctx)) await load(); }, { attrs: { 'data-action': 'import-legacy' } })) : null;
      const rowsHost = el('div', { class: 'mapping-rows' });
      clear(body).append(...[
        tools,
        sets.length ? table([t('Table'), t('Rows'), t('Type'), t('Marks'), t('Used by')], rows, { class: 'grid mapping-sets', attrs: { id: 'mapping-sets' } })
          : el('p', { class: 'hint', text: t('There is no mapping table yet.') }),
        chosen ? el('section', { class: 'card mapping-set-card' },
          el('h2', { text: chosen.display }),
          chosen.hub ? el('p', { class: 'hint', text: t('This table comes from the sending copier and is replaced by its next delivery - it cannot be changed here.') }) : null,
          setBar(chosen), rowsHost) : null].filter(Boolean));
      if (chosen) await renderRows(rowsHost, ctx, chosen, load);
    }

    async function load() {
      drawTabs();
      if (state.tab === 'sets') await drawSets();
      else if (state.tab === 'baskets') await renderBaskets(clear(body), ctx, load);
      else await renderDefaults(clear(body), ctx, load);
    }

    // Changes reported by the copier (another browser, the console, a delivery from a sending copier).
    ctx.reloadOn(['mappings'], load);
    await load();
  },
};
