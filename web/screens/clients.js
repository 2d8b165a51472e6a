// Client Mode: the customers with their access tokens, the groups with their customers and receivers, and the
// circuit breakers of the published signals. A token the server issues is shown once, in a dialog that says so;
// it is never put anywhere else (no storage, no other node), and the dialog's node is dropped when it closes.
// Customer names and addresses are text, never markup.
import { el, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    ctx.css('settings.css');
    const tab = ctx.params.tab || 'customers';
    const redraw = () => this.render(root, ctx);
    const bar = el('nav', { class: 'tabs', attrs: { role: 'tablist' } },
      ...[['customers', 'Customers'], ['groups', 'Groups'], ['breakers', 'Circuit breakers']].map(([id, title]) =>
        el('a', { class: 'tab' + (id === tab ? ' active' : ''), text: ctx.t(title),
                  attrs: { href: '#/clients?tab=' + id, role: 'tab', 'aria-selected': String(id === tab), 'data-tab': id } })));
    const body = el('div', { class: 'clients-body' });
    if (tab === 'groups') await groups(body, ctx, redraw);
    else if (tab === 'breakers') await breakers(body, ctx, redraw);
    else await customers(body, ctx, redraw);
    clear(root);
    root.append(el('h1', { text: ctx.t('Client Mode') }), bar, body);
  },
};

function fail(ctx, status, data) {
  ctx.toast((data && data.error) || String(status), 'error');
}

function stateChip(ctx, state, enabled) {
  const tone = !enabled ? 'bad' : state === 'on' || state === ctx.t('on') ? 'good' : 'warn';
  return el('span', { class: 'chip ' + tone, text: state });
}

async function customers(body, ctx, redraw) {
  const page = await ctx.api.get('clients_customers');
  if (ctx.operator) {
    body.append(el('div', { class: 'buttons' }, el('button', {
      class: 'primary', text: ctx.t('New customer'), attrs: { type: 'button', 'data-action': 'new-customer' },
      on: { click: () => newCustomer(ctx, page, redraw) },
    })));
  }
  if (!page.rows.length) {
    body.append(el('p', { text: ctx.t('No customer has a token yet.') }));
    return;
  }
  const heads = ['Customer', 'E-mail', 'Group', 'Order', 'State', 'Connection', 'Version', 'Accounts', 'Created'];
  if (ctx.operator) heads.push('');
  const table = el('table', { class: 'list customers' },
    el('thead', {}, el('tr', {}, ...heads.map((h) => el('th', { text: h ? ctx.t(h) : '' })))));
  const tbody = el('tbody');
  for (const r of page.rows) {
    const cells = [
      el('td', { text: r.customer, attrs: { 'data-col': 'customer' } }),
      el('td', { text: r.email }),
      el('td', { text: r.group }),
      el('td', { text: r.order }),
      el('td', {}, stateChip(ctx, r.state, r.enabled)),
      el('td', { attrs: { 'data-col': 'connection' } }, r.connected
        ? el('span', { class: 'chip good', text: ctx.t('connected') })
        : el('span', { class: 'chip none', text: r.seen_ms > 0 ? ctx.fill(ctx.t('seen #1'), r.seen) : ctx.t('never') })),
      el('td', { text: r.version, attrs: { 'data-col': 'version' } }),
      el('td', { text: r.accounts, attrs: { 'data-col': 'accounts' } }),
      el('td', { text: r.created }),
    ];
    if (ctx.operator) cells.push(el('td', {}, rowActions(ctx, page, r, redraw)));
    tbody.append(el('tr', { attrs: { 'data-key': r.id } }, ...cells));
  }
  table.append(tbody);
  body.append(table);
}

function rowActions(ctx, page, r, redraw) {
  const post = async (action, extra, confirmText) => {
    if (confirmText && !(await ctx.dialogs.ask(r.customer, confirmText))) return;
    const { status, data } = await ctx.api.post(action, Object.assign({ id: r.id }, extra));
    if (status !== 200) return fail(ctx, status, data);
    if (data.token || data.mailed) await showToken(ctx, r.customer, data);
    redraw();
  };
  const replaceText = r.replace_by_mail
    ? ctx.t('A new token replaces the current one and is mailed to the customer. The current one stops working.')
    : ctx.t('A new token replaces the current one and is shown once. The current one stops working.');
  const move = el('select', { attrs: { 'aria-label': ctx.t('Move to group'), 'data-action': 'move' } },
    ...page.groups.map((g) => el('option', { text: g.name, attrs: { value: String(g.id) } })));
  move.value = String(r.group_id);
  move.addEventListener('change', async () => {
    const { status, data } = await ctx.api.post('clients_customer_group',
      { id: r.id, group: Number(move.value), mail: r.replace_by_mail });
    if (status !== 200) return fail(ctx, status, data);
    if (data.changed === false) return ctx.toast(ctx.t('The customer is in that group already.'), 'info');
    await showToken(ctx, r.customer, data);
    redraw();
  });
  return el('div', { class: 'row-actions' },
    el('button', { text: ctx.t('Replace token'), attrs: { type: 'button', 'data-action': 'replace' },
                   on: { click: () => post('clients_token_replace', {}, replaceText) } }),
    move,
    el('button', { text: r.enabled ? ctx.t('Switch off') : ctx.t('Switch on'),
                   attrs: { type: 'button', 'data-action': r.enabled ? 'off' : 'on' },
                   on: { click: () => post('clients_key_enable', { on: !r.enabled }) } }),
    el('button', { text: ctx.t('Delete'), attrs: { type: 'button', 'data-action': 'delete' },
                   on: { click: () => post('clients_key_delete', {}, ctx.t('Delete this customer and its token? Its copier is disconnected.')) } }));
}

// The token answer: shown in a box that says it is shown only once; the box lives only as long as the dialog.
async function showToken(ctx, customer, data) {
  if (data.mailed) {
    ctx.toast(ctx.fill(ctx.t('The token for #1 goes out by mail.'), customer), 'info');
    return;
  }
  let content = el('div', { class: 'token-dialog' },
    el('p', { text: ctx.t('This token is shown only once. Copy it now and hand it to the customer; it cannot be shown again.') }),
    el('p', { class: 'token-box', attrs: { 'data-token': '' }, text: data.token }));
  const copy = ctx.t('Copy');
  const answer = await ctx.dialogs.show(ctx.fill(ctx.t('Token for #1'), customer), content, [copy, ctx.t('Close')]);
  if (answer === copy && navigator.clipboard) {
    try {
      await navigator.clipboard.writeText(data.token);
    } catch (e) {
      // Without clipboard access the operator copies from the box; it was on screen.
    }
  }
  content.remove();
  content = null;
  data.token = '';
}

async function newCustomer(ctx, page, redraw) {
  const name = el('input', { attrs: { type: 'text', 'aria-label': ctx.t('Name'), name: 'name', autocomplete: 'off' } });
  const email = el('input', { attrs: { type: 'email', 'aria-label': ctx.t('E-mail'), name: 'email', autocomplete: 'off' } });
  const group = el('select', { attrs: { 'aria-label': ctx.t('Group'), name: 'group' } },
    ...page.groups.map((g) => el('option', { text: g.name, attrs: { value: String(g.id) } })));
  const language = el('select', { attrs: { 'aria-label': ctx.t('Language'), name: 'language' } },
    ...page.languages.map((l) => el('option', { text: l.name, attrs: { value: l.code } })));
  language.value = page.language;
  const order = el('input', { attrs: { type: 'text', 'aria-label': ctx.t('Order number'), name: 'order_id' } });
  const mail = el('input', { attrs: { type: 'checkbox', name: 'mail' } });
  const field = (label, input) => el('label', { class: 'form-row' }, el('span', { text: label }), input);
  const form = el('div', { class: 'customer-form' },
    field(ctx.t('Name'), name), field(ctx.t('E-mail'), email), field(ctx.t('Group'), group),
    field(ctx.t('Language'), language), field(ctx.t('Order number'), order));
  if (page.mail_ready) form.append(field(ctx.t('Send the token by mail'), mail));
  else form.append(el('p', { class: 'setting-help', text: ctx.t('No mail can be sent (Settings, tab Mail): the token is shown here once.') }));
  if (!page.groups.length) {
    ctx.toast(ctx.t('Make a Client Mode group first (Setup, new target).'), 'warn');
    return;
  }
  const issue = ctx.t('Issue token');
  const answer = await ctx.dialogs.show(ctx.t('New customer'), form, [issue, ctx.t('Cancel')]);
  if (answer !== issue) return;
  const { status, data } = await ctx.api.post('clients_customer_new', {
    name: name.value, email: email.value, group: Number(group.value), language: language.value,
    order_id: order.value, mail: page.mail_ready && mail.checked,
  });
  if (status !== 200) return fail(ctx, status, data);
  await showToken(ctx, name.value, data);
  redraw();
}

async function groups(body, ctx, redraw) {
  const list = await ctx.api.get('clients_groups');
  if (!list.length) {
    body.append(el('p', { text: ctx.t('There is no Client Mode group. A group is a target of the kind Client Mode (Setup).') }));
    return;
  }
  const id = Number(ctx.params.id) || list[0].id;
  body.append(el('nav', { class: 'tabs sub' }, ...list.map((g) => el('a', {
    class: 'tab' + (g.id === id ? ' active' : ''), text: g.name,
    attrs: { href: '#/clients?tab=groups&id=' + g.id, 'data-group': String(g.id) } }))));
  const g = await ctx.api.get('clients_group', { id });
  if (g.missing) {
    body.append(el('p', { text: ctx.t('There is no such Client Mode group (any more).') }));
    return;
  }
  if (ctx.operator) {
    const input = el('input', { attrs: { type: 'text', 'aria-label': ctx.t('Group name'), 'data-key': 'group-name' } });
    input.value = g.name;
    const save = el('button', { text: ctx.t('Rename'), attrs: { type: 'button', 'data-action': 'rename' }, on: { click: async () => {
      const { status, data } = await ctx.api.post('clients_group_rename', { id: g.id, name: input.value });
      if (status !== 200) return fail(ctx, status, data);
      redraw();
    } } });
    body.append(el('div', { class: 'setting-control' }, input, save));
  } else {
    body.append(el('h2', { text: g.name }));
  }
  body.append(el('h3', { text: ctx.t('Customers') }));
  body.append(g.customers.length ? table(ctx, ['Customer', 'State', 'Since', 'Order', 'E-mail'], g.customers.map((c) => [
    c.customer, stateChip(ctx, c.state, c.state !== 'OFF' && c.state !== ctx.t('OFF')), c.since, c.order, c.email,
  ])) : el('p', { text: ctx.t('None.') }));
  body.append(el('h3', { text: ctx.t('Copiers connected with its tokens') }));
  body.append(g.receivers.length ? table(ctx, ['Customer', 'Address', 'Version', 'Accounts', 'Signals', 'Connected', 'Seen'],
    g.receivers.map((r) => [r.customer, r.address, r.version, String(r.accounts), r.signals,
      el('span', { class: 'chip ' + (r.connected ? 'good' : 'none'), text: r.connected ? ctx.t('yes') : ctx.t('no') }), r.seen]))
    : el('p', { text: ctx.t('None.') }));
}

function table(ctx, heads, rows) {
  return el('table', { class: 'list' },
    el('thead', {}, el('tr', {}, ...heads.map((h) => el('th', { text: ctx.t(h) })))),
    el('tbody', {}, ...rows.map((cells) => el('tr', {}, ...cells.map((c) => typeof c === 'string' ? el('td', { text: c }) : el('td', {}, c))))));
}

async function breakers(body, ctx, redraw) {
  const rows = await ctx.api.get('clients_breakers');
  if (!rows.length) {
    body.append(el('p', { text: ctx.t('No source is published to a Client Mode group.') }));
    return;
  }
  const heads = ['Source', 'New entries', 'Since', 'Openings', 'Resting'];
  if (ctx.operator) heads.push('');
  body.append(table(ctx, heads, rows.map((b) => {
    const cells = [b.source,
      el('span', { class: 'chip ' + (b.stopped ? 'bad' : 'good'),
                   text: b.stopped ? (b.manual ? ctx.t('stopped by hand') : ctx.t('stopped by the breaker')) : ctx.t('flowing') }),
      b.since, String(b.openings), String(b.resting)];
    if (ctx.operator) {
      cells.push(el('button', { text: b.stopped ? ctx.t('Resume') : ctx.t('Stop'),
        attrs: { type: 'button', 'data-channel': b.channel, 'data-action': b.stopped ? 'resume' : 'stop' },
        on: { click: async () => {
          if (!b.stopped && !(await ctx.dialogs.ask(b.source, ctx.t('Stop the new entries of this signal to every Client Mode group? Its resting entries at the receivers are withdrawn now.')))) return;
          const { status, data } = await ctx.api.post('clients_breaker_set', { channel: b.channel, stopped: !b.stopped });
          if (status !== 200) return fail(ctx, status, data);
          if (!b.stopped) ctx.toast(ctx.fill(ctx.t('#1 resting entr(ies) withdrawn.'), String(data.withdrawn)), 'info');
          redraw();
        } } }));
    }
    return cells;
  })));
}
