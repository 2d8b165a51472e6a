// Baskets: several contracts traded for one source order. The list, a new basket or its name and kind, and the legs
// editor, which always saves the whole list of legs (the copier replaces the stored legs by what it gets).
import { el, clear, table } from '../lib/dom.js';
import { change, input, checkbox, ticked, select, targetOptions, defaultOptions, number, typedNumber } from './mapping_common.js';
import { button, labelled } from '../lib/form.js';

async function basketDialog(ctx, b) {
  const { t } = ctx;
  const name = input('name', b ? b.name : '');
  const single = checkbox('kind', b ? b.kind === 1 : false);
  const saved = await ctx.dialogs.show(b ? t('Edit basket') : t('New basket'), [
    labelled(t('Name'), name),
    ticked(t('Single-symbol basket: every leg trades the same contract'), single),
  ], [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const r = await change(ctx, 'mapping_basket_save', { basket: b ? b.id : '0', name: name.value, kind: single.checked ? 1 : 0 });
      return r.ok ? true : r.error;
    } },
  ]);
  return saved === true;
}

// The legs of the basket; read-only for a received basket or a viewer.
async function legsDialog(ctx, b) {
  const { t } = ctx;
  const [legs, targets, defaults] = await Promise.all([
    ctx.api.get('mapping_legs', { basket: b.id }), ctx.api.get('mapping_targets'), ctx.api.get('mapping_defaults')]);
  const writable = ctx.operator && !b.hub;
  if (!writable) {
    const rows = legs.map((l) => [l.contract, l.action_is_buy ? t('with the source') : t('against the source'),
      number(l.conv_fac), number(l.default_size), l.order_default]);
    await ctx.dialogs.show(ctx.fill('Legs of #1', b.name),
      table([t('Contract'), t('Direction'), t('Factor'), t('Default size'), t('Order default')], rows, { class: 'grid', attrs: { id: 'mapping-legs' } }));
    return false;
  }
  const contracts = targetOptions(ctx, targets, true);
  const list = el('tbody');
  function addLine(l) {
    const contract = select('contract_uid', contracts, 'c' + (l ? l.contract_uid : '0'));
    const side = select('action_is_buy', [['1', t('with the source')], ['0', t('against the source')]], l && !l.action_is_buy ? '0' : '1');
    const factor = input('conv_fac', l ? number(l.conv_fac) : '1', { inputmode: 'decimal', size: '6' });
    const size = input('default_size', l ? number(l.default_size) : '1', { inputmode: 'decimal', size: '6' });
    const od = select('order_default_id', defaultOptions(ctx, defaults), l ? l.order_default_id : '0');
    const line = el('tr', { class: 'mapping-leg' });
    line.append(el('td', null, contract), el('td', null, side), el('td', null, factor), el('td', null, size), el('td', null, od),
      el('td', null, button(t('Remove'), () => line.remove(), { small: true, attrs: { 'data-action': 'remove-leg' } })));
    // The leg as the copier takes it, or the message of a size that is no number.
    line.read = () => {
      const f = typedNumber(factor), s = typedNumber(size);
      if (!Number.isFinite(f)) return t('Write the size factor as a plain number, such as 100000 or 0.5.');
      if (!Number.isFinite(s)) return t('Write the default size as a plain number, such as 1 or 0.5.');
      return {
        contract_uid: contract.value.slice(1), action_is_buy: side.value === '1',
        conv_fac: f, default_size: s, order_default_id: od.value,
      };
    };
    list.appendChild(line);
  }
  for (const l of legs) addLine(l);
  const grid = el('table', { class: 'grid', attrs: { id: 'mapping-legs' } },
    el('thead', null, el('tr', null, [t('Contract'), t('Direction'), t('Factor'), t('Default size'), t('Order default'), ''].map((h) => el('th', { text: h })))),
    list);
  const saved = await ctx.dialogs.show(ctx.fill('Legs of #1', b.name), [
    grid, el('div', { class: 'row' }, button(t('Add leg'), () => addLine(null), { small: true, attrs: { 'data-action': 'add-leg' } })),
  ], [
    { text: t('Cancel'), value: false },
    { text: t('Save the legs'), value: true, kind: 'primary', action: async () => {
      const read = [...list.children].map((line) => line.read());
      const problem = read.find((l) => typeof l === 'string');
      if (problem) return problem;
      const body = { basket: b.id, legs: read };
      const r = await change(ctx, 'mapping_legs_save', body);
      return r.ok ? true : r.error;
    } },
  ]);
  return saved === true;
}

export async function renderBaskets(host, ctx, reload) {
  const { t } = ctx;
  const baskets = await ctx.api.get('mapping_baskets');
  const rows = baskets.map((b) => el('tr', { attrs: { 'data-basket': b.id } },
    el('td', { text: b.name }),
    el('td', { text: b.kind === 1 ? t('single symbol') : t('several contracts') }),
    el('td', { class: 'num', text: String(b.legs) }),
    el('td', { text: b.in_use ? t('in use') : '' }),
    el('td', { text: b.hub ? t('from the sending copier') : '' }),
    el('td', null, el('div', { class: 'row mapping-actions' },
      button(ctx.operator && !b.hub ? t('Legs') : t('Show legs'), async () => { if (await legsDialog(ctx, b)) await reload(); }, { small: true, write: false, attrs: { 'data-action': 'legs' } }),
      ctx.operator && !b.hub ? button(t('Rename'), async () => { if (await basketDialog(ctx, b)) await reload(); }, { small: true, attrs: { 'data-action': 'edit-basket' } }) : null,
      ctx.operator ? button(t('Delete'), async () => {
        if (!(await ctx.dialogs.ask(t('Delete basket'), ctx.fill('Delete the basket #1?', b.name)))) return;
        const r = await change(ctx, 'mapping_basket_delete', { basket: b.id });
        if (r.ok) await reload(); else ctx.toast(r.error, 'bad');
      }, { small: true, kind: 'danger', attrs: { 'data-action': 'delete-basket' } }) : null))));
  host.append(...[
    ctx.operator ? el('div', { class: 'row' }, button(t('New basket'), async () => { if (await basketDialog(ctx, null)) await reload(); }, { attrs: { 'data-action': 'new-basket' } })) : null,
    baskets.length ? table([t('Basket'), t('Kind'), t('Legs'), t('Use'), t('Marks'), ''], rows, { class: 'grid', attrs: { id: 'mapping-baskets' } })
      : el('p', { class: 'hint', text: t('There is no basket yet.') })].filter(Boolean));
}
