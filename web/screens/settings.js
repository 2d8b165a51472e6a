// The house settings: one tab per section, the confirmations with the close-password switch, the log level and the
// test mail, and the customer mail texts. Every change is posted at once and its row is drawn again from the
// server's answer (the value stored, "corrected", the port's state, the refusal). A stored password or key is never
// in the page: a password row says "stored" or "not set", a key row shows the key's hint; a typed one leaves its
// input the moment it is sent. A viewer sees the values and no control.
import { el, clear } from '../lib/dom.js';
import { button, labelled } from '../lib/form.js';
import { tabBar } from '../lib/tabs.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    ctx.css('settings.css');
    const tab = ctx.params.tab || 'copying';
    const page = await ctx.api.get('settings');
    const tabs = page.sections.map((s) => [s.id, s.title]);
    tabs.push(['confirmations', page.confirmations.title], ['mail_texts', t('Mail texts')]);
    const body = el('div', { class: 'settings-body' });
    root.append(el('h1', { text: t('Settings') }), tabBar('settings', tabs, tab), body);
    if (tab === 'confirmations') return confirmations(body, ctx, page);
    if (tab === 'mail_texts') return mailTexts(body, ctx);
    const section = page.sections.find((s) => s.id === tab) || page.sections[0];
    sectionView(body, ctx, section);
    if (section.id === 'logs') logLevel(body, ctx, page.log_level);
    if (section.id === 'mail') testMail(body, ctx, page.test_mail_to);
  },
};

function sectionView(body, ctx, section) {
  let group = '';
  const rows = el('div', { class: 'settings-rows' });
  for (const row of section.rows) {
    if (row.group && row.group !== group) rows.append(el('h3', { class: 'settings-group', text: row.group }));
    group = row.group;
    const holder = el('div', { class: 'setting', attrs: { 'data-key': row.key, 'data-type': row.type } });
    drawRow(holder, ctx, row, null);
    rows.append(holder);
  }
  body.append(rows);
}

// One row: label, its control by type, help, and the outcome of the last change (answer) when there is one.
function drawRow(holder, ctx, row, answer) {
  clear(holder);
  const send = (value) => change(holder, ctx, row, value);
  holder.append(el('span', { class: 'setting-label', text: row.label }),
    el('div', { class: 'setting-control' }, ctx.operator ? controlOf(ctx, row, send) : shown(ctx, row)),
    row.help ? el('p', { class: 'setting-help', text: row.help }) : null,
    answer ? outcome(ctx, row, answer) : null);
}

function outcome(ctx, row, answer) {
  const { t, fill } = ctx;
  const parts = [];
  if (answer.error) parts.push(el('span', { class: 'error', text: answer.error }));
  if (answer.corrected) parts.push(el('span', { class: 'warn', attrs: { 'data-corrected': '' }, text: fill('stored as #1', String(row.value)) }));
  if (answer.port_state !== undefined) {
    const words = { 1: ['good', t('the port is open')], 0: ['plain', t('the port is off')], '-1': ['bad', t('the port failed to open - see the log')] };
    const [tone, text] = words[answer.port_state] || words[0];
    parts.push(el('span', { class: 'badge state-' + tone, attrs: { 'data-port-state': String(answer.port_state) }, text }));
  }
  if (!parts.length) parts.push(el('span', { class: 'good', text: t('saved') }));
  return el('p', { class: 'setting-outcome', attrs: { role: 'status' } }, parts);
}

async function change(holder, ctx, row, value) {
  const r = await ctx.api.post('settings_set', Object.assign({ key: row.key }, value));
  const data = r.data || {};
  if (data.ok === undefined) {
    ctx.toast(ctx.api.errorText(r), 'bad');
    drawRow(holder, ctx, row, null);
    return;
  }
  // The full answer: the row is drawn again from what is stored now.
  for (const k of ['value', 'stored', 'hint']) if (k in data) row[k] = data[k];
  drawRow(holder, ctx, row, data);
}

// What a viewer sees of a value.
function shown(ctx, row) {
  const { t, fill } = ctx;
  if (row.type === 'password') return stateBadge(row.stored, t('stored'), t('not set'));
  if (row.type === 'secret') return stateBadge(row.stored, fill('stored (#1)', row.hint), t('not set'));
  if (row.type === 'action') return null;
  if (row.type === 'bool') return el('span', { text: row.value ? t('on') : t('off') });
  if (row.type === 'choice') return el('span', { text: row.choices[row.value] || String(row.value) });
  return el('output', { class: 'readonly', text: String(row.value) });
}

function stateBadge(stored, on, off) {
  return el('span', { class: 'badge state-' + (stored ? 'good' : 'plain'), attrs: { 'data-stored': String(stored) }, text: stored ? on : off });
}

function input(type, label, value, onChange, more) {
  const node = el('input', { class: 'input', attrs: Object.assign({ type, 'aria-label': label, 'data-write': '' }, more || {}) });
  if (value !== undefined) node.value = String(value);
  if (onChange) node.addEventListener('change', () => onChange(node));
  return node;
}

function controlOf(ctx, row, send) {
  const { t } = ctx;
  switch (row.type) {
    case 'bool': {
      const box = el('input', { attrs: { type: 'checkbox', 'aria-label': row.label, 'data-write': '' }, on: { change: () => send({ value: box.checked }) } });
      box.checked = !!row.value;
      return box;
    }
    case 'int': {
      const bounds = {};
      if (row.min !== undefined) bounds.min = String(row.min);
      if (row.max !== undefined) bounds.max = String(row.max);
      return [input('number', row.label, row.value, (n) => send({ value: n.value.trim() === '' ? row.value : Number(n.value) }), Object.assign({ step: '1' }, bounds)),
        row.min !== undefined ? el('span', { class: 'hint', text: row.max !== undefined ? row.min + ' - ' + row.max : '\u2265 ' + row.min }) : null];
    }
    case 'choice': {
      const select = el('select', { class: 'input', attrs: { 'aria-label': row.label, 'data-write': '' }, on: { change: () => send({ value: Number(select.value) }) } },
        row.choices.map((c, i) => el('option', { text: c, attrs: { value: String(i) } })));
      select.value = String(row.value);
      return select;
    }
    case 'folder': {
      const path = input('text', row.label, row.value, (n) => send({ value: n.value }));
      return [path, button(t('Choose...'), async () => {
        const r = await ctx.api.post('pick_folder', { start: path.value, title: row.label });
        if (r.status === 200 && r.data && r.data.path) send({ value: r.data.path });
        else if (r.status !== 200) ctx.toast(ctx.api.errorText(r), 'warn');
      }, { small: true, attrs: { 'data-pick': row.key } })];
    }
    case 'password':
      return [stateBadge(row.stored, t('stored'), t('not set')), ...typedSecret(row, send, t('new password'), 'new-password', t),
        button(t('Remove'), async () => { if (await ctx.dialogs.ask(row.label, t('Remove the stored password?'))) send({ value: '' }); },
          { small: true, attrs: { disabled: !row.stored, 'data-remove': '' } })];
    case 'secret':
      return [stateBadge(row.stored, ctx.fill('stored (#1)', row.hint), t('not set')), ...typedSecret(row, send, t('new key'), 'off', t),
        button(t('Clear'), () => send({ clear: true }), { small: true, attrs: { disabled: !row.stored, 'data-remove': '' } })];
    case 'readonly':
      return el('output', { class: 'readonly', text: row.value });
    case 'action': {
      const b = button(row.label, () => aiTest(ctx, b), { small: true, attrs: { 'data-action': row.key } });
      return b;
    }
    default:
      return input('text', row.label, row.value === undefined ? '' : row.value, (n) => send({ value: n.value }));
  }
}

// A new password or key: typed, sent, and gone from the input at once, so the page keeps no copy of it.
function typedSecret(row, send, placeholder, autocomplete, t) {
  const field = input('password', row.label, undefined, null, { autocomplete, placeholder });
  return [field, button(t('Set'), () => {
    const value = field.value;
    field.value = '';
    if (value) send({ value });
  }, { small: true, attrs: { 'data-set': '' } })];
}

async function aiTest(ctx, b) {
  const { t } = ctx;
  b.disabled = true;
  try {
    const r = await ctx.api.post('settings_ai_test', {});
    const d = r.data || {};
    await ctx.dialogs.show(d.ok ? t('The model answered') : t('No answer'),
      el('pre', { class: 'ai-test', text: d.text || ctx.api.errorText(r) }), [{ text: t('Close'), value: true, kind: 'primary' }]);
  } finally {
    b.disabled = false;
  }
}

function switchRow(label, help, box) {
  return el('div', { class: 'setting' }, el('span', { class: 'setting-label', text: label }),
    el('div', { class: 'setting-control' }, box), help ? el('p', { class: 'setting-help', text: help }) : null);
}

function confirmations(body, ctx, page) {
  const { t } = ctx;
  const c = page.confirmations;
  const rows = el('div', { class: 'settings-rows' });
  const cp = c.close_password;
  if (ctx.operator) {
    // Switching the guard of the closes and the Emergency Stop, either way, is confirmed with the password.
    const box = el('input', { attrs: { type: 'checkbox', 'aria-label': cp.label, 'data-write': '', 'data-key': 'close_password' } });
    box.checked = cp.value;
    box.addEventListener('change', async () => {
      const want = box.checked;
      box.checked = !want;
      const password = await ctx.dialogs.askPassword(cp.label, t('Confirm the change with your password.'));
      if (password === null) return;
      const r = await ctx.api.post('settings_close_password', { value: want, password });
      if (r.status === 200) box.checked = want;
      else ctx.toast(ctx.api.errorText(r), 'bad');
    });
    rows.append(switchRow(cp.label, cp.help, box));
  } else {
    rows.append(switchRow(cp.label, cp.help, el('span', { text: cp.value ? t('on') : t('off') })));
  }
  const boxes = [];
  if (ctx.operator) {
    const all = (on) => async () => {
      const r = await ctx.api.post('settings_confirm', { id: 'all', value: on });
      if (r.status !== 200) return ctx.toast(ctx.api.errorText(r), 'bad');
      for (const b of boxes) b.checked = on;
    };
    rows.append(switchRow(c.all_label, c.all_help,
      [button(t('All on'), all(true), { small: true, attrs: { 'data-all': 'on' } }), button(t('All off'), all(false), { small: true, attrs: { 'data-all': 'off' } })]));
  }
  for (const r of c.rows) {
    let control;
    if (ctx.operator) {
      const box = el('input', { attrs: { type: 'checkbox', 'aria-label': r.label, 'data-write': '', 'data-confirm': String(r.id) } });
      box.checked = r.value;
      box.addEventListener('change', async () => {
        const a = await ctx.api.post('settings_confirm', { id: r.id, value: box.checked });
        if (a.status !== 200) {
          box.checked = !box.checked;
          ctx.toast(ctx.api.errorText(a), 'bad');
        }
      });
      boxes.push(box);
      control = box;
    } else {
      control = el('span', { text: r.value ? t('on') : t('off') });
    }
    rows.append(switchRow(r.label, r.help, control));
  }
  body.append(rows);
}

function logLevel(body, ctx, level) {
  const { t } = ctx;
  let control;
  if (ctx.operator) {
    control = el('select', { class: 'input', attrs: { 'aria-label': t('Log level'), 'data-write': '', 'data-key': 'log_level' } },
      level.names.map((n, i) => el('option', { text: i + ' ' + n, attrs: { value: String(i) } })));
    control.value = String(level.value);
    control.addEventListener('change', async () => {
      const r = await ctx.api.post('settings_log_level', { value: Number(control.value) });
      ctx.toast(r.status === 200 ? t('Log level set.') : ctx.api.errorText(r), r.status === 200 ? 'good' : 'bad');
    });
  } else {
    control = el('span', { text: level.value + ' ' + (level.names[level.value] || '') });
  }
  body.append(el('h3', { class: 'settings-group', text: t('Log level') }), switchRow(t('Log level'), '', control));
}

function testMail(body, ctx, to) {
  const { t } = ctx;
  if (!ctx.operator) return;
  const address = input('email', t('Send a test mail to'), to || '', null, { 'data-key': 'test_mail_to' });
  const note = el('p', { class: 'setting-outcome', attrs: { role: 'status', 'data-mail-test': '' } });
  const send = button(t('Send test mail'), async () => {
    const r = await ctx.api.post('settings_mail_test', { to: address.value });
    clear(note).append(r.status === 202
      ? el('span', { class: 'good', text: t('The test mail is on its way; the log says whether it went out.') })
      : el('span', { class: 'error', text: ctx.api.errorText(r) }));
  }, { small: true });
  body.append(el('h3', { class: 'settings-group', text: t('Test mail') }),
    el('div', { class: 'setting' }, el('span', { class: 'setting-label', text: t('Send a test mail to') }),
      el('div', { class: 'setting-control' }, address, send), note));
}

async function mailTexts(body, ctx) {
  const { t } = ctx;
  const page = await ctx.api.get('settings_mail_texts');
  const pick = el('select', { class: 'input', attrs: { 'aria-label': t('Mail text'), 'data-key': 'mail_text' } },
    page.items.map((m, i) => el('option', { text: m.name, attrs: { value: String(i) } })));
  const subject = el('input', { class: 'input', attrs: { type: 'text', 'aria-label': t('Subject'), 'data-key': 'subject' } });
  const text = el('textarea', { class: 'input', attrs: { rows: '14', 'aria-label': t('Text'), 'data-key': 'body' } });
  subject.readOnly = text.readOnly = !ctx.operator;
  const current = () => page.items[Number(pick.value)];
  const show = () => {
    subject.value = current().subject;
    text.value = current().body;
  };
  const keep = () => {
    current().subject = subject.value;
    current().body = text.value;
  };
  subject.addEventListener('input', keep);
  text.addEventListener('input', keep);
  pick.addEventListener('change', show);
  show();
  body.append(el('p', { class: 'hint', text: page.hint }), pick,
    labelled(t('Subject'), subject),
    labelled(t('Text'), text));
  if (!ctx.operator) return;
  body.append(el('div', { class: 'buttons' },
    button(t('Reset to default'), () => {
      subject.value = current().default_subject;
      text.value = current().default_body;
      keep();
    }, { small: true, attrs: { 'data-reset': '' } }),
    el('button', { class: 'btn btn-primary', text: t('Save'), attrs: { type: 'button', 'data-write': '', 'data-save': '' }, on: { click: async () => {
      const m = current();
      const r = await ctx.api.post('settings_mail_texts_save', { items: [{ kind: m.kind, lang: m.lang, subject: m.subject, body: m.body }] });
      ctx.toast(r.status === 200 ? t('Mail text saved.') : ctx.api.errorText(r), r.status === 200 ? 'good' : 'bad');
    } } })));
}
