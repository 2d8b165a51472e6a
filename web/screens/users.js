// Users (operators): the users with their roles, create or replace one (name, role, password), change a role,
// delete, and the idle time after which a session ends. Each change asks the operator's password again.
import { el, table, clear } from '../lib/dom.js';
import { field, labelled, message } from '../lib/form.js';

function roleSelect(t, value, attrs) {
  const s = el('select', { class: 'input', attrs },
    el('option', { attrs: { value: 'viewer' }, text: t('viewer') }),
    el('option', { attrs: { value: 'operator' }, text: t('operator') }));
  s.value = value || 'viewer';
  return s;
}

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    const list = el('div');
    const msg = message();
    root.append(el('h1', { text: t('Users') }), msg, list);

    // The action with the operator's password asked first; the copier's refusal shown. True when done.
    async function withPassword(action, body, question) {
      msg.textContent = '';
      const password = await ctx.dialogs.askPassword(t('Confirm with your password'), question);
      if (password === null) return false;
      const r = await ctx.api.post(action, Object.assign({}, body, { password }));
      if (r.status === 200) return true;
      msg.textContent = ctx.api.errorText(r);
      return false;
    }

    async function load() {
      const u = await ctx.api.get('users');
      const rows = (u.users || []).map((user) => {
        const role = roleSelect(t, user.role, { 'data-user': user.name, 'aria-label': t('Role'), 'data-write': '' });
        role.addEventListener('change', async () => {
          const done = await withPassword('users_role', { user: user.name, role: role.value }, fill('Make #1 a #2?', user.name, t(role.value)));
          if (done) ctx.toast(fill('#1 is now a #2.', user.name, t(role.value)), 'good');
          await load();
        });
        const del = user.name === u.me ? '' : el('button', {
          class: 'btn btn-small btn-danger', attrs: { type: 'button', 'data-delete': user.name, 'data-write': '' }, text: t('Delete'),
          on: { click: async () => { if (await withPassword('users_delete', { user: user.name }, fill('Delete the user #1?', user.name))) await load(); } },
        });
        return [user.name, role, del];
      });

      const [nameRow, name] = field(t('User name'), { name: 'user', autocomplete: 'off' });
      const [passRow, pass] = field(t('Password for the user'), { name: 'new_password', type: 'password', autocomplete: 'new-password' });
      const role = roleSelect(t, 'viewer', { name: 'role' });
      const add = el('form', { class: 'card narrow', attrs: { id: 'user-form' } },
        el('h2', { text: t('Create or replace a user') }),
        nameRow, labelled(t('Role'), role), passRow,
        el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Save the user') }));
      add.addEventListener('submit', async (e) => {
        e.preventDefault();
        const who = name.value.trim();
        if (await withPassword('users', { user: who, role: role.value, new_password: pass.value }, fill('Save the user #1 as #2?', who, t(role.value)))) {
          ctx.toast(fill('The user #1 is saved.', who), 'good');
          await load();
        }
      });

      const idle = el('input', { class: 'input', attrs: { type: 'number', name: 'idle_min', value: u.idle_min, 'data-write': '' } });
      const idleForm = el('form', { class: 'card narrow', attrs: { id: 'idle-form' } },
        el('h2', { text: t('Idle time') }),
        el('p', { class: 'hint', text: fill('A session without input ends after this many minutes (#1 to #2).', u.idle_min_lo, u.idle_min_hi) }),
        labelled(t('Minutes'), idle),
        el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Save the idle time') }));
      idleForm.addEventListener('submit', async (e) => {
        e.preventDefault();
        const minutes = Number(idle.value);
        if (await withPassword('web_session', { idle_min: Number.isInteger(minutes) ? minutes : idle.value }, fill('Sessions end after #1 minutes without input?', idle.value))) {
          ctx.toast(t('The idle time is saved.'), 'good');
          await load();
        }
      });

      clear(list).append(
        table([t('User'), t('Role'), ''], rows, { class: 'grid', attrs: { id: 'users-table' } }),
        el('div', { class: 'cards' }, add, idleForm));
    }
    await load();
  },
};
