// Order defaults: how an order of a mapping is sent (time in force, order type, outside regular hours, algorithm).
// Edit one, or derive a copy of the operator's own; the dialog always sends the whole default, so a field left as it
// was stays as it was.
import { el, table } from '../lib/dom.js';
import { TIFS, ORDER_TYPES, change, input, checkbox, ticked, select } from './mapping_common.js';
import { button, labelled } from '../lib/form.js';

// d: the default to edit, or (derive true) the one a new default starts from.
async function defaultDialog(ctx, d, derive) {
  const { t } = ctx;
  const name = input('name', derive ? ctx.fill('#1 copy', d.name) : d.name);
  const tif = select('tif', TIFS.map((w) => [w, w]), d.tif);
  const type = select('order_type', ORDER_TYPES.map((w) => [w, w]), d.order_type);
  const rth = checkbox('outside_rth', d.outside_rth);
  const algo = input('algo', d.algo);
  const params = input('algo_params', d.algo_params);
  const saved = await ctx.dialogs.show(derive ? t('New order default') : t('Edit order default'), [
    derive ? el('p', { class: 'hint', text: ctx.fill('Starts as a copy of #1.', d.name) }) : null,
    labelled(t('Name'), name),
    labelled(t('Time in force'), tif),
    labelled(t('Order type'), type),
    ticked(t('May fill outside regular trading hours'), rth),
    labelled(t('Algorithm'), algo),
    labelled(t('Algorithm parameters'), params),
  ], [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const body = {
        name: name.value, tif: tif.value, order_type: type.value, outside_rth: rth.checked,
        algo: algo.value, algo_params: params.value,
      };
      if (derive) body.from = d.id; else body.id = d.id;
      const r = await change(ctx, 'mapping_default_save', body);
      return r.ok ? true : r.error;
    } },
  ]);
  return saved === true;
}

export async function renderDefaults(host, ctx, reload) {
  const { t } = ctx;
  const defaults = await ctx.api.get('mapping_defaults');
  const rows = defaults.map((d) => el('tr', { attrs: { 'data-default': d.id } },
    el('td', { text: d.name }), el('td', { text: d.sec_type }), el('td', { class: 'mapping-nowrap', text: d.builtin ? t('built-in') : '' }),
    el('td', { text: d.tif }), el('td', { text: d.order_type }), el('td', { text: d.outside_rth ? t('yes') : '' }),
    el('td', { text: d.algo }), el('td', { text: d.algo_params }),
    el('td', { text: d.hub ? t('from the sending copier') : '' }),
    el('td', null, el('div', { class: 'row mapping-actions' }, ctx.operator ? [
      d.hub ? null : button(t('Edit'), async () => { if (await defaultDialog(ctx, d, false)) await reload(); }, { small: true, attrs: { 'data-action': 'edit-default' } }),
      button(t('Derive copy'), async () => { if (await defaultDialog(ctx, d, true)) await reload(); }, { small: true, attrs: { 'data-action': 'derive-default' } }),
      d.hub || d.builtin ? null : button(t('Delete'), async () => {
        if (!(await ctx.dialogs.ask(t('Delete order default'), ctx.fill('Delete the order default #1?', d.name)))) return;
        const r = await change(ctx, 'mapping_default_delete', { id: d.id });
        if (r.ok) await reload(); else ctx.toast(r.error, 'bad');
      }, { small: true, kind: 'danger', attrs: { 'data-action': 'delete-default' } }),
    ] : null))));
  host.append(table([t('Name'), t('Security type'), '', t('Time in force'), t('Order type'), t('Outside RTH'),
    t('Algorithm'), t('Parameters'), t('Marks'), ''], rows, { class: 'grid', attrs: { id: 'mapping-defaults' } }));
}
