// The house settings: one tab per section, the confirmations with the close-password switch, the log level and the
// test mail, and the customer mail texts. Every change is posted at once and its row is drawn again from the
// server's answer (the value stored, "corrected", the port's state, the refusal). A stored password or key is never
// in the page: a password row says "stored" or "not set", a key row shows the key's hint.
import { el, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    ctx.css('settings.css');
    const tab = ctx.params.tab || 'copying';
    const page = await ctx.api.get('settings');
    const bar = el('nav', { class: 'tabs', attrs: { role: 'tablist' } });
    for (const s of page.sections) bar.append(tabLink(ctx, s.id, s.title, tab));
    bar.append(tabLink(ctx, 'confirmations', page.confirmations.title, tab));
    bar.append(tabLink(ctx, 'mail_texts', ctx.t('Mail texts'), tab));
    const body = el('div', { class: 'settings-body' });
    clear(root);
    root.append(el('h1', { text: ctx.t('Settings') }), bar, body);
    if (tab === 'confirmations') return confirmations(body, ctx, page);
    if (tab === 'mail_texts') return mailTexts(body, ctx);
    const section = page.sections.find((s) => s.id === tab) || page.sections[0];
    sectionView(body, ctx, section);
    if (section.id === 'logs') logLevel(body, ctx, page.log_level);
    if (section.id === 'mail') testMail(body, ctx, page.test_mail_to);
  },
};

function tabLink(ctx, id, title, current) {
  return el('a', {
    class: 'tab' + (id === current ? ' active' : ''),
    text: title,
    attrs: { href: '#/settings?tab=' + encodeURIComponent(id), role: 'tab', 'aria-selected': String(id === current),
             'data-tab': id },
  });
}

function sectionView(body, ctx, section) {
  let group = null;
  const table = el('div', { class: 'settings-rows' });
  for (const row of section.rows) {
    if (row.group && row.group !== group) {
      group = row.group;
      table.append(el('h3', { class: 'settings-group', text: row.group }));
    }
    const holder = el('div', { class: 'setting', attrs: { 'data-key': row.key, 'data-type': row.type } });
    drawRow(holder, ctx, row, null);
    table.append(holder);
  }
  body.append(table);
}

// One row: label, help, its control by type, and the outcome of the last change (answer) when there is one.
function drawRow(holder, ctx, row, answer) {
  clear(holder);
  holder.append(el('label', { class: 'setting-label', text: row.label }));
  const control = el('div', { class: 'setting-control' });
  control.append(...controlOf(ctx, row, (value) => change(holder, ctx, row, value)));
  holder.append(control);
  if (row.help) holder.append(el('p', { class: 'setting-help', text: row.help }));
  if (answer) holder.append(outcome(ctx, row, answer));
}

function outcome(ctx, row, answer) {
  const parts = [];
  if (answer.error) parts.push(el('span', { class: 'bad', text: answer.error }));
  if (answer.corrected) parts.push(el('span', { class: 'warn', text: ctx.fill(ctx.t('stored as #1'), String(row.value)) }));
  if (answer.port_state !== undefined) {
    const words = { 1: ['good', 'the port is open'], 0: ['none', 'the port is off'], '-1': ['bad', 'the port failed to open - see the log'] };
    const [tone, text] = words[answer.port_state] || words[0];
    parts.push(el('span', { class: 'chip ' + tone, attrs: { 'data-port-state': String(answer.port_state) }, text: ctx.t(text) }));
  }
  if (!parts.length && answer.ok) parts.push(el('span', { class: 'good', text: ctx.t('saved') }));
  return el('p', { class: 'setting-outcome', attrs: { role: 'status' } }, ...parts);
}

async function change(holder, ctx, row, value) {
  const { status, data } = await ctx.api.post('settings_set', Object.assign({ key: row.key }, value));
  if (data && data.ok !== undefined) {
    // The full answer: the row is drawn again from what is stored now.
    const next = Object.assign({}, row);
    for (const k of ['value', 'stored', 'hint']) if (k in data) next[k] = data[k];
    drawRow(holder, ctx, next, data);
    Object.assign(row, next);
  } else {
    ctx.toast((data && data.error) || ctx.fill(ctx.t('The change was refused (#1).'), String(status)), 'error');
  }
}

function controlOf(ctx, row, send) {
  const ro = !ctx.operator;
  switch (row.type) {
    case 'bool': {
      const box = el('input', { attrs: { type: 'checkbox', 'aria-label': row.label }, on: { change: () => send({ value: box.checked }) } });
      box.checked = !!row.value;
      box.disabled = ro;
      return [box];
    }
    case 'int': {
      const attrs = { type: 'number', step: '1', 'aria-label': row.label };
      if (row.min !== undefined) attrs.min = String(row.min);
      if (row.max !== undefined) attrs.max = String(row.max);
      const input = el('input', { attrs, on: { change: () => send({ value: Number(input.value) }) } });
      input.value = String(row.value);
      input.disabled = ro;
      const bounds = row.min !== undefined
        ? el('span', { class: 'bounds', text: row.max !== undefined ? row.min + ' - ' + row.max : '>= ' + row.min }) : null;
      return bounds ? [input, bounds] : [input];
    }
    case 'choice': {
      const select = el('select', { attrs: { 'aria-label': row.label }, on: { change: () => send({ value: Number(select.value) }) } },
        ...row.choices.map((c, i) => el('option', { text: c, attrs: { value: String(i) } })));
      select.value = String(row.value);
      select.disabled = ro;
      return [select];
    }
    case 'folder': {
      const input = el('input', { attrs: { type: 'text', 'aria-label': row.label }, on: { change: () => send({ value: input.value }) } });
      input.value = row.value;
      input.disabled = ro;
      if (ro) return [input];
      const pick = el('button', {
        text: ctx.t('Choose...'),
        attrs: { type: 'button' },
        on: {
          click: async () => {
            const { status, data } = await ctx.api.post('pick_folder', { start: input.value, title: row.label });
            if (status === 200 && data.path) {
              input.value = data.path;
              send({ value: data.path });
            } else if (status !== 200) {
              ctx.toast((data && data.error) || ctx.t('No folder dialog here - type the path.'), 'warn');
            }
          },
        },
      });
      return [input, pick];
    }
    case 'password': return passwordControl(ctx, row, send, ro);
    case 'secret': return secretControl(ctx, row, send, ro);
    case 'readonly': return [el('output', { class: 'readonly', text: row.value })];
    case 'action': {
      const button = el('button', { text: row.label, attrs: { type: 'button' }, on: { click: () => aiTest(ctx, button) } });
      button.disabled = ro;
      return [button];
    }
    default: {
      const input = el('input', { attrs: { type: 'text', 'aria-label': row.label }, on: { change: () => send({ value: input.value }) } });
      input.value = row.value === undefined ? '' : String(row.value);
      input.disabled = ro;
      return [input];
    }
  }
}

// A password or a key: never shown and never sent back; a new one is typed and set, or the stored one removed
// (a key shows only its hint).
function passwordControl(ctx, row, send, ro) {
  const state = el('span', { class: 'chip ' + (row.stored ? 'good' : 'none'), text: row.stored ? ctx.t('stored') : ctx.t('not set') });
  if (ro) return [state];
  const remove = el('button', {
    text: ctx.t('Remove'),
    attrs: { type: 'button' },
    on: { click: async () => { if (await ctx.dialogs.ask(row.label, ctx.t('Remove the stored password?'))) send({ value: '' }); } },
  });
  remove.disabled = !row.stored;
  return [state, ...typedSecret(ctx, row, send, ctx.t('new password'), 'new-password'), remove];
}

function secretControl(ctx, row, send, ro) {
  const state = el('span', { class: 'chip ' + (row.stored ? 'good' : 'none'),
                             text: row.stored ? ctx.fill(ctx.t('stored (#1)'), row.hint) : ctx.t('not set') });
  if (ro) return [state];
  const clearKey = el('button', { text: ctx.t('Clear'), attrs: { type: 'button' }, on: { click: () => send({ clear: true }) } });
  clearKey.disabled = !row.stored;
  return [state, ...typedSecret(ctx, row, send, ctx.t('new key'), 'off'), clearKey];
}

// The input is emptied the moment its text is sent, so the page keeps no copy of it.
function typedSecret(ctx, row, send, placeholder, autocomplete) {
  const input = el('input', { attrs: { type: 'password', autocomplete, 'aria-label': row.label, placeholder } });
  const set = el('button', {
    text: ctx.t('Set'),
    attrs: { type: 'button' },
    on: {
      click: () => {
        const value = input.value;
        input.value = '';
        if (value) send({ value });
      },
    },
  });
  return [input, set];
}

async function aiTest(ctx, button) {
  button.disabled = true;
  try {
    const { data } = await ctx.api.post('settings_ai_test', {});
    const text = el('pre', { class: 'ai-test', text: (data && (data.text || data.error)) || '' });
    await ctx.dialogs.show(data && data.ok ? ctx.t('The model answered') : ctx.t('No answer'), text, [ctx.t('Close')]);
  } finally {
    button.disabled = false;
  }
}

function confirmations(body, ctx, page) {
  const c = page.confirmations;
  const list = el('div', { class: 'settings-rows' });
  const cp = c.close_password;
  const cpBox = el('input', { attrs: { type: 'checkbox', 'aria-label': cp.label, 'data-key': 'close_password' } });
  cpBox.checked = cp.value;
  cpBox.disabled = !ctx.operator;
  cpBox.addEventListener('change', async () => {
    const want = cpBox.checked;
    cpBox.checked = !want;
    const password = await ctx.dialogs.askPassword(cp.label, ctx.t('Confirm with your password.'));
    if (password === null) return;
    const { status, data } = await ctx.api.post('settings_close_password', { value: want, password });
    if (status === 200) cpBox.checked = want;
    else ctx.toast((data && data.error) || String(status), 'error');
  });
  list.append(el('div', { class: 'setting' }, el('label', { class: 'setting-label', text: cp.label }),
    el('div', { class: 'setting-control' }, cpBox), el('p', { class: 'setting-help', text: cp.help })));

  const boxes = [];
  const all = (on) => async () => {
    const { status, data } = await ctx.api.post('settings_confirm', { id: 'all', value: on });
    if (status !== 200) return ctx.toast((data && data.error) || String(status), 'error');
    for (const b of boxes) b.checked = on;
  };
  const allRow = el('div', { class: 'setting' }, el('label', { class: 'setting-label', text: c.all_label }),
    el('div', { class: 'setting-control' },
      el('button', { text: ctx.t('All on'), attrs: { type: 'button', 'data-all': 'on' }, on: { click: all(true) } }),
      el('button', { text: ctx.t('All off'), attrs: { type: 'button', 'data-all': 'off' }, on: { click: all(false) } })),
    el('p', { class: 'setting-help', text: c.all_help }));
  if (ctx.operator) list.append(allRow);
  for (const r of c.rows) {
    const box = el('input', { attrs: { type: 'checkbox', 'aria-label': r.label, 'data-confirm': String(r.id) } });
    box.checked = r.value;
    box.disabled = !ctx.operator;
    box.addEventListener('change', async () => {
      const { status, data } = await ctx.api.post('settings_confirm', { id: r.id, value: box.checked });
      if (status !== 200) {
        box.checked = !box.checked;
        ctx.toast((data && data.error) || String(status), 'error');
      }
    });
    boxes.push(box);
    list.append(el('div', { class: 'setting' }, el('label', { class: 'setting-label', text: r.label }),
      el('div', { class: 'setting-control' }, box), el('p', { class: 'setting-help', text: r.help })));
  }
  body.append(list);
}

function logLevel(body, ctx, level) {
  const select = el('select', { attrs: { 'aria-label': ctx.t('Log level'), 'data-key': 'log_level' } },
    ...level.names.map((n, i) => el('option', { text: i + ' ' + n, attrs: { value: String(i) } })));
  select.value = String(level.value);
  select.disabled = !ctx.operator;
  select.addEventListener('change', async () => {
    const { status, data } = await ctx.api.post('settings_log_level', { value: Number(select.value) });
    if (status === 200) ctx.toast(ctx.t('Log level set.'), 'info');
    else ctx.toast((data && data.error) || String(status), 'error');
  });
  body.append(el('div', { class: 'setting' }, el('label', { class: 'setting-label', text: ctx.t('Log level') }),
    el('div', { class: 'setting-control' }, select)));
}

function testMail(body, ctx, to) {
  if (!ctx.operator) return;
  const input = el('input', { attrs: { type: 'email', 'aria-label': ctx.t('Send a test mail to'), 'data-key': 'test_mail_to' } });
  input.value = to || '';
  const note = el('p', { class: 'setting-outcome', attrs: { role: 'status' } });
  const send = el('button', {
    text: ctx.t('Send test mail'),
    attrs: { type: 'button' },
    on: {
      click: async () => {
        const { status, data } = await ctx.api.post('settings_mail_test', { to: input.value });
        clear(note);
        note.append(status === 202
          ? el('span', { class: 'good', text: ctx.t('The test mail is on its way; the log says whether it went out.') })
          : el('span', { class: 'bad', text: (data && data.error) || String(status) }));
      },
    },
  });
  body.append(el('div', { class: 'setting' }, el('label', { class: 'setting-label', text: ctx.t('Send a test mail to') }),
    el('div', { class: 'setting-control' }, input, send), note));
}

async function mailTexts(body, ctx) {
  const page = await ctx.api.get('settings_mail_texts');
  const select = el('select', { attrs: { 'aria-label': ctx.t('Mail text') } },
    ...page.items.map((m, i) => el('option', { text: m.name, attrs: { value: String(i) } })));
  const subject = el('input', { attrs: { type: 'text', 'aria-label': ctx.t('Subject') } });
  const text = el('textarea', { attrs: { rows: '14', 'aria-label': ctx.t('Text') } });
  const show = () => {
    const m = page.items[Number(select.value)];
    subject.value = m.subject;
    text.value = m.body;
  };
  const keep = () => {
    const m = page.items[Number(select.value)];
    m.subject = subject.value;
    m.body = text.value;
  };
  subject.addEventListener('input', keep);
  text.addEventListener('input', keep);
  select.addEventListener('change', show);
  const reset = el('button', {
    text: ctx.t('Reset to default'),
    attrs: { type: 'button' },
    on: {
      click: () => {
        const m = page.items[Number(select.value)];
        subject.value = m.default_subject;
        text.value = m.default_body;
        keep();
      },
    },
  });
  const save = el('button', {
    text: ctx.t('Save'),
    attrs: { type: 'button', class: 'primary' },
    on: {
      click: async () => {
        const m = page.items[Number(select.value)];
        const { status, data } = await ctx.api.post('settings_mail_texts_save',
          { items: [{ kind: m.kind, lang: m.lang, subject: m.subject, body: m.body }] });
        if (status === 200) ctx.toast(ctx.t('Mail text saved.'), 'info');
        else ctx.toast((data && data.error) || String(status), 'error');
      },
    },
  });
  subject.disabled = text.disabled = !ctx.operator;
  show();
  body.append(el('p', { class: 'setting-help', text: page.hint }), select,
    el('label', { class: 'setting-label', text: ctx.t('Subject') }), subject,
    el('label', { class: 'setting-label', text: ctx.t('Text') }), text,
    ctx.operator ? el('div', { class: 'buttons' }, reset, save) : el('div'));
}
