// The rows of one mapping table: the list, the edit dialog chosen by the table's sides (a symbol or an IBKR contract
// as the source; a symbol, or a contract or basket as the target), and the removal of the ticked rows.
import { el, clear, table } from '../lib/dom.js';
import { change, input, checkbox, ticked, select, targetOptions, defaultOptions, number, typedNumber } from './mapping_common.js';
import { button, labelled } from '../lib/form.js';
import { searchDialog } from './mapping_search.js';

// Add (row null) or edit one row; true when saved.
async function rowDialog(ctx, set, row) {
  const { t } = ctx;
  const [targets, defaults] = await Promise.all([ctx.api.get('mapping_targets'), ctx.api.get('mapping_defaults')]);
  const r = row || { id: '0', symbol: '', target_symbol: '', source_ref: '0', target_ref: '0', is_basket: false, conv_fac: 1, invert: false, order_default_id: '0' };
  const fields = [];
  let source = null, symbol = null, target = null, targetSymbol = null;
  if (set.src_kind) {
    source = select('source_ref', targetOptions(ctx, targets, true), 'c' + r.source_ref);
    fields.push(labelled(t('Source contract'), source));
  } else {
    symbol = input('symbol', r.symbol);
    fields.push(labelled(t('Source symbol'), symbol));
  }
  if (set.tgt_kind) {
    target = select('target', targetOptions(ctx, targets, false), (r.is_basket ? 'b' : 'c') + r.target_ref);
    fields.push(labelled(t('Target contract or basket'), target));
  } else {
    targetSymbol = input('target_symbol', r.target_symbol);
    fields.push(labelled(t('Target symbol'), targetSymbol));
  }
  const factor = input('conv_fac', number(r.conv_fac), { inputmode: 'decimal' });
  const invert = checkbox('invert', r.invert);
  const orderDefault = select('order_default', defaultOptions(ctx, defaults), r.order_default_id);
  fields.push(labelled(t('Size factor'), factor),
    el('p', { class: 'hint', text: t('Lots or units of the source times this factor give the target\'s size; a negative factor is a fixed size.') }),
    ticked(t('Invert the direction (a buy becomes a sell)'), invert),
    labelled(t('Order default'), orderDefault));

  const saved = await ctx.dialogs.show(row ? t('Edit mapping') : t('New mapping'), fields, [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const chosen = target ? target.value : 'c0';
      const f = typedNumber(factor);
      if (!Number.isFinite(f)) return t('Write the size factor as a plain number, such as 100000 or 0.5.');
      const body = {
        set: set.id, row: r.id,
        symbol: symbol ? symbol.value : r.symbol,
        target_symbol: targetSymbol ? targetSymbol.value : '',
        source_ref: source ? source.value.slice(1) : '0',
        target_ref: chosen.slice(1),
        is_basket: chosen[0] === 'b',
        conv_fac: f,
        invert: invert.checked,
        order_default: orderDefault.value,
      };
      const res = await change(ctx, 'mapping_row_save', body);
      if (res.cancelled) return false;
      return res.ok ? true : res.error;
    } },
  ]);
  return saved === true;
}

export async function renderRows(host, ctx, set, reload) {
  const { t } = ctx;
  const data = await ctx.api.get('mapping_rows', { set: set.id });
  const rows = data.rows || [];
  const writable = ctx.operator && !set.hub;
  const ticks = new Map();
  const lines = rows.map((r) => {
    const box = writable ? checkbox('row', false) : null;
    if (box) { box.setAttribute('data-row', r.id); box.setAttribute('aria-label', t('Select')); ticks.set(r.id, box); }
    const edit = writable ? button(t('Edit'), async () => { if (await rowDialog(ctx, set, r)) await reload(); }, { small: true, attrs: { 'data-action': 'edit-row' } }) : null;
    return el('tr', { attrs: { 'data-row': r.id } },
      writable ? el('td', null, box) : null,
      el('td', { text: set.src_kind ? r.source : r.symbol }),
      el('td', { text: r.target }),
      el('td', { class: 'num', text: number(r.conv_fac) }),
      el('td', { text: r.invert ? t('inverted') : '' }),
      el('td', { text: r.order_default }),
      writable ? el('td', null, edit) : null);
  });
  const heads = [t('Source'), t('Target'), t('Factor'), t('Direction'), t('Order default')];
  if (writable) {
    heads.unshift('');
    heads.push('');
  }

  const tools = writable ? el('div', { class: 'row' },
    button(t('Add mapping'), async () => { if (await rowDialog(ctx, set, null)) await reload(); }, { attrs: { 'data-action': 'add-row' } }),
    button(t('Remove ticked'), async () => {
      const chosen = [...ticks].filter(([, b]) => b.checked).map(([id]) => id);
      if (!chosen.length) { ctx.toast(t('Tick the mappings to remove first.'), 'warn'); return; }
      const r = await change(ctx, 'mapping_rows_delete', { set: set.id, rows: chosen });
      if (r.ok) { ctx.toast(ctx.fill('#1 mapping(s) removed.', r.data.count), 'good'); await reload(); }
      else if (!r.cancelled) ctx.toast(r.error, 'bad');
    }, { kind: 'danger', attrs: { 'data-action': 'delete-rows' } }),
    set.type === 1 ? null : button(t('Search contracts'), async () => { if (await searchDialog(ctx, set)) await reload(); }, { attrs: { 'data-action': 'search' } })) : null;

  clear(host).append(...[tools,
    rows.length ? table(heads, lines, { class: 'grid mapping-row-table', attrs: { id: 'mapping-rows' } })
      : el('p', { class: 'hint', text: t('This table has no mappings yet.') })].filter(Boolean));
}
