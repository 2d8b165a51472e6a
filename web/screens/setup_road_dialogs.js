// The target and connector dialogs of the setup screen and its switches: adding and editing a target (a TWS login,
// a MetaTrader terminal when the copier offers one, a Client Mode group), the target menu (edit, activate or
// deactivate, Maintain Source Positions, delete), the connector dialog of one cell, the click on a tile, and the
// bar's switches: every connector on or off, Maintain Source Positions, the protection of every target, clearing
// the marks. Orders that follow a switch go through the copier's routing and order gate, never from here.
import { el } from '../lib/dom.js';
import {
  act, ask, settle, tell, refusalText, questionThenPassword, textField, numberField, checkField, selectField, shownField,
  numberOf, triField, menu,
} from './setup_act.js';

const TWS = 0, MT = 1, GROUP = 2;

function money(v) {
  return Number(v || 0).toLocaleString(undefined, { maximumFractionDigits: 2 });
}

export async function targetDialog(ctx, id, reload) {
  const { t } = ctx;
  const f = await ctx.api.get('setup_target', { id: id || 0 });
  if (f.error) return tell(ctx, t('Edit target'), f.error);
  const isNew = !(f.id > 0);
  const kindChoices = [[TWS, t('TWS / Gateway login')]];
  if (f.offer_metatrader || f.kind === MT) kindChoices.push([MT, t('MetaTrader terminal')]);
  kindChoices.push([GROUP, t('Client Mode group')]);
  const kind = selectField(t('Kind'), kindChoices, f.kind, { name: 'kind' });
  if (!isNew) kind.input.disabled = true;
  const fields = {
    group_name: textField(t('Group name'), f.group_name, { name: 'group_name' }),
    token: textField(t('Ident token'), '', { name: 'token', placeholder: f.token_hint || t('Paste the token the executor EA shows') }),
    master: textField(t('Master account'), f.master, { name: 'master' }),
    host: textField(t('TWS / Gateway address'), f.host, { name: 'host' }),
    port: numberField(t('API port'), f.port, { name: 'port' }),
    active: checkField(t('Active (connect)'), f.active, { name: 'active' }),
    ap_enabled: checkField(t('Account protection armed'), f.ap_enabled, { name: 'ap_enabled' }),
    ap_pct: numberField(t('Drawdown percentage'), f.ap_pct, { name: 'ap_pct' }),
    ap_trail: checkField(t('Trailing'), f.ap_trail, { name: 'ap_trail' }),
    ap_ref: textField(t('Reference account'), f.ap_ref, { name: 'ap_ref' }),
    flatten_on_flat: triField(ctx, t('Flatten when the source is flat'), f.flatten_on_flat, null, t('on'), t('off')),
    list_mode: selectField(t('Symbol list'), [[0, t('none')], [1, t('only these symbols')], [2, t('all but these symbols')]], f.list_mode, { name: 'list_mode' }),
    symbols: textField(t('Symbols'), f.symbols, { name: 'symbols' }),
  };
  fields.flatten_on_flat.input.setAttribute('name', 'flatten_on_flat');
  const shown = [];
  if (!isNew && f.kind !== GROUP) {
    shown.push(shownField(t('Net liquidation value'), money(f.nlv)), shownField(t('Protection baseline'), money(f.ap_baseline)));
    if (f.managed_accounts) shown.push(shownField(t('Accounts of the login'), f.managed_accounts));
  }
  const show = () => {
    const k = Number(kind.input.value);
    // A terminal's token is what its EA attaches by: it is given once, when the target is added.
    const visible = {
      group_name: k === GROUP, token: k === MT && isNew, master: k === TWS, host: k === TWS, port: k === TWS,
      ap_enabled: k !== GROUP, ap_pct: k !== GROUP, ap_trail: k !== GROUP, ap_ref: k !== GROUP,
      flatten_on_flat: k !== GROUP, list_mode: k !== GROUP, symbols: k !== GROUP, active: true,
    };
    for (const [name, field] of Object.entries(fields)) field.row.hidden = !visible[name];
  };
  kind.input.addEventListener('change', show);
  show();
  const body = () => {
    const b = { id: f.id, kind: Number(kind.input.value) };
    // What this dialog showed: the copier refuses the save when the target was switched or is another one since.
    if (!isNew) Object.assign(b, { loaded_active: f.active, loaded_master: f.master });
    for (const [name, field] of Object.entries(fields)) {
      const input = field.input;
      if (name === 'token') {
        // Sent only when typed: the copier keeps the stored token otherwise.
        if (input.value.trim() !== '') b.token = input.value;
      } else if (input.type === 'checkbox') b[name] = input.checked;
      else if (input.type === 'number') b[name] = numberOf(input);
      else if (input.tagName === 'SELECT') b[name] = Number(input.value);
      else b[name] = input.value;
    }
    return b;
  };
  const v = await ctx.dialogs.show(isNew ? t('Add target') : t('Edit target'),
    el('div', { class: 'setup-dialog', attrs: { id: 'target-dialog' } }, kind.row, shown, Object.values(fields).map((x) => x.row)), [
      { text: t('Cancel'), value: false },
      { text: t('Save'), value: true, kind: 'primary', action: async () => {
        const r = await ctx.api.post('setup_target_save', body());
        return r.status === 200 ? true : refusalText(ctx, r);
      } },
    ]);
  if (v === true) await reload();
}

// The connector of one cell: every member of the form, the tri-states with the house value, the allocation names
// the target's login reports, and the mapping tables the pair may use.
export async function connectorDialog(ctx, source, target, reload) {
  const { t } = ctx;
  const [f, tf] = await Promise.all([ctx.api.get('setup_route', { source, target }), ctx.api.get('setup_target', { id: target })]);
  const accounts = String((tf && tf.managed_accounts) || '').split(/[,\s]+/).filter(Boolean);
  const listId = 'alloc-names-' + target;
  const suggestions = el('datalist', { attrs: { id: listId } }, accounts.map((a) => el('option', { attrs: { value: a } })));
  const fields = {
    enabled: checkField(t('Switched on'), f.enabled, { name: 'enabled' }),
    multiplier: numberField(t('Size factor'), f.multiplier, { name: 'multiplier' }),
    bal_armed: checkField(t('Balance ratio'), f.bal_armed, { name: 'bal_armed' }),
    alloc_type: selectField(t('Allocation'), [[0, t('one account')], [1, t('FA group')]], f.alloc_type === 1 ? 1 : 0, { name: 'alloc_type' }),
    alloc_name: textField(t('Account or FA group'), f.alloc_name, { name: 'alloc_name', list: listId, placeholder: t("the target's default allocation") }),
    alloc_method: selectField(t('FA method'), [['NetLiq', 'NetLiq'], ['EqualQuantity', 'EqualQuantity'], ['AvailableEquity', 'AvailableEquity'], ['PctChange', 'PctChange']], f.alloc_method || 'NetLiq', { name: 'alloc_method' }),
    alloc_pct: numberField(t('Percentage (PctChange)'), f.alloc_pct, { name: 'alloc_pct' }),
    list_mode: selectField(t('Symbol list'), [[0, t('none')], [1, t('only the white list')], [2, t('all but the black list')]], f.list_mode, { name: 'list_mode' }),
    whitelist: textField(t('White list'), f.whitelist, { name: 'whitelist' }),
    blacklist: textField(t('Black list'), f.blacklist, { name: 'blacklist' }),
    ignore_sltp: triField(ctx, t('Stop loss and take profit'), f.ignore_sltp, f.house_ignore_sltp, t('not copied'), t('copied')),
    positions_only: triField(ctx, t('Pending orders'), f.positions_only, f.house_positions_only, t('not copied'), t('copied')),
    mapping_set_id: selectField(t('Mapping table'), f.tables.map((s) => [s.id, s.title]), f.mapping_set_id, { name: 'mapping_set_id' }),
  };
  fields.ignore_sltp.input.setAttribute('name', 'ignore_sltp');
  fields.positions_only.input.setAttribute('name', 'positions_only');
  // The tri-states read "ignore" and "positions only": on means not copied.
  const body = () => {
    // The switch as loaded: the copier refuses the save when the connector was switched since (all off, a stop).
    const b = { source, target, loaded_enabled: f.enabled };
    for (const [name, field] of Object.entries(fields)) {
      const input = field.input;
      if (input.type === 'checkbox') b[name] = input.checked;
      else if (input.type === 'number') b[name] = numberOf(input);
      else if (name === 'mapping_set_id' || name === 'alloc_method' || input.tagName !== 'SELECT') b[name] = input.value;
      else b[name] = Number(input.value);
    }
    return b;
  };
  const title = ctx.fill('Connector #1 -> #2', f.source_name, f.target_name);
  const v = await ctx.dialogs.show(title, el('div', { class: 'setup-dialog', attrs: { id: 'connector-dialog' } },
    Object.values(fields).map((x) => x.row), suggestions), [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const r = await ctx.api.post('setup_route_save', body());
      return r.status === 200 ? true : refusalText(ctx, r);
    } },
  ]);
  if (v === true) await reload();
}

// A click on a tile switches its connector; a pair without one offers to create it.
export async function toggleTile(ctx, source, target, reload) {
  const { t } = ctx;
  const r = await ctx.api.post('setup_route_toggle', { source, target });
  if (r.status === 404) {
    if (await ask(ctx, t('No connector'), t('There is no connector for this pair yet. Create one?')))
      await connectorDialog(ctx, source, target, reload);
    return;
  }
  await settle(ctx, r, t('Connector'));
  await reload();
}

// Maintain Source Positions for every connector (target 0), one target, or one pair: the preview's refusal or
// question, the password, then the run and its warning.
export async function maintain(ctx, target, source, reload) {
  const { t } = ctx;
  const plan = await ctx.api.get('setup_maintain', { target: target || 0, source: source || 0 });
  if (plan.refused) return tell(ctx, plan.title, plan.refusal);
  if (!(await ask(ctx, plan.title, plan.question))) return;
  const r = await act(ctx, 'setup_maintain', { target: target || 0, source: source || 0 },
    { password: { title: plan.title, text: t('Enter your password to go ahead.') } });
  if (!(await settle(ctx, r, plan.title))) return;
  if (r.data.warning) await tell(ctx, plan.title, r.data.warning);
  await reload();
}

// The target menu of the routing matrix for one row; tr is the matrix's target (id, name, kind, enabled).
export async function targetMenu(ctx, tr, reload) {
  const { t } = ctx;
  const entries = [['edit', t('Edit')]];
  if (tr.kind !== 'client') {
    entries.push(tr.enabled ? ['off', t('Deactivate')] : ['on', t('Activate')]);
    entries.push(['maintain', t('Maintain Source Positions')]);
  }
  entries.push(['delete', t('Delete')]);
  const what = await menu(ctx, 'target-menu', tr.name, entries);
  if (what === 'edit') return targetDialog(ctx, tr.id, reload);
  if (what === 'maintain') return maintain(ctx, tr.id, 0, reload);
  if (what === 'on' || what === 'off') {
    if (await settle(ctx, await act(ctx, 'setup_target_active', { target: tr.id, on: what === 'on' }), t('Target'))) await reload();
  } else if (what === 'delete') {
    const password = await questionThenPassword(ctx, { what: 'delete_target', target: tr.id });
    if (password === null) return;
    if (await settle(ctx, await ctx.api.post('setup_target_delete', { target: tr.id, password }), t('Delete target'))) await reload();
  }
}

export async function allConnectors(ctx, on, reload) {
  const { t } = ctx;
  if (on) {
    if (!(await ask(ctx, t('All connectors on'), t('Switch every connector on? Copies then flow from every source to its targets.')))) return;
    await settle(ctx, await ctx.api.post('setup_routes_on', {}), t('All connectors on'));
  } else {
    const password = await questionThenPassword(ctx, { what: 'all_routes_off' });
    if (password === null) return;
    await settle(ctx, await ctx.api.post('setup_routes_off', { password }), t('All connectors off'));
  }
  await reload();
}

export async function protectAll(ctx, reload) {
  const { t } = ctx;
  const seed = await ctx.api.get('setup_ap_all');
  if (!seed.count) return tell(ctx, t('Protect all targets'), seed.none_text);
  const on = checkField(t('Account protection armed'), seed.on, { name: 'on' });
  const pct = numberField(t('Drawdown percentage'), seed.pct, { name: 'pct' });
  const trail = checkField(t('Trailing'), seed.trail, { name: 'trail' });
  const v = await ctx.dialogs.show(t('Protect all targets'), el('div', { class: 'setup-dialog', attrs: { id: 'ap-dialog' } },
    el('p', { class: 'hint', text: ctx.fill('#1 target(s) have an account protection.', seed.count) }), on.row, pct.row, trail.row), [
    { text: t('Cancel'), value: false },
    { text: t('Save'), value: true, kind: 'primary', action: async () => {
      const r = await ctx.api.post('setup_ap_all', { on: on.input.checked, pct: numberOf(pct.input), trail: trail.input.checked });
      return r.status === 200 ? true : refusalText(ctx, r);
    } },
  ]);
  if (v === true) await reload();
}

export async function clearMarks(ctx, reload) {
  const { t } = ctx;
  if (!(await ask(ctx, t('Clear marks'), t('Count the copies, refusals and orders not sent from now on?')))) return;
  await settle(ctx, await ctx.api.post('setup_clear_marks', {}), t('Clear marks'));
  await reload();
}
