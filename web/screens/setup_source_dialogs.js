// The source dialogs of the setup screen: adding a source (MetaTrader terminal by the ident token its EA shows, a
// TWS / Gateway login, a Signal API client, or the signals of another copier by access key), editing one, and the
// source menu of the routing matrix (edit, block, stop entries, performance filter, symbol tables, delete). Tokens
// are typed, never shown or filled in: the copier sends only their hints.
import { el, clear } from '../lib/dom.js';
import {
  act, ask, settle, tell, refusalText, questionThenPassword, textField, numberField, areaField, checkField, selectField,
  shownField, numberOf, menu,
} from './setup_act.js';

const MT = 0, TWS = 1, SIGNAL = 2, REMOTE = 3;

// The fields of one kind over a form (the page "setup_source", or the defaults of a new source).
function sourceFields(ctx, kind, f, isNew) {
  const { t } = ctx;
  const fields = {};
  const rows = [];
  const add = (name, field) => { fields[name] = field.input; field.input.setAttribute('name', name); rows.push(field.row); };
  add('name', textField(t('Name'), f.name));
  if (kind === MT) {
    add('token', textField(t('Ident token'), '', { placeholder: isNew ? t('Paste the token the EA shows') : f.token_hint }));
    add('pos_magic', textField(t('Copy only these magic numbers'), f.pos_magic));
    add('neg_magic', textField(t('Never copy these magic numbers'), f.neg_magic));
    add('status_broadcast', checkField(t('Broadcast the order status'), f.status_broadcast));
  } else if (kind === TWS) {
    add('ib_host', textField(t('TWS / Gateway address'), f.ib_host));
    add('ib_port', numberField(t('API port'), f.ib_port));
    add('ib_client_id', numberField(t('Client id'), f.ib_client_id));
    add('ib_account', textField(t('Master account'), f.ib_account));
  } else if (kind === SIGNAL && isNew) {
    add('sig_token', textField(t('Signal API token'), '', { placeholder: 'SIG-...' }));
  }
  // An edit of a received signal changes only its name: a switch here would be shown and never stored.
  if (kind !== REMOTE) add('active', checkField(t('Active'), f.active));
  return { fields, rows };
}

function formBody(kind, fields) {
  const body = { kind };
  for (const [name, input] of Object.entries(fields)) {
    if (input.type === 'checkbox') body[name] = input.checked;
    else if (input.type === 'number') body[name] = numberOf(input);
    // A token goes only when one was typed: the copier keeps the stored one otherwise.
    else if ((name === 'token' || name === 'sig_token') && input.value.trim() === '') continue;
    else body[name] = input.value;
  }
  return body;
}

// The outcome of adding or saving: a refusal stays in the dialog; a notice is shown after it closed.
async function saveSource(ctx, action, body) {
  const r = await ctx.api.post(action, body);
  const d = r.data || {};
  if (r.status !== 200 || !d.ok) return refusalText(ctx, r);
  if (d.title || d.text) await tell(ctx, d.title || ctx.t('Source'), d.text || '');
  return true;
}

export async function addSource(ctx, reload) {
  const { t } = ctx;
  const kinds = selectField(t('Kind'), [[MT, t('MetaTrader terminal')], [TWS, t('TWS / Gateway')], [SIGNAL, t('Signal API')],
    [REMOTE, t('Remote copier')]], MT, { name: 'kind' });
  const holder = el('div', { class: 'setup-fields' });
  let current = null;
  const defaults = { name: '', ib_host: '127.0.0.1', ib_port: 7496, ib_client_id: 0, ib_account: '', active: true };
  const draw = () => {
    const kind = Number(kinds.input.value);
    current = kind === REMOTE ? null : sourceFields(ctx, kind, defaults, true);
    clear(holder).append(...(current ? current.rows : [el('p', { class: 'hint', text: t('Paste the access key the operator of the other copier gave you in the next step.') })]));
  };
  kinds.input.addEventListener('change', draw);
  draw();
  const v = await ctx.dialogs.show(t('Add source'), el('div', { class: 'setup-dialog', attrs: { id: 'source-dialog' } }, kinds.row, holder), [
    { text: t('Cancel'), value: false },
    { text: t('Add'), value: true, kind: 'primary', action: () => (current ? saveSource(ctx, 'setup_source_add', formBody(Number(kinds.input.value), current.fields)) : true) },
  ]);
  if (v === true && Number(kinds.input.value) === REMOTE) return remoteWizard(ctx, reload);
  if (v === true) await reload();
}

export async function editSource(ctx, key, reload) {
  const { t } = ctx;
  const f = await ctx.api.get('setup_source', { key });
  if (f.error) return tell(ctx, t('Edit source'), f.error);
  const { fields, rows } = sourceFields(ctx, f.kind, f, false);
  const shown = [shownField(t('Source'), f.display), shownField(t('Kind'), f.kind_name),
    shownField(t('Connected'), f.running ? t('yes') : t('no'))];
  if (f.token_hint) shown.push(shownField(t('Token'), f.token_hint));
  if (f.fingerprint) shown.push(shownField(t('Terminal'), f.fingerprint));
  if (f.sender) shown.push(shownField(t('Sending copier'), f.sender));
  const v = await ctx.dialogs.show(t('Edit source'), el('div', { class: 'setup-dialog', attrs: { id: 'source-dialog' } }, shown, rows), [
    { text: t('Cancel'), value: false },
    // The switch as loaded: the copier refuses the save when the source was switched since.
    { text: t('Save'), value: true, kind: 'primary', action: () => saveSource(ctx, 'setup_source_save', Object.assign(formBody(f.kind, fields), { source: key, loaded_active: f.active })) },
  ]);
  if (v === true) await reload();
}

// Another copier's signals: the access key, the offered signals to tick, and the question about its symbol tables.
export async function remoteWizard(ctx, reload) {
  const { t } = ctx;
  const key = areaField(t('Access key'), '', { name: 'key', rows: '3', placeholder: 'VLX1-...' });
  const spinner = el('span', { class: 'setup-spinner', attrs: { hidden: '' } }, t('Asking the other copier...'));
  let offer = null;
  const probed = await ctx.dialogs.show(t('Remote copier'), el('div', { class: 'setup-dialog', attrs: { id: 'remote-dialog' } }, key.row, spinner), [
    { text: t('Cancel'), value: false },
    { text: t('Show the signals'), value: true, kind: 'primary', action: async () => {
      spinner.removeAttribute('hidden');
      const r = await ctx.api.post('setup_remote_probe', { key: key.input.value });
      spinner.setAttribute('hidden', '');
      if (r.status !== 200) return refusalText(ctx, r);
      offer = r.data;
      return true;
    } },
  ]);
  if (probed !== true || !offer) return;
  const boxes = offer.offered.map((o) => checkField(o.name + '  (' + o.kind + (o.live ? ', ' + t('live') : '') + ')', true,
    { 'data-channel': o.channel }));
  let added = null;
  const picked = await ctx.dialogs.show(t('Remote copier'), el('div', { class: 'setup-dialog', attrs: { id: 'remote-offer' } },
    el('p', { class: 'setup-text', text: offer.text }), boxes.map((b) => b.row), spinner), [
    { text: t('Cancel'), value: false },
    { text: t('Add'), value: true, kind: 'primary', action: async () => {
      spinner.removeAttribute('hidden');
      const channels = boxes.filter((b) => b.input.checked).map((b) => b.input.getAttribute('data-channel'));
      const r = await ctx.api.post('setup_remote_add', { key: key.input.value, channels });
      spinner.setAttribute('hidden', '');
      if (r.status !== 200) return refusalText(ctx, r);
      added = r.data;
      return true;
    } },
  ]);
  if (picked !== true || !added) return;
  await reload();
  if (added.title || added.text) await tell(ctx, added.title || t('Remote copier'), added.text || '');
  if (added.fetch_question && (await ask(ctx, t('Symbol tables'), added.fetch_question)))
    await settle(ctx, await act(ctx, 'setup_fetch_mappings', { sender: added.sender }), t('Symbol tables'));
}

// The performance rule of a source as JSON text; a refused rule's reasons stay in the dialog.
export async function perfFilter(ctx, key, reload) {
  const { t } = ctx;
  const p = await ctx.api.get('setup_perf_filter', { source: key });
  const rule = areaField(t('Rule (JSON)'), p.text, { name: 'rule', rows: '14' });
  const buttons = [{ text: t('Cancel'), value: false }];
  if (p.has_rule)
    buttons.push({ text: t('Remove the rule'), value: true, kind: 'danger', action: async () => {
      const r = await ctx.api.post('setup_perf_filter_save', { source: key, remove: true });
      return r.status === 200 ? true : refusalText(ctx, r);
    } });
  buttons.push({ text: t('Save'), value: true, kind: 'primary', action: async () => {
    const r = await ctx.api.post('setup_perf_filter_save', { source: key, text: rule.input.value });
    return r.status === 200 ? true : ((r.data && r.data.error) || ctx.api.errorText(r));
  } });
  const v = await ctx.dialogs.show(ctx.fill('Performance filter: #1', p.name),
    el('div', { class: 'setup-dialog', attrs: { id: 'perf-dialog' } }, el('pre', { class: 'setup-status', text: p.status }), rule.row), buttons);
  if (v === true) await reload();
}

// The source menu of the routing matrix for one column; s is the matrix's source (key, kind, group,
// blocked_by_hand, header).
export async function sourceMenu(ctx, s, reload) {
  const { t } = ctx;
  const entries = [
    ['edit', t('Edit')],
    ['block', s.blocked_by_hand ? t('Release new entries') : t('Block new entries')],
  ];
  if (s.group === 1) entries.push(['entries', t('Stop new entries to Client Mode')]);
  if (s.group === 2) entries.push(['entries', t('Resume new entries to Client Mode')]);
  entries.push(['perf', t('Performance filter')]);
  if (s.kind === 'remote') entries.push(['fetch', t('Fetch the symbol tables')]);
  entries.push(['delete', t('Delete')]);
  const what = await menu(ctx, 'source-menu', String(s.header || '').split('\n')[0], entries);
  const key = s.key;
  if (what === 'edit') return editSource(ctx, key, reload);
  if (what === 'perf') return perfFilter(ctx, key, reload);
  if (what === 'block') {
    if (await settle(ctx, await act(ctx, 'setup_source_block', { source: key }), t('Block source'))) await reload();
  } else if (what === 'entries') {
    if (await settle(ctx, await act(ctx, 'setup_source_entries', { source: key }), t('Stop new entries'))) await reload();
  } else if (what === 'fetch') {
    const q = await ctx.api.get('setup_question', { what: 'fetch_mappings', source: key });
    if (!q.text || (await ask(ctx, q.title, q.text)))
      await settle(ctx, await act(ctx, 'setup_fetch_mappings', { source: key }), t('Symbol tables'));
  } else if (what === 'delete') {
    const password = await questionThenPassword(ctx, { what: 'delete_source', source: key });
    if (password === null) return;
    const r = await ctx.api.post('setup_source_delete', { source: key, password });
    if (await settle(ctx, r, t('Delete source'))) await reload();
  }
}
